// Modbus framing: every function's request and answer comes out whole, whatever the reads did
// to it; broken bytes come out on their own with a bad check and never take a good frame along.
#include "traffic/modbus_decoder.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/traffic/traffic_test_support.h"

namespace velmora::traffic::test {
namespace {

struct Sample {
  const char* name;
  std::string bytes;  // one RTU frame
  bool request;       // else an answer
};

// A request and an answer of each function the decoder knows by shape, an exception, and a
// function it does not know (its end found by the CRC alone).
std::vector<Sample> Samples() {
  // Every sample uses address 0x11, which the test below checks against frame.address.
  return {
      {"read coils", Rtu("11 01 00 13 00 25"), true},
      {"read coils answer", Rtu("11 01 05 CD 6B B2 0E 1B"), false},
      {"read inputs", Rtu("11 02 00 C4 00 16"), true},
      {"read inputs answer", Rtu("11 02 03 AC DB 35"), false},
      {"read holding", Rtu("11 03 00 6B 00 03"), true},
      {"read holding answer", Rtu("11 03 06 02 2B 00 00 00 64"), false},
      // Registers that happen to hold a whole request with its CRC: the answer still ends
      // where its byte count says, not at the frame inside it.
      {"read holding answer carrying a frame", Rtu("11 03 0A 01 03 00 00 00 01 84 0A 00 00"), false},
      {"read input registers", Rtu("11 04 00 08 00 01"), true},
      {"read input registers answer", Rtu("11 04 02 00 0A"), false},
      {"write coil", Rtu("11 05 00 AC FF 00"), true},
      {"write register", Rtu("11 06 00 01 00 03"), true},
      {"exception status", Rtu("11 07"), true},
      {"exception status answer", Rtu("11 07 6D"), false},
      {"diagnostics", Rtu("11 08 00 00 A5 37"), true},
      {"write coils", Rtu("11 0F 00 13 00 0A 02 CD 01"), true},
      {"write coils answer", Rtu("11 0F 00 13 00 0A"), false},
      {"write registers", Rtu("11 10 00 01 00 02 04 00 0A 01 02"), true},
      {"write registers answer", Rtu("11 10 00 01 00 02"), false},
      {"report slave id", Rtu("11 11"), true},
      {"report slave id answer", Rtu("11 11 05 11 FF 01 02 03"), false},
      {"read write registers", Rtu("11 17 00 03 00 06 00 0E 00 03 06 00 FF 00 FF 00 FF"), true},
      {"read write registers answer", Rtu("11 17 0C 00 FE 0A CD 00 01 00 03 00 0D 00 FF"), false},
      {"device identification", Rtu("11 2B 0E 01 00"), true},
      {"device identification answer", Rtu("11 2B 0E 01 01 00 00 02 00 03 41 42 43 01 02 58 59"), false},
      {"exception", Rtu("11 83 02"), false},
      {"unknown function", Rtu("11 41 01 02 03"), true},
  };
}

// sink is declared before decoder, so it is built before the decoder it is given to.
struct Fed {
  explicit Fed(Protocol protocol = Protocol::ModbusRtu) : decoder(protocol, sink) {}
  Collected sink;
  TrafficDecoder decoder;
};

// Each sample, fed alone in one read and in each direction, must give exactly one good frame equal
// to its bytes; the shape flag is checked except for the unknown function.
TEST(ModbusRtuFraming, EachFunctionComesOutWholeInEveryDirection) {
  for (const Sample& sample : Samples()) {
    for (Direction direction : {Direction::Unknown, Direction::Sent, Direction::Received}) {
      SCOPED_TRACE(std::string(sample.name) + " direction " + std::to_string(static_cast<int>(direction)));
      Fed fed;
      fed.decoder.Add(direction, sample.bytes, At(0us));
      ASSERT_EQ(fed.sink.frames.size(), 1u);
      const TrafficFrame& frame = fed.sink.frames[0];
      EXPECT_EQ(frame.bytes, sample.bytes);
      EXPECT_EQ(frame.check, FrameCheck::Good);
      EXPECT_EQ(frame.address, 0x11u);
      bool knownShape = std::string(sample.name) != "unknown function";
      if (knownShape) {
        EXPECT_TRUE(sample.request ? frame.fitsRequest : frame.fitsAnswer);
      }
    }
  }
}

std::string AllSamples() {
  std::string stream;
  for (const Sample& sample : Samples()) stream += sample.bytes;
  return stream;
}

std::vector<std::string> SampleBytes() {
  std::vector<std::string> all;
  for (const Sample& sample : Samples()) all.push_back(sample.bytes);
  return all;
}

// Pieces at the given cut points, all within the gap of each other: only the protocol can tell
// where frames end.
std::vector<std::string> FeedCut(const std::string& stream, std::vector<size_t> cuts, Direction direction,
                                 Protocol protocol = Protocol::ModbusRtu) {
  Fed fed(protocol);
  size_t from = 0;
  // Appending the stream size makes the last piece run to the end; a cut equal to the one before
  // it, such as 0, feeds nothing.
  cuts.push_back(stream.size());
  for (size_t cut : cuts) {
    if (cut > from) fed.decoder.Add(direction, std::string_view(stream).substr(from, cut - from), At(0us));
    from = cut;
  }
  // Frames out before Finish must all be good; Finish then flushes anything still held, and all
  // frames are returned.
  for (const TrafficFrame& frame : fed.sink.frames) EXPECT_EQ(frame.check, FrameCheck::Good) << frame.number;
  fed.decoder.Finish();
  return fed.sink.Bytes();
}

TEST(ModbusRtuFraming, AnySplitIntoTwoReadsGivesTheSameFrames) {
  const std::string stream = AllSamples();
  // The cut runs from 0 up to the full size, so empty first and last pieces are covered too.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    ASSERT_EQ(FeedCut(stream, {cut}, Direction::Unknown), SampleBytes());
  }
}

TEST(ModbusRtuFraming, AnySplitIntoManyReadsGivesTheSameFrames) {
  const std::string stream = AllSamples();
  // A fixed seed makes the 300 cut patterns the same on every run; pieces are 1 to 12 bytes long.
  std::mt19937 random(37);
  for (int round = 0; round < 300; ++round) {
    std::vector<size_t> cuts;
    for (size_t at = 0; at < stream.size(); at += 1 + random() % 12) cuts.push_back(at);
    SCOPED_TRACE(round);
    ASSERT_EQ(FeedCut(stream, cuts, Direction::Unknown), SampleBytes());
  }
  // Byte by byte.
  std::vector<size_t> every;
  for (size_t at = 0; at < stream.size(); ++at) every.push_back(at);
  EXPECT_EQ(FeedCut(stream, every, Direction::Unknown), SampleBytes());
}

TEST(ModbusRtuFraming, TwoAnswersInOneReadAndOneAnswerInTwoReads) {
  const std::string first = Rtu("11 03 06 02 2B 00 00 00 64");
  const std::string second = Rtu("11 03 02 00 07");
  Fed merged;
  // Two answers back to back in one read are split where the first one's byte count ends.
  merged.decoder.Add(Direction::Received, first + second, At(0us));
  EXPECT_EQ(merged.sink.Bytes(), (std::vector<std::string>{first, second}));

  // The second half comes well after the gap (a late USB read): still one frame.
  Fed split;
  split.decoder.Add(Direction::Received, first.substr(0, 4), At(0us));
  // The Tick at 20 ms does not give up the four held bytes as a broken frame, so the rest joins
  // them.
  split.decoder.Tick(At(20ms));
  split.decoder.Add(Direction::Received, first.substr(4), At(20ms));
  ASSERT_EQ(split.sink.frames.size(), 1u);
  EXPECT_EQ(split.sink.frames[0].bytes, first);
  EXPECT_EQ(split.sink.frames[0].check, FrameCheck::Good);
  // The frame keeps the time of its first piece and of its last.
  EXPECT_EQ(split.sink.frames[0].first, At(0us));
  EXPECT_EQ(split.sink.frames[0].last, At(20ms));
}

TEST(ModbusRtuFraming, BrokenBytesComeOutAloneWithABadCheck) {
  const std::string request = Rtu("11 03 00 6B 00 03");
  const std::string answer = Rtu("11 03 06 02 2B 00 00 00 64");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::chrono::microseconds>> pieces;
    std::vector<std::string> frames;
  };
  const std::string truncated = request.substr(0, 5);
  std::string corrupted = answer;
  // Flipping one bit of a data byte spoils the CRC, so the frame comes out whole but with a bad
  // check.
  corrupted[4] ^= 0x10;
  const Case cases[] = {
      {"truncated, then a frame after a silence", {{truncated, 0us}, {answer, 30ms}}, {truncated, answer}},
      {"truncated, then a frame in the same read", {{truncated + answer, 0us}}, {truncated, answer}},
      {"noise before a frame", {{Hex("FF 00 17"), 0us}, {request, 100us}}, {Hex("FF 00 17"), request}},
      {"a corrupted answer, then the next request", {{corrupted, 0us}, {request, 50ms}}, {corrupted, request}},
  };
  // In every case the broken bytes come out first as their own bad frame, and the good frame after
  // them comes out intact.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fed fed;
    for (const auto& [bytes, at] : c.pieces) fed.decoder.Add(Direction::Unknown, bytes, At(at));
    fed.decoder.Finish();
    ASSERT_EQ(fed.sink.Bytes(), c.frames);
    EXPECT_EQ(fed.sink.frames.front().check, FrameCheck::Bad);
    EXPECT_EQ(fed.sink.frames.back().check, FrameCheck::Good);
  }
}

