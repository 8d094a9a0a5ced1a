#pragma once
// The small interface every protocol's framing stands behind (Modbus RTU and ASCII now; the
// link layers of other polled protocols later): pieces of the line's traffic with their
// direction and arrival time go in, whole frames with their check, shape and pairing keys come
// out through a FramedSink. Pairing, time-outs and statistics are the protocol-neutral
// TrafficDecoder's (traffic_decoder.h); it asks the protocol only whether an answer fits a
// request.
//
// Pure: no clock, no threads. Frames come out in the order they are cut; a frame never spans
// two directions. Memory stays bounded by the longest frame plus the piece being added.

#include <memory>
#include <optional>
#include <string_view>

#include "traffic/traffic_frame.h"

namespace velmora::traffic {

// The silences that cut frames. `gap`: the line silent this long between two pieces ends a
// frame where the protocol has no length of its own to go by (no protocol, or bytes no shape
// fits). `hold`: how long bytes that could still become a frame wait for the rest before they
// are given out as they are (a frame split across two reads is mended within it).
struct FramingTimes {
  Duration gap = std::chrono::microseconds(1750);
  Duration hold = std::chrono::milliseconds(100);
};

class FramedSink {
 public:
  virtual ~FramedSink() = default;
  // `frame` is the decoder's own and is reused for the next one: copy what must be kept.
  virtual void OnFramed(TrafficFrame& frame) = 0;
};

class ProtocolDecoder {
 public:
  virtual ~ProtocolDecoder() = default;

  virtual Protocol Kind() const = 0;
  virtual void SetTimes(const FramingTimes& times) = 0;

  // A piece of the line's traffic. A piece of another direction than the last gives out what
  // the other directions still hold.
  virtual void Add(Direction direction, std::string_view bytes, TimePoint at, FramedSink& sink) = 0;
  // Gives out what has waited past its silence by `now`.
  virtual void Expire(TimePoint now, FramedSink& sink) = 0;
  // Gives out everything held (the port closes).
  virtual void Finish(FramedSink& sink) = 0;
  // Forgets what is held, as if the line had just been opened.
  virtual void Restart() = 0;
  // When held bytes are given out unless more come; none while nothing is held.
  virtual std::optional<TimePoint> Deadline() const = 0;

  // Whether frames are requests and answers to pair at all.
  virtual bool Polled() const = 0;
  // Whether `answer` (same slave, same function) has the shape `request` asks for.
  virtual bool Answers(const TrafficFrame& request, const TrafficFrame& answer) const = 0;
  // Whether a correct answer to `request` may be the request's own bytes (Modbus 5, 6, 8), so
  // that an identical frame heard back is not necessarily an echo.
  virtual bool AnswerMayRepeat(const TrafficFrame& request) const = 0;
};

std::unique_ptr<ProtocolDecoder> MakeProtocolDecoder(Protocol protocol, const FramingTimes& times = {});

}  // namespace velmora::traffic
