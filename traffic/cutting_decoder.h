#pragma once
// The part every byte-stream protocol shares: one buffer per direction, cut into frames where the
// protocol decides, given out through the sink in the order they are cut. A protocol says where
// the frame at the front of a buffer ends (or that it needs more bytes) and what its bytes mean.
//
// Same contract as ProtocolDecoder: pure, no clock, no threads.

#include <array>

#include "traffic/piece_buffer.h"
#include "traffic/protocol_decoder.h"

namespace velmora::traffic {

// Where the frame at the front of the held bytes ends.
struct Cut {
  static Cut Wait() { return Cut{0, FrameCheck::None}; }
  size_t length = 0;  // 0: wait for more bytes
  FrameCheck check = FrameCheck::None;
};

class CuttingDecoder : public ProtocolDecoder {
 public:
  explicit CuttingDecoder(const FramingTimes& times) : times_(times) {}

  void SetTimes(const FramingTimes& times) override { times_ = times; }
  void Add(Direction direction, std::string_view bytes, TimePoint at, FramedSink& sink) override;
  void Expire(TimePoint now, FramedSink& sink) override;
  void Finish(FramedSink& sink) override;
  void Restart() override;
  std::optional<TimePoint> Deadline() const override;

 protected:
  // `final`: nothing more will be added to these bytes (silence, direction change, close), so
  // the answer must not be Wait.
  virtual Cut Decide(const PieceBuffer& held, Direction direction, bool final) const = 0;
  // Fills the frame's message, shapes and keys from its bytes and check.
  virtual void Describe(TrafficFrame& frame) const = 0;
  // How long held bytes wait for the rest.
  virtual Duration Hold() const { return times_.hold; }
  const FramingTimes& Times() const { return times_; }

 private:
  void CutFrames(Direction direction, bool final, FramedSink& sink);

  FramingTimes times_;
  std::array<PieceBuffer, 3> buffers_;  // by Direction
  Direction lastDirection_ = Direction::Unknown;
  TrafficFrame frame_;
};

}  // namespace velmora::traffic
