// Modbus RTU and ASCII framing, and what pairs an answer with its request (modbus_decoder.h).
#include "traffic/modbus_decoder.h"

#include <algorithm>

#include "traffic/modbus_fields.h"
#include "traffic/modbus_shapes.h"

namespace velmora::traffic {
namespace {

// The lengths on the line (with the CRC) that the shapes allow for the bytes at `p`.
struct RtuCandidates {
  size_t lengths[2] = {0, 0};
  int count = 0;
  bool pending = false;  // a shape needs more bytes than there are
  bool unknown = false;  // no shape of either kind knows the function
};

RtuCandidates CandidatesAt(const uint8_t* p, size_t n, Direction direction) {
  RtuCandidates c;
  bool answerFirst = direction == Direction::Received;
  int unknownShapes = 0;
  for (int i = 0; i < 2; ++i) {
    bool answer = (i == 0) == answerFirst;
    ModbusShape shape = answer ? ModbusAnswerShape(p, n) : ModbusRequestShape(p, n);
    if (shape.kind == ModbusShape::Unknown) {
      ++unknownShapes;
    } else if (shape.kind == ModbusShape::NeedMore) {
      c.pending = true;
    } else {
      size_t length = shape.length + 2;
      if (length > ModbusRtuDecoder::kLongestFrame) continue;
      if (length > n) {
        c.pending = true;
      } else if (c.count == 0 || c.lengths[0] != length) {
        c.lengths[c.count++] = length;
      }
    }
  }
  c.unknown = unknownShapes == 2;
  return c;
}

// Whether a whole frame of a known shape, its CRC fitting, starts at `p`.
bool RtuFrameAt(const uint8_t* p, size_t n) {
  RtuCandidates c = CandidatesAt(p, n, Direction::Unknown);
  for (int i = 0; i < c.count; ++i) {
    if (ModbusCrcEnds(p, c.lengths[i])) return true;
  }
  return false;
}

// For a function no shape knows: the first length from 4 on where the CRC of what is before
// fits; 0 when none does within the bytes there are.
size_t FirstCrcEnd(const uint8_t* p, size_t n) {
  size_t limit = std::min(n, ModbusRtuDecoder::kLongestFrame);
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i + 2 <= limit; ++i) {
    if (i >= 2 && p[i] == (crc & 0xFF) && p[i + 1] == (crc >> 8)) return i + 2;
    crc = ModbusCrcContinue(crc, p + i, 1);
  }
  return 0;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes the hexadecimal pairs after the ':' up to the first character that is not one;
// returns whether every character up to CR LF was a pair.
bool DecodeAsciiPairs(std::string_view frame, std::string& out) {
  out.clear();
  size_t i = 1;
  for (; i + 1 < frame.size(); i += 2) {
    int high = HexValue(frame[i]);
    int low = HexValue(frame[i + 1]);
    if (high < 0 || low < 0) break;
    out.push_back(static_cast<char>((high << 4) | low));
  }
  return frame.size() >= 3 && i == frame.size() - 2 && frame[i] == '\r' && frame[i + 1] == '\n';
}

// Whether the frame (':' to LF) is all hexadecimal pairs, then CR LF, at least address,
// function and LRC, the LRC fitting.
bool AsciiFrameGood(std::string_view frame) {
  if (frame.size() < 9 || frame.size() % 2 == 0) return false;
  if (frame[frame.size() - 2] != '\r' || frame[frame.size() - 1] != '\n') return false;
  uint8_t sum = 0;
  for (size_t i = 1; i + 2 < frame.size(); i += 2) {
    int high = HexValue(frame[i]);
    int low = HexValue(frame[i + 1]);
    if (high < 0 || low < 0) return false;
    sum = static_cast<uint8_t>(sum + ((high << 4) | low));
  }
  return sum == 0;
}

}  // namespace

// ---- the pairing rules ----

bool ModbusDecoder::Answers(const TrafficFrame& request, const TrafficFrame& answer) const {
  if (answer.exception != 0) return true;
  ModbusFields asked = ReadModbusFields(request.message, FrameRole::Request);
  ModbusFields given = ReadModbusFields(answer.message, FrameRole::Answer);
  if (!asked.complete || !given.complete) return false;
  switch (asked.function) {
    case 1: case 2:
      return given.byteCount == (*asked.quantity + 7) / 8;
    case 3: case 4:
      return given.byteCount == 2 * *asked.quantity;
    case 23:
      return given.byteCount == 2 * *asked.quantity;
    case 5: case 6:
      return answer.message == request.message;
    case 8:
      return given.subFunction == asked.subFunction;
    case 15: case 16:
      return given.start == asked.start && given.quantity == asked.quantity;
    case 43:
      return given.meiType == asked.meiType && given.readCode == asked.readCode;
    default:
      return true;
  }
}

bool ModbusDecoder::AnswerMayRepeat(const TrafficFrame& request) const {
  return request.function == 5 || request.function == 6 || request.function == 8;
}

void ModbusDecoder::DescribeMessage(TrafficFrame& frame) {
  const std::string& m = frame.message;
  if (m.size() >= 1) {
    frame.address = static_cast<uint8_t>(m[0]);
    frame.broadcast = frame.address == 0;
  }
  if (m.size() >= 2) {
    auto code = static_cast<uint8_t>(m[1]);
    frame.function = code & 0x7F;
    if ((code & 0x80) && m.size() >= 3) frame.exception = static_cast<uint8_t>(m[2]);
  }
  if (frame.check != FrameCheck::Good) return;
  ModbusShape request = ModbusRequestShape(Bytes(m), m.size());
  ModbusShape answer = ModbusAnswerShape(Bytes(m), m.size());
  frame.fitsRequest = request.kind == ModbusShape::Known && request.length == m.size();
  frame.fitsAnswer = answer.kind == ModbusShape::Known && answer.length == m.size();
}

// ---- RTU ----

Cut ModbusRtuDecoder::Decide(const PieceBuffer& buffer, Direction direction, bool final) const {
  std::string_view held = buffer.Held();
  const uint8_t* p = Bytes(held);
  size_t n = held.size();

  RtuCandidates c = CandidatesAt(p, n, direction);
  for (int i = 0; i < c.count; ++i) {
    if (ModbusCrcEnds(p, c.lengths[i])) return Cut{c.lengths[i], FrameCheck::Good};
  }
  bool waiting = c.pending;
  if (c.unknown) {
    if (size_t end = FirstCrcEnd(p, n)) return Cut{end, FrameCheck::Good};
    waiting = n < kLongestFrame;
  }
  if (waiting && !final) {
    // The front may be the first part of a frame whose rest is still to come; but where a whole
    // frame stands after a silence, what is before it was a broken frame.
    for (size_t at = buffer.NextSilence(0); at != PieceBuffer::kNone; at = buffer.NextSilence(at)) {
      if (RtuFrameAt(p + at, n - at)) return Cut{at, FrameCheck::Bad};
    }
    return Cut::Wait();
  }
  // The front is no frame: it ends at the first silence or where a frame starts.
  size_t end = std::min(n, kLongestFrame);
  size_t silence = buffer.NextSilence(0);
  if (silence < end) end = silence;
  for (size_t at = 1; at < end; ++at) {
    if (RtuFrameAt(p + at, n - at)) return Cut{at, FrameCheck::Bad};
  }
  if (!final && end == n && n < kLongestFrame) return Cut::Wait();  // a frame may start in what is still to come
  return Cut{end, FrameCheck::Bad};
}

void ModbusRtuDecoder::Describe(TrafficFrame& frame) const {
  size_t size = frame.bytes.size();
  frame.message.assign(frame.bytes, 0, size >= 4 ? size - 2 : size);
  DescribeMessage(frame);
}

// ---- ASCII ----

Cut ModbusAsciiDecoder::Decide(const PieceBuffer& buffer, Direction, bool final) const {
  std::string_view held = buffer.Held();
  size_t n = held.size();
  if (held[0] != ':') {
    size_t end = std::min(held.find(':', 1), buffer.NextSilence(0));
    if (end != std::string_view::npos) return Cut{end, FrameCheck::Bad};
    if (final || n >= kLongestFrame) return Cut{std::min(n, kLongestFrame), FrameCheck::Bad};
    return Cut::Wait();
  }
  size_t lineFeed = held.find('\n', 1);
  size_t nextStart = held.find(':', 1);
  if (nextStart < lineFeed) return Cut{nextStart, FrameCheck::Bad};
  if (lineFeed != std::string_view::npos && lineFeed < kLongestFrame) {
    std::string_view frame = held.substr(0, lineFeed + 1);
    return Cut{frame.size(), AsciiFrameGood(frame) ? FrameCheck::Good : FrameCheck::Bad};
  }
  if (n >= kLongestFrame) return Cut{kLongestFrame, FrameCheck::Bad};
  return final ? Cut{n, FrameCheck::Bad} : Cut::Wait();
}

void ModbusAsciiDecoder::Describe(TrafficFrame& frame) const {
  DecodeAsciiPairs(frame.bytes, frame.message);
  if (frame.check == FrameCheck::Good) frame.message.pop_back();  // the LRC
  DescribeMessage(frame);
}

}  // namespace velmora::traffic
