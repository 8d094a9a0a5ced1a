#pragma once
// What the frame view asks of the line's traffic: pieces of bytes with their direction and
// arrival time go in; frames come out cut by the chosen protocol, each request paired with its
// answer (the answer's time taken from the request's last byte), echoes of our own requests
// told apart, and a request left unanswered reported when its time-out runs out; a poll's
// figures per slave are kept on the way.
//
// Pairing: a request waits for an answer from its slave for its function; a broadcast waits for
// none. An answer pairs with the newest request waiting that it fits; one that comes after its
// request was given up is late; one while a request to another slave or function waits, or while
// none waits, is marked. Where the direction is unknown (a port that only listens to a bus
// another master drives), a frame both shapes fit is the answer of a request waiting for it,
// and a request otherwise (so a master's identical retry of a write of 5, 6 or 8 reads as the
// answer to the first). A received copy of our last request is an echo when it was a broadcast
// or its function's answer is never the request's own bytes (not 5, 6, 8), or, on a line that
// echoes, when it is the first copy.
//
// No clock or timer of its own: the caller calls Tick(now) at Deadline() (or later; what it
// gives out carries the moments it happened). Single-threaded; the sink is called from inside
// Add, Tick and Finish. No errors: any bytes are some frames.

#include <memory>
#include <vector>

#include "traffic/poll_statistics.h"
#include "traffic/protocol_decoder.h"

namespace velmora::traffic {

class TrafficSink {
 public:
  virtual ~TrafficSink() = default;
  // The frame is the decoder's and changes after the call: copy what must be kept.
  virtual void OnFrame(const TrafficFrame& frame) = 0;
  virtual void OnNoAnswer(const NoAnswer& missing) = 0;
};

class TrafficDecoder final : private FramedSink {
 public:
  static constexpr Duration kDefaultAnswerTimeout = std::chrono::milliseconds(1000);
  // Requests waiting at once (several masters, retries); beyond that the oldest is given up.
  static constexpr size_t kMostWaiting = 8;

  TrafficDecoder(Protocol protocol, TrafficSink& sink, const FramingTimes& times = {});

  // Changing the protocol forgets what is held and waiting (as Restart), not the statistics.
  void SetProtocol(Protocol protocol);
  Protocol CurrentProtocol() const { return decoder_->Kind(); }
  void SetFramingTimes(const FramingTimes& times);
  void SetAnswerTimeout(Duration timeout) { answerTimeout_ = timeout; }
  Duration AnswerTimeout() const { return answerTimeout_; }
  // The line gives our own transmission back (a radio heard while keyed, a two-wire bus).
  void SetLineEchoes(bool echoes) { lineEchoes_ = echoes; }

  void Add(Direction direction, std::string_view bytes, TimePoint at);
  // Gives out frames whose bytes waited their time, then requests whose time-out ran out.
  void Tick(TimePoint now);
  // Gives out every frame held (the port closes); requests keep waiting for Tick.
  void Finish();
  // Forgets held bytes and waiting requests, and numbers frames from 1 again.
  void Restart();
  // The next moment Tick has something to do; none while nothing is held or waiting.
  std::optional<TimePoint> Deadline() const;

  const PollStatistics& Statistics() const { return statistics_; }
  void ResetStatistics() { statistics_.Reset(); }

 private:
  struct Waiting {
    TrafficFrame request;
    TimePoint deadline;
  };

  void OnFramed(TrafficFrame& frame) override;
  FrameRole RoleOf(const TrafficFrame& frame);
  // The newest waiting request `frame` may answer by direction; with `sameKey`, only one to the
  // same slave for the same function.
  Waiting* NewestWaiting(const TrafficFrame& frame, bool sameKey);
  void PairAnswer(TrafficFrame& frame);
  void CountAnswer(const TrafficFrame& frame);
  // Gives up requests whose deadline is before `now` (or at it, with `inclusive`).
  void GiveUpUntil(TimePoint now, bool inclusive);
  void GiveUp(size_t index, TimePoint at);

  TrafficSink& sink_;
  std::unique_ptr<ProtocolDecoder> decoder_;
  FramingTimes times_;
  Duration answerTimeout_ = kDefaultAnswerTimeout;
  bool lineEchoes_ = false;
  uint64_t numbered_ = 0;
  std::vector<Waiting> waiting_;   // in the order they were sent
  std::vector<Waiting> givenUp_;   // the last few given up, for a late answer
  TrafficFrame lastSent_;          // our last request (number 0: none yet), for its echo
  bool lastSentEchoHeard_ = false;
  PollStatistics statistics_;
};

}  // namespace velmora::traffic
