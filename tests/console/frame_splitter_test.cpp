// Frames cut from both directions' traffic by silence, direction and keying; echo and
// collision; checksum verdicts; the silence that ends a frame at the port's line settings.
#include "console/frame_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::console {
namespace {

using namespace std::chrono_literals;

// A complete frame the splitter's checksum tests treat as carrying a good CRC (the rows below
// expect Crc for it); it is reused as sent data, as its own echo and, cut short, as a damaged one.
const std::string kPoll("\x01\x03\x00\x00\x00\x01\x84\x0A", 8);
const std::string kAnswer("\x01\x03\x02\x00\x0A\x38\x43", 7);

// Up to 19200 baud the gap is 3.5 character times, truncated to microseconds: at 9600 baud with 10
// bits a character, 3.5 × 10 / 9600 s = 3645.8 µs, which gives 3645us; from 19201 baud on it is a
// flat 1750us, and a non-zero fixedMs overrides both.
TEST(FrameGap, ThreeAndAHalfCharacterTimesUpTo19200BaudThenTheFixedRule) {
  struct Row {
    int64_t baud;
    int bits;
    bool parity;
    double stop;
    int fixedMs;
    std::chrono::microseconds expected;
  };
  // The bit counts in the comments are the start bit, data bits, a parity bit when set, and stop
  // bits; 7 data bits with 2 stop bits come to the same 10 as 8N1.
  const Row rows[] = {
      {9600, 8, false, 1, 0, 3645us},   // 10 bits a character
      {9600, 8, true, 1, 0, 4010us},    // 11
      {9600, 7, false, 2, 0, 3645us},   // 10
      {1200, 8, false, 1, 0, 29166us},
      {19200, 8, false, 1, 0, 1822us},  // still by character times
      {19201, 8, false, 1, 0, 1750us},
      {115200, 8, true, 2, 0, 1750us},
      {9600, 8, false, 1, 10, 10000us},  // a set number of milliseconds wins
      {115200, 8, false, 1, 1, 1000us},
  };
  for (const Row& r : rows) {
    // The cast to microseconds lets every row compare exactly, whatever duration type FrameGapFor
    // returns.
    const auto gap = std::chrono::duration_cast<std::chrono::microseconds>(
        FrameGapFor(r.baud, r.bits, r.parity, r.stop, r.fixedMs));
    // The streamed text names the row in a failure, such as "9600 baud, 8E1, fixed 0".
    EXPECT_EQ(gap, r.expected) << r.baud << " baud, " << r.bits << (r.parity ? "E" : "N") << r.stop
                               << ", fixed " << r.fixedMs;
  }
}

// CheckOf judges a frame on its own: Crc or None for binary frames, and Lrc, LrcFailed or None for
// frames that start with ':'.
TEST(FrameCheck, CrcAndLrcVerdicts) {
  struct Row {
    std::string frame;
    FrameCheck expected;
  };
  // Changing one byte leaves the frame its length but breaks its CRC, so it gets no verdict here;
  // on a line that has carried CRCs the splitter marks such a frame CRC✗ instead (see below).
  std::string corrupt = kPoll;
  corrupt[3] = '\x07';
  // In ':' frames the line end is optional and hex digits may be either case; an odd digit count
  // or a non-hex character gives None, not LrcFailed.
  const Row rows[] = {
      {kPoll, FrameCheck::Crc},
      {kAnswer, FrameCheck::Crc},
      {corrupt, FrameCheck::None},
      {kPoll.substr(0, 7), FrameCheck::None},
      {std::string("\xFF\xFF", 2), FrameCheck::None},          // too short to tell
      {std::string("\x40\xBF\x00", 3), FrameCheck::None},
      {":010300000001FB\r\n", FrameCheck::Lrc},
      {":010300000001fb", FrameCheck::Lrc},                    // no line end, small letters
      {":010300000001FC\r\n", FrameCheck::LrcFailed},          // wrong LRC
      {":010300000001FC", FrameCheck::LrcFailed},
      {":01030000001FB\r\n", FrameCheck::None},                // odd digit count
      {":0103G0000001FB\r\n", FrameCheck::None},               // not hexadecimal
      {":\r\n", FrameCheck::None},
      {"", FrameCheck::None},
  };
  for (const Row& r : rows) EXPECT_EQ(CheckOf(r.frame), r.expected) << testing::PrintToString(r.frame);
}

// One event of a splitting case, at `ms` from the start.
struct Step {
  // Each kind maps to one splitter call in Split; Key, Unkey and Finish ignore ms and bytes.
  enum Kind { Rx, Tx, Key, Unkey, Marker, Expire, Finish };
  Step(Kind k, double at = 0, std::string b = {}) : kind(k), ms(at), bytes(std::move(b)) {}
  Kind kind;
  double ms;
  std::string bytes;
};

// Renders a frame as one comparable line: direction arrow, raw bytes, then the optional silence
// before it, markers, check verdict and echo verdict, in that fixed order.
std::string Describe(const Frame& f) {
  std::string s = f.direction == FrameDirection::Sent ? "→" : "←";
  s += f.bytes;
  // The first frame of a case has no silence, so its line has no "+…us" part.
  if (f.silence)
    s += " +" + std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(*f.silence).count()) + "us";
  // Each marker shows its byte offset within the frame before its text, so "2<Framing Error>" came
  // after the frame's first two bytes.
  for (const auto& [at, text] : f.markers) s += " [" + std::to_string(at) + text + "]";
  if (f.check == FrameCheck::Crc) s += " CRC";
  if (f.check == FrameCheck::Lrc) s += " LRC";
  if (f.check == FrameCheck::CrcFailed) s += " CRC✗";
  if (f.check == FrameCheck::LrcFailed) s += " LRC✗";
  if (f.echo == FrameEcho::Echo) s += " echo";
  if (f.echo == FrameEcho::Collision) s += " collision";
  return s;
}

