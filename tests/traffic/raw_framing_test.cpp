// The "none" protocol: frames cut by silence, by a change of direction, and at the longest
// frame; nothing paired.
#include "traffic/raw_decoder.h"

#include <gtest/gtest.h>

#include "tests/traffic/traffic_test_support.h"

namespace velmora::traffic::test {
namespace {

TEST(RawFraming, SilenceDirectionAndLengthEndFrames) {
  Collected sink;
  FramingTimes times;
  times.gap = 2ms;
  TrafficDecoder decoder(Protocol::None, sink, times);
  decoder.Add(Direction::Received, "ab", At(0us));
  decoder.Add(Direction::Received, "cd", At(1ms));  // within the gap: same frame
  decoder.Add(Direction::Received, "ef", At(4ms));  // after a silence
  decoder.Add(Direction::Sent, "gh", At(4500us));   // the other direction
  EXPECT_EQ(sink.Bytes(), (std::vector<std::string>{"abcd", "ef"}));
  decoder.Tick(At(6ms));  // less than the gap after "gh"
  EXPECT_EQ(sink.frames.size(), 2u);
  decoder.Tick(At(6500us));
  ASSERT_EQ(sink.Bytes(), (std::vector<std::string>{"abcd", "ef", "gh"}));
  EXPECT_EQ(sink.frames[2].direction, Direction::Sent);
  for (const TrafficFrame& frame : sink.frames) {
    EXPECT_EQ(frame.check, FrameCheck::None);
    EXPECT_EQ(frame.role, FrameRole::Unknown);
  }

  decoder.Add(Direction::Received, std::string(RawDecoder::kLongestFrame + 10, 'x'), At(10ms));
  ASSERT_EQ(sink.frames.size(), 4u);
  EXPECT_EQ(sink.frames[3].bytes.size(), RawDecoder::kLongestFrame);
  decoder.Finish();
  EXPECT_EQ(sink.frames.back().bytes.size(), 10u);
}

TEST(ProtocolNames, RoundTrip) {
  for (Protocol protocol : {Protocol::None, Protocol::ModbusRtu, Protocol::ModbusAscii}) {
    EXPECT_EQ(ProtocolByName(ProtocolName(protocol)), protocol);
  }
  EXPECT_EQ(ProtocolName(Protocol::ModbusRtu), "modbus-rtu");
  EXPECT_FALSE(ProtocolByName("modbus"));
}

}  // namespace
}  // namespace velmora::traffic::test