TEST(ModbusRtuFraming, HeldBytesComeOutAfterTheHoldAndNotBefore) {
  Fed fed;
  FramingTimes times;
  // With a 100 ms hold, an incomplete frame waits until 100 ms after its bytes before it comes out
  // as a bad frame.
  times.hold = 100ms;
  fed.decoder.SetFramingTimes(times);
  const std::string truncated = Rtu("11 03 00 6B 00 03").substr(0, 5);
  fed.decoder.Add(Direction::Received, truncated, At(0us));
  ASSERT_EQ(fed.decoder.Deadline(), At(100ms));
  // At 99 ms nothing comes out; at exactly 100 ms the held bytes do, and no deadline is left.
  fed.decoder.Tick(At(99ms));
  EXPECT_TRUE(fed.sink.frames.empty());
  fed.decoder.Tick(At(100ms));
  ASSERT_EQ(fed.sink.frames.size(), 1u);
  EXPECT_EQ(fed.sink.frames[0].bytes, truncated);
  EXPECT_EQ(fed.sink.frames[0].check, FrameCheck::Bad);
  EXPECT_FALSE(fed.decoder.Deadline());
}

// ---- ASCII ----

std::vector<std::string> AsciiSamples() {
  return {Ascii("11 03 00 6B 00 03"), Ascii("11 03 06 02 2B 00 00 00 64"), Ascii("11 83 02"),
          Ascii("11 10 00 01 00 02 04 00 0A 01 02"), Ascii("11 10 00 01 00 02")};
}