// The default gap is the 1750us fixed rule that FrameGap expects above 19200 baud, so the
// millisecond times in the cases are read against 1.75 ms.
std::vector<std::string> Split(const std::vector<Step>& steps, FrameClock::duration gap = 1750us) {
  FrameSplitter splitter(gap);
  std::vector<Frame> done;
  // Times count from the clock's epoch, so a step's ms is also its offset in the rendered
  // silences.
  const FrameClock::time_point zero{};
  for (const Step& step : steps) {
    // A fractional millisecond such as 0.2 goes through a double duration and is cast to the
    // clock's own tick.
    const auto at = zero + std::chrono::duration_cast<FrameClock::duration>(
                               std::chrono::duration<double, std::milli>(step.ms));
    switch (step.kind) {
      case Step::Rx: splitter.Add(FrameDirection::Received, step.bytes, at, done); break;
      case Step::Tx: splitter.Add(FrameDirection::Sent, step.bytes, at, done); break;
      case Step::Key: splitter.SetKeyed(true, done); break;
      case Step::Unkey: splitter.SetKeyed(false, done); break;
      case Step::Marker: splitter.AddMarker(step.bytes, at, done); break;
      case Step::Expire: splitter.Expire(at, done); break;
      case Step::Finish: splitter.Finish(done); break;
    }
  }
  // Frames are described only after the last step, in the order the splitter completed them.
  std::vector<std::string> out;
  for (const Frame& f : done) out.push_back(Describe(f));
  return out;
}

using Steps = std::vector<Step>;
using Lines = std::vector<std::string>;

// Boundaries without keying: a silence longer than the gap, a change of direction, or Expire once
// the silence has outlasted the gap.
TEST(FrameSplitter, BoundariesBySilenceAndDirection) {
  struct Row {
    const char* name;
    Steps steps;
    Lines expected;
  };
  // In the Expire case, 1.75 ms is not yet past the gap and 1.76 ms is, so "AB" is handed out only
  // by the second Expire.
  const Row rows[] = {
      {"frames 2 ms apart at the 1.75 ms rule are two",
       {{Step::Rx, 0, "AB"}, {Step::Rx, 2.0, "CD"}, {Step::Finish}},
       {"←AB", "←CD +2000us"}},
      {"a pause shorter than the gap stays inside the frame",
       {{Step::Rx, 0, "AB"}, {Step::Rx, 1.7, "CD"}, {Step::Rx, 3.4, "EF"}, {Step::Finish}},
       {"←ABCDEF"}},
      {"a silence exactly as long as the gap is not longer than it",
       {{Step::Rx, 0, "AB"}, {Step::Rx, 1.75, "CD"}, {Step::Finish}},
       {"←ABCD"}},
      {"a change of direction ends a frame however short the pause",
       {{Step::Tx, 0, kPoll}, {Step::Rx, 0.2, kAnswer}, {Step::Tx, 0.3, "x"}, {Step::Finish}},
       {"→" + kPoll + " CRC", "←" + kAnswer + " +200us CRC", "→x +100us CRC✗"}},
      {"typed bytes without keying are cut by silence too",
       {{Step::Tx, 0, "a"}, {Step::Tx, 1, "b"}, {Step::Tx, 5, "c"}, {Step::Finish}},
       {"→ab", "→c +4000us"}},
      {"a frame left alone ends once the silence outlasts the gap, not before",
       {{Step::Rx, 0, "AB"}, {Step::Expire, 1.75}, {Step::Expire, 1.76}, {Step::Rx, 9, "C"}, {Step::Expire, 20}},
       {"←AB", "←C +9000us"}},
      {"a line error stays in the frame where it happened",
       {{Step::Rx, 0, "AB"}, {Step::Marker, 0.1, "<Framing Error>"}, {Step::Rx, 0.2, "C"}, {Step::Finish}},
       {"←ABC [2<Framing Error>]"}},
      {"a line error on a silent line is a frame of its own",
       {{Step::Rx, 0, "AB"}, {Step::Marker, 5, "<BREAK>"}, {Step::Rx, 5.5, "C"}, {Step::Finish}},
       {"←AB", "←C +5000us [0<BREAK>]"}},
  };
  // The row name is streamed so that a failure says which case broke.
  for (const Row& r : rows) EXPECT_EQ(Split(r.steps), r.expected) << r.name;
}

