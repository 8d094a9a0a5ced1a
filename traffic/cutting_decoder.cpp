// One buffer per direction, cut into frames where the protocol decides (cutting_decoder.h).
#include "traffic/cutting_decoder.h"

#include <algorithm>

namespace velmora::traffic {

// An empty read returns before anything changes, including the last direction. When the direction
// changes, every other direction's buffer is cut as final first, so bytes held from the previous
// speaker come out before any frame of the new one. Appending with the gap time and then cutting
// non-final lets a frame that is now whole come out at once, while a partial one waits.
void CuttingDecoder::Add(Direction direction, std::string_view bytes, TimePoint at, FramedSink& sink) {
  if (bytes.empty()) return;
  if (direction != lastDirection_) {
    for (size_t d = 0; d < buffers_.size(); ++d) {
      if (static_cast<Direction>(d) != direction) CutFrames(static_cast<Direction>(d), true, sink);
    }
    lastDirection_ = direction;
  }
  buffers_[static_cast<size_t>(direction)].Append(bytes, at, times_.gap);
  CutFrames(direction, false, sink);
}

// A buffer is forced out once its newest byte is at least Hold() old. This is the same moment
// Deadline reports for it, so a caller that calls Expire at that deadline empties the buffer.
void CuttingDecoder::Expire(TimePoint now, FramedSink& sink) {
  for (size_t d = 0; d < buffers_.size(); ++d) {
    const PieceBuffer& buffer = buffers_[d];
    if (!buffer.Empty() && now - buffer.LastArrival() >= Hold()) CutFrames(static_cast<Direction>(d), true, sink);
  }
}

void CuttingDecoder::Finish(FramedSink& sink) {
  for (size_t d = 0; d < buffers_.size(); ++d) CutFrames(static_cast<Direction>(d), true, sink);
}

void CuttingDecoder::Restart() {
  for (PieceBuffer& buffer : buffers_) buffer.Clear();
  lastDirection_ = Direction::Unknown;
}

// Gives the earliest LastArrival plus Hold over the non-empty buffers. It is nullopt when every
// buffer is empty, and then nothing waits for time.
std::optional<TimePoint> CuttingDecoder::Deadline() const {
  std::optional<TimePoint> earliest;
  for (const PieceBuffer& buffer : buffers_) {
    if (buffer.Empty()) continue;
    TimePoint due = buffer.LastArrival() + Hold();
    if (!earliest || due < *earliest) earliest = due;
  }
  return earliest;
}

// Each pass takes one frame off the front until the buffer is empty or Decide waits. If a final
// cut still gets length 0, all held bytes become one bad frame, so a final cut always empties the
// buffer. The min keeps an overlong cut inside the held bytes.
void CuttingDecoder::CutFrames(Direction direction, bool final, FramedSink& sink) {
  PieceBuffer& buffer = buffers_[static_cast<size_t>(direction)];
  while (!buffer.Empty()) {
    Cut cut = Decide(buffer, direction, final);
    std::string_view held = buffer.Held();
    if (cut.length == 0) {
      if (!final) return;
      cut = Cut{held.size(), FrameCheck::Bad};  // a protocol that waits when told not to
    }
    size_t length = std::min(cut.length, held.size());
    // Nothing of the last frame is kept but its strings' storage.
    std::string bytes = std::move(frame_.bytes);
    std::string message = std::move(frame_.message);
    // Resetting frame_ clears every field a previous Describe set, while the two strings moved out
    // and back keep their allocated storage.
    frame_ = TrafficFrame{};
    frame_.bytes = std::move(bytes);
    frame_.message = std::move(message);
    frame_.bytes.assign(held.data(), length);
    frame_.message.clear();
    frame_.direction = direction;
    // Arrival indices count from the front of the buffer, so they must be read before Consume
    // shifts it. The sink gets frame_ itself, which the next cut overwrites.
    frame_.first = buffer.ArrivalOf(0);
    frame_.last = buffer.ArrivalOf(length - 1);
    frame_.check = cut.check;
    Describe(frame_);
    buffer.Consume(length);
    sink.OnFramed(frame_);
  }
}

}  // namespace velmora::traffic
