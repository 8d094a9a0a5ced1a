// Framing, pairing, time-outs and figures of the line's traffic (traffic_decoder.h).
#include "traffic/traffic_decoder.h"

#include <algorithm>

namespace velmora::traffic {
namespace {

// A frame may answer a request only when their directions differ, or when either direction is
// Unknown. Two Sent frames never pair, but on a listen-only port any two frames may.
bool MayAnswer(const TrafficFrame& request, const TrafficFrame& answer) {
  return request.direction == Direction::Unknown || answer.direction == Direction::Unknown ||
         request.direction != answer.direction;
}

// The pairing key is slave address plus function. The function carries no exception mark, so an
// exception answer still matches its request.
bool SameKey(const TrafficFrame& request, const TrafficFrame& answer) {
  return request.address == answer.address && request.function == answer.function;
}

}  // namespace

TrafficDecoder::TrafficDecoder(Protocol protocol, TrafficSink& sink, const FramingTimes& times)
    : sink_(sink), decoder_(MakeProtocolDecoder(protocol, times)), times_(times) {
  // Both lists are held to at most kMostWaiting entries, so reserving here keeps later push_back
  // calls from reallocating.
  waiting_.reserve(kMostWaiting + 1);
  givenUp_.reserve(kMostWaiting + 1);
}

void TrafficDecoder::SetProtocol(Protocol protocol) {
  // The new decoder starts empty, so Restart drops waiting requests and numbering that belonged to
  // the old one; statistics_ survives.
  decoder_ = MakeProtocolDecoder(protocol, times_);
  Restart();
}

void TrafficDecoder::SetFramingTimes(const FramingTimes& times) {
  times_ = times;
  decoder_->SetTimes(times);
}

void TrafficDecoder::Add(Direction direction, std::string_view bytes, TimePoint at) {
  decoder_->Add(direction, bytes, at, *this);
}

void TrafficDecoder::Tick(TimePoint now) {
  // Held bytes are expired first: frames framed from them pass through OnFramed and may still
  // answer waiting requests before those are given up at `now`.
  decoder_->Expire(now, *this);
  GiveUpUntil(now, true);
}

void TrafficDecoder::Finish() { decoder_->Finish(*this); }

void TrafficDecoder::Restart() {
  decoder_->Restart();
  waiting_.clear();
  givenUp_.clear();
  lastSent_ = TrafficFrame{};
  numbered_ = 0;
}

std::optional<TimePoint> TrafficDecoder::Deadline() const {
  // The result is the earliest of the protocol decoder's own deadline and every waiting request's
  // deadline; givenUp_ never sets a deadline.
  std::optional<TimePoint> earliest = decoder_->Deadline();
  for (const Waiting& waiting : waiting_) {
    if (!earliest || waiting.deadline < *earliest) earliest = waiting.deadline;
  }
  return earliest;
}

void TrafficDecoder::OnFramed(TrafficFrame& frame) {
  // The comparison is strict, so a frame starting exactly at a request's deadline can still answer
  // it on time.
  GiveUpUntil(frame.first, false);
  // The number is assigned before any branch, so echoes, bad frames and frames of an unpolled
  // protocol are numbered too.
  frame.number = ++numbered_;
  if (!decoder_->Polled()) {
    sink_.OnFrame(frame);
    return;
  }
  if (frame.check != FrameCheck::Good) {
    // The address comes from the message, so a bad frame with nothing readable is passed on
    // without being counted.
    if (!frame.message.empty()) ++statistics_.Of(frame.address).badCheck;
    sink_.OnFrame(frame);
    return;
  }
  // The frame must be received, a request must have been sent since the restart (number 0 means
  // none), and the bytes must be identical.
  if (frame.direction == Direction::Received && lastSent_.number != 0 && lastSent_.bytes == frame.bytes &&
      (lastSent_.broadcast || !decoder_->AnswerMayRepeat(lastSent_) || (lineEchoes_ && !lastSentEchoHeard_))) {
    // A broadcast has no answer, and a read's answer is never its request: the copy is ours.
    lastSentEchoHeard_ = true;
    frame.echo = true;
    ++statistics_.Of(frame.address).echoes;
    sink_.OnFrame(frame);
    return;
  }
  // The role is set only for frames that got past the echo and check tests.
  frame.role = RoleOf(frame);
  if (frame.role == FrameRole::Request) {
    if (frame.direction == Direction::Sent) {
      lastSent_ = frame;
      lastSentEchoHeard_ = false;
    }
    ++statistics_.Of(frame.address).requests;
    if (!frame.broadcast) {
      // waiting_ is in send order, so index 0 is the oldest; it is given up at this frame's start
      // to keep the cap. Example: a last byte at t with the 1000 ms default gives a deadline of t
      // + 1 s.
      if (waiting_.size() >= kMostWaiting) GiveUp(0, frame.first);
      waiting_.push_back(Waiting{frame, frame.last + answerTimeout_});
    }
  } else {
    PairAnswer(frame);
  }
  sink_.OnFrame(frame);
}

FrameRole TrafficDecoder::RoleOf(const TrafficFrame& frame) {
  switch (frame.direction) {
    case Direction::Sent:
      // A known direction decides unless the shape contradicts it: a Sent frame is an answer only
      // when it fits an answer and not a request.
      return frame.fitsRequest || !frame.fitsAnswer ? FrameRole::Request : FrameRole::Answer;
    case Direction::Received:
      return frame.fitsAnswer || !frame.fitsRequest ? FrameRole::Answer : FrameRole::Request;
    case Direction::Unknown:
      break;
  }
  if (frame.exception != 0) return FrameRole::Answer;
  if (frame.fitsAnswer != frame.fitsRequest) return frame.fitsAnswer ? FrameRole::Answer : FrameRole::Request;
  // Both shapes fit, or neither: an answer when a request waits for it.
  const Waiting* waiting = NewestWaiting(frame, true);
  // When neither shape fits, a waiting request alone makes the frame an answer; otherwise the
  // protocol must accept it as that request's answer.
  bool answers = waiting && (!frame.fitsAnswer || decoder_->Answers(waiting->request, frame));
  return answers ? FrameRole::Answer : FrameRole::Request;
}

TrafficDecoder::Waiting* TrafficDecoder::NewestWaiting(const TrafficFrame& frame, bool sameKey) {
  for (auto it = waiting_.rbegin(); it != waiting_.rend(); ++it) {
    if (MayAnswer(it->request, frame) && (!sameKey || SameKey(it->request, frame))) return &*it;
  }
  return nullptr;
}

void TrafficDecoder::PairAnswer(TrafficFrame& frame) {
  SlaveStatistics& slave = statistics_.Of(frame.address);
  if (Waiting* waiting = NewestWaiting(frame, true)) {
    frame.request = waiting->request.number;
    // A negative interval (first byte before the request's last) is clamped to zero.
    frame.answerTime = std::max(Duration::zero(), Duration(frame.first - waiting->request.last));
    if (decoder_->Answers(waiting->request, frame)) {
      frame.verdict = AnswerVerdict::OnTime;
      CountAnswer(frame);
    } else {
      frame.verdict = AnswerVerdict::Mismatch;
      ++slave.unexpected;
    }
    // The pointer is turned into an index to erase the matched entry.
    waiting_.erase(waiting_.begin() + (waiting - waiting_.data()));
    return;
  }
  if (Waiting* waiting = NewestWaiting(frame, false)) {
    // The waiting request stays: its own slave may still answer.
    frame.request = waiting->request.number;
    frame.verdict =
        waiting->request.address != frame.address ? AnswerVerdict::WrongSlave : AnswerVerdict::WrongFunction;
    ++slave.unexpected;
    return;
  }
  // Given-up requests are searched newest first. std::next(it).base() is the forward iterator to
  // the same element.
  for (auto it = givenUp_.rbegin(); it != givenUp_.rend(); ++it) {
    if (MayAnswer(it->request, frame) && SameKey(it->request, frame) && decoder_->Answers(it->request, frame)) {
      frame.request = it->request.number;
      frame.answerTime = std::max(Duration::zero(), Duration(frame.first - it->request.last));
      frame.verdict = AnswerVerdict::Late;
      ++slave.late;
      CountAnswer(frame);
      givenUp_.erase(std::next(it).base());
      return;
    }
  }
  frame.verdict = AnswerVerdict::Unasked;
  ++slave.unexpected;
}

void TrafficDecoder::CountAnswer(const TrafficFrame& frame) {
  SlaveStatistics& slave = statistics_.Of(frame.address);
  if (frame.exception != 0) {
    // Exception answers are counted per code and not in answers; both kinds add their answer time.
    ++slave.exceptions[frame.exception];
  } else {
    ++slave.answers;
  }
  if (frame.answerTime) slave.answerTimes.Add(*frame.answerTime);
}

void TrafficDecoder::GiveUpUntil(TimePoint now, bool inclusive) {
  for (;;) {
    // Each pass picks the earliest past deadline, so OnNoAnswer reports come in deadline order.
    // Each GiveUp shrinks waiting_, so the loop ends.
    size_t due = waiting_.size();
    for (size_t i = 0; i < waiting_.size(); ++i) {
      const TimePoint deadline = waiting_[i].deadline;
      bool past = inclusive ? deadline <= now : deadline < now;
      if (past && (due == waiting_.size() || deadline < waiting_[due].deadline)) due = i;
    }
    if (due == waiting_.size()) return;
    GiveUp(due, waiting_[due].deadline);
  }
}

void TrafficDecoder::GiveUp(size_t index, TimePoint at) {
  // The entry is moved out before erase shifts the vector. The reported time-out is deadline minus
  // the request's last byte, which is the time-out in force when the request was queued.
  Waiting waiting = std::move(waiting_[index]);
  waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(index));
  ++statistics_.Of(waiting.request.address).noAnswer;
  sink_.OnNoAnswer(NoAnswer{waiting.request.number, waiting.request.address,
                           Duration(waiting.deadline - waiting.request.last), at});
  if (givenUp_.size() >= kMostWaiting) givenUp_.erase(givenUp_.begin());
  givenUp_.push_back(std::move(waiting));
}

}  // namespace velmora::traffic