// A line that has carried a good CRC carries them: a frame there without one is damaged. Our own
// echo cut short by the unkeying is not; a line closed and opened again is judged afresh.
TEST(FrameSplitter, OnACrcLineAFrameWithoutAGoodCrcFailsIt) {
  // One byte is changed so that the answer's CRC no longer matches.
  std::string corrupt = kAnswer;
  corrupt[3] = '\x07';
  // Trace: "text" gets no verdict before any CRC is seen; after kPoll proves a CRC line, the
  // corrupt frame and the lone byte get CRC✗; the echo cut short stays untagged; the Finish at 50
  // ms closes the line, so the last corrupt frame is again untagged.
  EXPECT_EQ(Split({{Step::Rx, 0, "text"},
                   {Step::Rx, 10, kPoll},
                   {Step::Rx, 20, corrupt},
                   {Step::Rx, 30, "\x01"},
                   {Step::Key},
                   {Step::Tx, 40, kPoll},
                   {Step::Rx, 40.5, kPoll.substr(0, 5)},
                   {Step::Unkey, 41},
                   {Step::Rx, 50, ":010300000001FC\r\n"},
                   {Step::Finish},
                   {Step::Rx, 60, corrupt},
                   {Step::Finish}}),
            (Lines{"←text",
                   "←" + kPoll + " +10000us CRC",
                   "←" + corrupt + " +10000us CRC✗",
                   "←\x01 +10000us CRC✗",
                   "→" + kPoll + " +10000us CRC",
                   "←" + kPoll.substr(0, 5) + " +500us echo",
                   "←:010300000001FC\r\n +9500us LRC✗",
                   "←" + corrupt + " +10000us"}));
}

// A line that never falls silent: frames of the longest length, the rest in the next, nothing
// lost or doubled.
TEST(FrameSplitter, AFloodIsCutIntoFramesOfTheLongestLength) {
  // Seven pieces of half the longest length plus three bytes each, 100 µs apart and so never split
  // by silence: only the length bound cuts the stream.
  constexpr size_t kLongest = FrameSplitter::kLongestFrame;
  FrameSplitter splitter(1750us);
  std::vector<Frame> done;
  const FrameClock::time_point zero{};
  std::string sent;
  for (int i = 0; i < 7; ++i) {
    const std::string piece(kLongest / 2 + 3, char('a' + i));
    sent += piece;
    splitter.Add(FrameDirection::Received, piece, zero + std::chrono::microseconds(100 * i), done);
  }
  splitter.Finish(done);
  std::string joined;
  for (size_t i = 0; i < done.size(); ++i) {
    // Every frame but the last must be exactly kLongest bytes and the last holds the remainder,
    // and the joined bytes must equal what was sent, so nothing is dropped or doubled at a cut.
    EXPECT_EQ(done[i].bytes.size(), i + 1 < done.size() ? kLongest : sent.size() % kLongest) << i;
    joined += done[i].bytes;
  }
  EXPECT_EQ(joined, sent);
}