TEST(ModbusAsciiFraming, AnySplitGivesTheSameFramesAndTheirMessages) {
  std::string stream;
  for (const std::string& frame : AsciiSamples()) stream += frame;
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    ASSERT_EQ(FeedCut(stream, {cut}, Direction::Unknown, Protocol::ModbusAscii), AsciiSamples());
  }
  Fed fed(Protocol::ModbusAscii);
  fed.decoder.Add(Direction::Received, AsciiSamples()[1], At(0us));
  ASSERT_EQ(fed.sink.frames.size(), 1u);
  // message holds the binary bytes the text was built from, without the LRC.
  EXPECT_EQ(fed.sink.frames[0].message, Hex("11 03 06 02 2B 00 00 00 64"));
  EXPECT_TRUE(fed.sink.frames[0].fitsAnswer);
}

TEST(ModbusAsciiFraming, BrokenTextComesOutAloneWithABadCheck) {
  const std::string good = Ascii("11 03 00 6B 00 03");
  std::string badLrc = good;
  // Changes the character three from the end, the LRC's last digit before CR LF, so the text keeps
  // its form but its check fails.
  badLrc[badLrc.size() - 3] = badLrc[badLrc.size() - 3] == '0' ? '1' : '0';
  // Nine characters stop inside the frame, before its LRC and line end.
  const std::string truncated = good.substr(0, 9);
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> frames;
    std::vector<FrameCheck> checks;
  };
  // Without CR before LF, the whole text comes out as one bad frame.
  const Case cases[] = {
      {"noise before a frame", "xy" + good, {"xy", good}, {FrameCheck::Bad, FrameCheck::Good}},
      {"a frame cut short by the next", truncated + good, {truncated, good}, {FrameCheck::Bad, FrameCheck::Good}},
      {"a wrong LRC", badLrc + good, {badLrc, good}, {FrameCheck::Bad, FrameCheck::Good}},
      {"no CR before the LF", ":1103006B0003\n", {":1103006B0003\n"}, {FrameCheck::Bad}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fed fed(Protocol::ModbusAscii);
    fed.decoder.Add(Direction::Unknown, c.stream, At(0us));
    fed.decoder.Finish();
    ASSERT_EQ(fed.sink.Bytes(), c.frames);
    for (size_t i = 0; i < c.checks.size(); ++i) EXPECT_EQ(fed.sink.frames[i].check, c.checks[i]) << i;
  }
}

}  // namespace
}  // namespace velmora::traffic::test
