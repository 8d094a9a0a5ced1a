// A poll's figures per slave, as a scripted poll leaves them, and the answer-time quantiles.
#include "traffic/poll_statistics.h"

#include <gtest/gtest.h>

#include "tests/traffic/traffic_test_support.h"

namespace velmora::traffic::test {
namespace {

// Slave 17 gets an answer after 10 ms, another after 30 ms, and exception 2 after 20 ms. The
// exception counts under exceptions rather than answers but still adds its time. Slave 18 is
// answered neither time; the frames that 17 and 19 send while 18 waits count as unexpected for the
// sender.
TEST(PollStatistics, APollLeavesItsFiguresPerSlave) {
  Collected sink;
  TrafficDecoder decoder(Protocol::ModbusRtu, sink);
  const std::string read17 = Rtu("11 03 00 6B 00 03");
  const std::string answer17 = Rtu("11 03 06 02 2B 00 00 00 64");
  const std::string read18 = Rtu("12 03 00 00 00 01");
  std::string badAnswer18 = Rtu("12 03 02 00 07");
  // Flipping the lowest bit of the last byte spoils the CRC.
  badAnswer18.back() ^= 1;

  // t moves 100 ms per exchange, and each answer is timed from the send at t.
  auto t = 0ms;
  auto send = [&](const std::string& bytes) { decoder.Add(Direction::Sent, bytes, At(t)); };
  auto hear = [&](const std::string& bytes, std::chrono::milliseconds after) {
    decoder.Add(Direction::Received, bytes, At(t + after));
  };
  send(read17), hear(read17, 1ms), hear(answer17, 10ms), t += 100ms;  // an echo, then the answer
  send(read17), hear(answer17, 30ms), t += 100ms;
  send(read17), hear(Rtu("11 83 02"), 20ms), t += 100ms;
  send(read18), hear(badAnswer18, 5ms), t += 100ms;  // the answer spoilt: no answer in time
  // Two seconds on is past the time-out, so 18's first request is reported as unanswered.
  decoder.Tick(At(t + 2s));
  t += 2s;
  send(read18), hear(Rtu("11 03 02 00 07"), 5ms);  // 17 answers where 18 was asked
  hear(Rtu("13 03 02 00 07"), 50ms);                // and 19, while 18 still waits
  decoder.Tick(At(t + 2s));

  const PollStatistics& statistics = decoder.Statistics();
  EXPECT_EQ(statistics.Slaves(), (std::vector<uint32_t>{17, 18, 19}));
  const SlaveStatistics& s17 = *statistics.Find(17);
  EXPECT_EQ(s17.requests, 3u);
  EXPECT_EQ(s17.answers, 2u);
  EXPECT_EQ(s17.exceptions, (std::map<uint8_t, uint64_t>{{2, 1}}));
  EXPECT_EQ(s17.echoes, 1u);
  EXPECT_EQ(s17.noAnswer, 0u);
  EXPECT_EQ(s17.unexpected, 1u);
  EXPECT_EQ(s17.answerTimes.Count(), 3u);
  EXPECT_EQ(s17.answerTimes.Least(), Duration(10ms));
  // For the three times 10, 20 and 30 ms, the median is 20.
  EXPECT_EQ(s17.answerTimes.Quantile(0.5), Duration(20ms));
  EXPECT_EQ(s17.answerTimes.Worst(), Duration(30ms));

  const SlaveStatistics& s18 = *statistics.Find(18);
  EXPECT_EQ(s18.requests, 2u);
  EXPECT_EQ(s18.badCheck, 1u);
  EXPECT_EQ(s18.noAnswer, 2u);
  EXPECT_EQ(s18.answers, 0u);
  EXPECT_EQ(statistics.Find(19)->unexpected, 1u);

  decoder.ResetStatistics();
  EXPECT_TRUE(decoder.Statistics().Slaves().empty());
  EXPECT_EQ(decoder.Statistics().Find(17), nullptr);
}

// By nearest rank, of 1 to 100 ms the 0.5 quantile is the 50th value, 50 ms, and 0.95 is the 95th.
// For 5, 7, 9 and 11 µs, 0.5 takes rank 2 (7) and 0.95 takes rank 4 (11).
TEST(AnswerTimes, QuantilesByNearestRankExactThenWithinOneSixtyFourth) {
  AnswerTimes times;
  // With no times added there is no quantile.
  EXPECT_FALSE(times.Quantile(0.5));
  for (int ms = 100; ms >= 1; --ms) times.Add(std::chrono::milliseconds(ms));
  EXPECT_EQ(times.Quantile(0.5), Duration(50ms));
  EXPECT_EQ(times.Quantile(0.95), Duration(95ms));
  // Past the answers kept one by one, the histogram answers.
  for (size_t i = 100; i < AnswerTimes::kKeptOneByOne; i += 100) {
    for (int ms = 100; ms >= 1; --ms) times.Add(std::chrono::milliseconds(ms));
  }
  for (int ms = 100; ms >= 1; --ms) times.Add(std::chrono::milliseconds(ms));
  auto near = [](std::optional<Duration> got, std::chrono::milliseconds want) {
    ASSERT_TRUE(got);
    double ratio = static_cast<double>(got->count()) / static_cast<double>(Duration(want).count());
    EXPECT_NEAR(ratio, 1.0, 1.0 / 64) << got->count();
  };
  near(times.Quantile(0.5), 50ms);
  near(times.Quantile(0.95), 95ms);
  // Least and worst stay exact even once the histogram answers.
  EXPECT_EQ(times.Least(), Duration(1ms));
  EXPECT_EQ(times.Worst(), Duration(100ms));

  AnswerTimes small;  // exact below 128 µs
  for (int us : {5, 7, 9, 11}) small.Add(std::chrono::microseconds(us));
  EXPECT_EQ(small.Quantile(0.5), Duration(7us));
  EXPECT_EQ(small.Quantile(0.95), Duration(11us));
}

}  // namespace
}  // namespace velmora::traffic::test