// While keyed, sent bytes form one frame regardless of pauses; received bytes are compared with
// what was sent, as an echo when they match (even cut short) and a collision when they differ or
// come before any send.
TEST(FrameSplitter, KeyingEchoAndCollision) {
  struct Row {
    const char* name;
    Steps steps;
    Lines expected;
  };
  // A collision told first carries "+0us" on the frame after it, and the silence before the next
  // frame counts from whichever keyed frame ended last, as the final two rows trace: 20 − 8 = 12
  // ms and 10 − 3 = 7 ms.
  const Row rows[] = {
      {"one keying is one sent frame whatever pauses it has",
       {{Step::Key}, {Step::Tx, 0, "ab"}, {Step::Tx, 10, "cd"}, {Step::Unkey, 11}, {Step::Tx, 12, "e"}, {Step::Finish}},
       {"→abcd", "→e +2000us"}},
      {"what the keying hears back as sent is our echo",
       {{Step::Key}, {Step::Tx, 0, kPoll}, {Step::Rx, 0.5, kPoll.substr(0, 3)}, {Step::Rx, 0.9, kPoll.substr(3)},
        {Step::Unkey, 1}, {Step::Rx, 20, kAnswer}, {Step::Finish}},
       {"→" + kPoll + " CRC", "←" + kPoll + " +500us CRC echo", "←" + kAnswer + " +19100us CRC"}},
      {"an echo cut short by the unkeying is still ours",
       {{Step::Key}, {Step::Tx, 0, "ABCD"}, {Step::Rx, 0.5, "AB"}, {Step::Unkey, 1}, {Step::Finish}},
       {"→ABCD", "←AB +500us echo"}},
      {"an echo that differs from what was sent is a collision",
       {{Step::Key}, {Step::Tx, 0, "ABCD"}, {Step::Rx, 0.5, "ABXD"}, {Step::Unkey, 1}},
       {"→ABCD", "←ABXD +500us collision"}},
      {"something heard before we sent anything is someone else's: a collision, told first",
       {{Step::Rx, 0, "Z"}, {Step::Key}, {Step::Rx, 5, "Q"}, {Step::Tx, 6, "AB"}, {Step::Unkey, 7}},
       {"←Z", "←Q +5000us collision", "→AB +1000us"}},
      {"a line error while keyed goes with what came back",
       {{Step::Key}, {Step::Tx, 0, "AB"}, {Step::Rx, 0.1, "A"}, {Step::Marker, 0.2, "<Framing Error>"}, {Step::Unkey, 1}},
       {"→AB", "←A +100us [1<Framing Error>] echo"}},
      {"a pause longer than the gap inside one keying splits neither the frame nor its echo",
       {{Step::Key}, {Step::Tx, 0, "ab"}, {Step::Rx, 0.5, "ab"}, {Step::Tx, 10, "cd"}, {Step::Rx, 10.5, "cd"},
        {Step::Unkey, 11}, {Step::Finish}},
       {"→abcd", "←abcd +0us echo"}},
      {"the keying starts a new sent frame after typed bytes",
       {{Step::Tx, 0, "a"}, {Step::Key}, {Step::Tx, 0.5, "b"}, {Step::Unkey, 1}},
       {"→a", "→b +500us"}},
      {"a pause longer than the gap inside one keying splits neither the frame nor its echo",
       {{Step::Key}, {Step::Tx, 0, "ab"}, {Step::Rx, 0.5, "ab"}, {Step::Tx, 10, "cd"}, {Step::Rx, 10.5, "cd"},
        {Step::Unkey, 11}, {Step::Rx, 20, "Z"}, {Step::Finish}},
       {"→abcd", "←abcd +0us echo", "←Z +9500us"}},
      {"after a collision told first the next silence counts from the end of whichever ended last",
       {{Step::Key}, {Step::Rx, 0, "Q"}, {Step::Tx, 1, "AB"}, {Step::Rx, 8, "R"}, {Step::Unkey, 9},
        {Step::Rx, 20, "Z"}, {Step::Finish}},
       {"←QR collision", "→AB +0us", "←Z +12000us"}},
      {"after a collision the sent frame that ended last counts, not the collision told last",
       {{Step::Key}, {Step::Tx, 0, "AB"}, {Step::Rx, 0.5, "X"}, {Step::Tx, 3, "CD"}, {Step::Unkey, 4},
        {Step::Rx, 10, "Z"}, {Step::Finish}},
       {"→ABCD", "←X +0us collision", "←Z +7000us"}},
  };
  // Each row's name is streamed with its comparison, as in the table of boundaries.
  for (const Row& r : rows) EXPECT_EQ(Split(r.steps), r.expected) << r.name;
}

}  // namespace
}  // namespace velmora::console
