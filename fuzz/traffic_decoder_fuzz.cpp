// libFuzzer target: the traffic decoder under any bytes, cut into any reads, in any protocol.
//
// Whatever comes, every byte fed comes out in exactly one frame of its direction, in order; no
// frame is longer than its protocol's longest; the line under each frame can be told; and the
// decoder holds no more than one frame's worth once everything held was given out.
//
// Input: one byte for the protocol and how directions are known, then pairs of (control byte,
// up to 32 bytes): the control byte gives the piece's length, its direction, and how much time
// passes before it (within the gap, past the gap, past the answer time-out).

#include <cstddef>
#include <cstdint>
#include <string>

#include "traffic/modbus_text.h"
#include "traffic/traffic_decoder.h"

namespace {

using namespace velmora::traffic;
using namespace std::chrono_literals;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

struct Sink : TrafficSink {
  Protocol protocol = Protocol::None;
  std::string out[3];
  size_t longest = 0;
  void OnFrame(const TrafficFrame& frame) override {
    Check(!frame.bytes.empty());
    Check(frame.bytes.size() <= longest);
    Check(frame.first <= frame.last);
    out[static_cast<size_t>(frame.direction)] += frame.bytes;
    if (protocol != Protocol::None) {
      std::string line = ModbusFrameText(frame, protocol, ValueOptions{ValueFormat::Float32, WordOrder::CDAB});
      Check(!line.empty());
    }
  }
  void OnNoAnswer(const NoAnswer& missing) override { Check(!NoAnswerText(missing).empty()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto protocol = static_cast<Protocol>(data[0] % 3);
  const bool listening = data[0] & 0x10;
  Sink sink;
  sink.protocol = protocol;
  sink.longest = protocol == Protocol::ModbusRtu ? 256 : protocol == Protocol::ModbusAscii ? 513 : 1024;
  FramingTimes times;
  times.gap = 2ms;
  times.hold = 50ms;
  TrafficDecoder decoder(protocol, sink, times);
  decoder.SetAnswerTimeout(200ms);
  decoder.SetLineEchoes(data[0] & 0x20);

  std::string in[3];
  TimePoint now{};
  size_t at = 1;
  while (at < size) {
    const uint8_t control = data[at++];
    size_t length = std::min<size_t>(1 + (control & 0x1F), size - at);
    Direction direction = listening ? Direction::Unknown : (control & 0x20) ? Direction::Sent : Direction::Received;
    switch (control >> 6) {
      case 0: break;
      case 1: now += 1ms; break;
      case 2: now += 30ms; break;
      case 3: now += 300ms; decoder.Tick(now); break;
    }
    std::string_view piece(reinterpret_cast<const char*>(data + at), length);
    decoder.Add(direction, piece, now);
    in[static_cast<size_t>(direction)] += piece;
    at += length;
  }
  decoder.Finish();
  decoder.Tick(now);
  Check(!decoder.Deadline() || decoder.Deadline() > now);  // only requests still in their time
  decoder.Tick(now + 1h);
  Check(!decoder.Deadline());
  for (int d = 0; d < 3; ++d) Check(sink.out[d] == in[d]);
  return 0;
}
