// Requests paired with answers, on our own port (direction known) and on a port that only
// listens (direction unknown): answer times, time-outs on the test's own time, late answers,
// answers to nobody or from the wrong slave or function, echoes.
#include "traffic/traffic_decoder.h"

#include <gtest/gtest.h>

#include "tests/traffic/traffic_test_support.h"

namespace velmora::traffic::test {
namespace {

// Pairs a decoder with the sink it reports to. Send and Hear differ only in their default
// direction, and both return the frame the sink got last, so the bytes must make a whole frame. A
// frame that is needed after a further Add is kept as a copy, not by reference.
struct Poll {
  explicit Poll(Protocol protocol = Protocol::ModbusRtu) : decoder(protocol, sink) {}
  const TrafficFrame& Send(std::string_view bytes, std::chrono::microseconds at,
                           Direction direction = Direction::Sent) {
    decoder.Add(direction, bytes, At(at));
    return sink.frames.back();
  }
  const TrafficFrame& Hear(std::string_view bytes, std::chrono::microseconds at,
                           Direction direction = Direction::Received) {
    decoder.Add(direction, bytes, At(at));
    return sink.frames.back();
  }
  // Declared before decoder, so it is built first and already exists when the decoder's
  // constructor is given it.
  Collected sink;
  TrafficDecoder decoder;
};

// Each case runs twice: on our own port (sent, then received), and on a listening port where both
// frames' directions are unknown.
TEST(Pairing, EachAnswerPairsWithItsRequest) {
  struct Case {
    const char* name;
    std::string request;
    std::string answer;
    uint8_t exception;
  };
  const Case cases[] = {
      {"read holding", Rtu("11 03 00 6B 00 03"), Rtu("11 03 06 02 2B 00 00 00 64"), 0},
      {"read coils", Rtu("11 01 00 13 00 25"), Rtu("11 01 05 CD 6B B2 0E 1B"), 0},
      {"exception", Rtu("11 03 00 6B 00 03"), Rtu("11 83 02"), 2},
      {"write coil (answer repeats the request)", Rtu("11 05 00 AC FF 00"), Rtu("11 05 00 AC FF 00"), 0},
      {"write register", Rtu("11 06 00 01 00 03"), Rtu("11 06 00 01 00 03"), 0},
      {"diagnostics", Rtu("11 08 00 00 A5 37"), Rtu("11 08 00 00 A5 37"), 0},
      {"write registers", Rtu("11 10 00 01 00 02 04 00 0A 01 02"), Rtu("11 10 00 01 00 02"), 0},
      {"device identification", Rtu("11 2B 0E 01 00"), Rtu("11 2B 0E 01 01 00 00 01 00 03 41 42 43"), 0},
  };
  for (const Case& c : cases) {
    for (Direction request : {Direction::Sent, Direction::Unknown}) {
      SCOPED_TRACE(std::string(c.name) + (request == Direction::Sent ? " (our port)" : " (listening)"));
      Direction answer = request == Direction::Sent ? Direction::Received : Direction::Unknown;
      Poll poll;
      const TrafficFrame asked = poll.Send(c.request, 0us, request);
      EXPECT_EQ(asked.role, FrameRole::Request);
      const TrafficFrame& given = poll.Hear(c.answer, 12500us, answer);
      EXPECT_EQ(given.role, FrameRole::Answer);
      EXPECT_EQ(given.verdict, AnswerVerdict::OnTime);
      EXPECT_EQ(given.request, asked.number);
      // The answer time runs from the request at 0 to the answer at 12.5 ms.
      EXPECT_EQ(given.answerTime, Duration(12500us));
      EXPECT_EQ(given.exception, c.exception);
      EXPECT_FALSE(poll.decoder.Deadline());  // nothing waits any more
    }
  }
}

TEST(Pairing, AListeningPortTellsRequestsFromAnswersByShapeAndAddress) {
  // Read coils with three bytes of answer: the answer is as long as a request, and both shapes'
  // CRCs fit. It is an answer where a request for 17 to 24 coils of that slave waits.
  Poll poll;
  // 0x18 is 24 coils, or three bytes of bits, which is the byte count the next frame carries.
  poll.Send(Rtu("11 01 00 00 00 18"), 0us, Direction::Unknown);
  poll.Hear(Rtu("11 01 03 01 02 03"), 5ms, Direction::Unknown);
  // 0x10 is 16 coils, which an answer would carry in two bytes.
  poll.Send(Rtu("11 01 00 00 00 10"), 20ms, Direction::Unknown);
  poll.Send(Rtu("11 01 03 00 00 18"), 40ms, Direction::Unknown);
  ASSERT_EQ(poll.sink.frames.size(), 4u);
  EXPECT_TRUE(poll.sink.frames[1].fitsRequest && poll.sink.frames[1].fitsAnswer);
  EXPECT_EQ(poll.sink.frames[0].role, FrameRole::Request);
  EXPECT_EQ(poll.sink.frames[1].role, FrameRole::Answer);
  EXPECT_EQ(poll.sink.frames[1].verdict, AnswerVerdict::OnTime);
  EXPECT_EQ(poll.sink.frames[2].role, FrameRole::Request);
  // Same shape as the answer above, but the request waiting asked for 16 coils (two bytes).
  EXPECT_TRUE(poll.sink.frames[3].fitsRequest && poll.sink.frames[3].fitsAnswer);
  EXPECT_EQ(poll.sink.frames[3].role, FrameRole::Request);
}

// The default time-out is 1000 ms from the request's last time. A Tick at exactly the deadline
// reports it, while one at 999 ms does not, and the report is dated at the deadline, not at the
// Tick.
TEST(Pairing, AnUnansweredRequestIsReportedWhenItsTimeOutRunsOut) {
  Poll poll;
  const TrafficFrame request = poll.Send(Rtu("11 03 00 6B 00 03"), 0us);
  ASSERT_EQ(poll.decoder.Deadline(), request.last + 1000ms);
  poll.decoder.Tick(At(999ms));
  EXPECT_TRUE(poll.sink.missing.empty());
  poll.decoder.Tick(At(1000ms));
  ASSERT_EQ(poll.sink.missing.size(), 1u);
  EXPECT_EQ(poll.sink.missing[0].request, request.number);
  EXPECT_EQ(poll.sink.missing[0].at, At(1000ms));
  EXPECT_EQ(NoAnswerText(poll.sink.missing[0]), "нет ответа от 17 за 1000 мс");
  // Once the missing answer is reported, the request no longer sets a deadline.
  EXPECT_FALSE(poll.decoder.Deadline());

  // The answer after all: late, paired with its request, its time counted from the request.
  const TrafficFrame& late = poll.Hear(Rtu("11 03 06 02 2B 00 00 00 64"), 1300ms);
  EXPECT_EQ(late.verdict, AnswerVerdict::Late);
  EXPECT_EQ(late.request, request.number);
  EXPECT_EQ(late.answerTime, Duration(1300ms));
}

// With no Tick, the Add that comes past the deadline first reports the missing answer, dated at
// the deadline, and then the answer as late. The events are therefore request, no-answer, answer.
TEST(Pairing, ALateTickStillReportsTheTimeOutBeforeTheLateAnswer) {
  Poll poll;
  poll.decoder.SetAnswerTimeout(200ms);
  poll.Send(Rtu("11 03 00 6B 00 03"), 0us);
  poll.Hear(Rtu("11 03 06 02 2B 00 00 00 64"), 250ms);  // no Tick in between
  ASSERT_EQ(poll.sink.events.size(), 3u);
  EXPECT_TRUE(poll.sink.events[1].noAnswer);
  EXPECT_EQ(poll.sink.events[1].missing.at, At(200ms));
  EXPECT_EQ(NoAnswerText(poll.sink.events[1].missing), "нет ответа от 17 за 200 мс");
  EXPECT_EQ(poll.sink.events[2].frame.verdict, AnswerVerdict::Late);
}

// A broadcast sets no deadline, so even a Tick 5 s later reports nothing.
TEST(Pairing, ABroadcastWaitsForNoAnswer) {
  Poll poll;
  const TrafficFrame& broadcast = poll.Send(Rtu("00 06 00 01 00 03"), 0us);
  EXPECT_TRUE(broadcast.broadcast);
  EXPECT_EQ(broadcast.role, FrameRole::Request);
  EXPECT_FALSE(poll.decoder.Deadline());
  poll.decoder.Tick(At(5s));
  EXPECT_TRUE(poll.sink.missing.empty());
}

// An answer from another slave or for another function is linked to the request but leaves it
// waiting. An answer with the right slave and function but the wrong byte count (4, where 3
// registers need 6) ends the wait as a mismatch.
TEST(Pairing, AnswersNobodyAskedForOrFromTheWrongSlaveOrFunctionAreMarked) {
  struct Case {
    const char* name;
    std::string answer;
    AnswerVerdict verdict;
    bool stillWaiting;
  };
  const Case cases[] = {
      {"another slave", Rtu("12 03 06 02 2B 00 00 00 64"), AnswerVerdict::WrongSlave, true},
      {"another function", Rtu("11 04 02 00 0A"), AnswerVerdict::WrongFunction, true},
      {"the wrong byte count", Rtu("11 03 04 02 2B 00 00"), AnswerVerdict::Mismatch, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Poll poll;
    const TrafficFrame request = poll.Send(Rtu("11 03 00 6B 00 03"), 0us);
    const TrafficFrame& answer = poll.Hear(c.answer, 10ms);
    EXPECT_EQ(answer.verdict, c.verdict);
    EXPECT_EQ(answer.request, request.number);
    EXPECT_EQ(poll.decoder.Deadline().has_value(), c.stillWaiting);
  }
  // With nothing asked, any answer is unasked.
  Poll poll;
  EXPECT_EQ(poll.Hear(Rtu("11 03 06 02 2B 00 00 00 64"), 0us).verdict, AnswerVerdict::Unasked);
}

// Tells a copy of our own request apart from an answer that repeats it.
TEST(Pairing, OurRequestHeardBackIsAnEchoNotAnAnswer) {
  const std::string read = Rtu("11 03 00 6B 00 03");
  const std::string write = Rtu("11 06 00 01 00 03");
  {
    SCOPED_TRACE("a read's copy can only be an echo");
    Poll poll;
    poll.Send(read, 0us);
    const TrafficFrame& echo = poll.Hear(read, 1ms);
    EXPECT_TRUE(echo.echo);
    EXPECT_EQ(echo.verdict, AnswerVerdict::None);
    EXPECT_EQ(poll.Hear(Rtu("11 03 06 02 2B 00 00 00 64"), 20ms).verdict, AnswerVerdict::OnTime);
  }
  {
    SCOPED_TRACE("a broadcast's copy, which nobody answers");
    Poll poll;
    const std::string broadcast = Rtu("00 06 00 01 00 03");
    poll.Send(broadcast, 0us);
    const TrafficFrame& echo = poll.Hear(broadcast, 1ms);
    EXPECT_TRUE(echo.echo);
    EXPECT_EQ(echo.verdict, AnswerVerdict::None);
  }
  {
    SCOPED_TRACE("a write's copy is its answer on a line that does not echo");
    Poll poll;
    poll.Send(write, 0us);
    EXPECT_EQ(poll.Hear(write, 15ms).verdict, AnswerVerdict::OnTime);
  }
  {
    SCOPED_TRACE("on a line that echoes, the first copy is the echo, the second the answer");
    Poll poll;
    // Once the line is marked as echoing, the first copy of even a write is the echo.
    poll.decoder.SetLineEchoes(true);
    poll.Send(write, 0us);
    EXPECT_TRUE(poll.Hear(write, 1ms).echo);
    const TrafficFrame& answer = poll.Hear(write, 15ms);
    EXPECT_FALSE(answer.echo);
    EXPECT_EQ(answer.verdict, AnswerVerdict::OnTime);
    // Timed from the request, not from its echo.
    EXPECT_EQ(answer.answerTime, Duration(15ms));
  }
}

// 83 02 is the exception answer for function 03 with code 2, and it pairs on time like any answer.
TEST(Pairing, AsciiPairsLikeRtu) {
  Poll poll(Protocol::ModbusAscii);
  poll.Send(Ascii("11 03 00 6B 00 03"), 0us);
  const TrafficFrame& answer = poll.Hear(Ascii("11 83 02"), 40ms);
  EXPECT_EQ(answer.verdict, AnswerVerdict::OnTime);
  EXPECT_EQ(answer.exception, 2);
}

// Restart clears the deadline and numbers the next frame 1 again.
TEST(Pairing, RestartNumbersFromOneAndForgetsWaitingRequests) {
  Poll poll;
  poll.Send(Rtu("11 03 00 6B 00 03"), 0us);
  poll.decoder.Restart();
  EXPECT_FALSE(poll.decoder.Deadline());
  EXPECT_EQ(poll.Send(Rtu("11 03 00 6B 00 03"), 10ms).number, 1u);
}

}  // namespace
}  // namespace velmora::traffic::test
