#pragma once
// The "none" protocol: frames cut where the line fell silent longer than the gap, where the
// direction changes, or at 1024 bytes; nothing is paired and no check is made.

#include "traffic/cutting_decoder.h"

namespace velmora::traffic {

class RawDecoder final : public CuttingDecoder {
 public:
  static constexpr size_t kLongestFrame = 1024;
  using CuttingDecoder::CuttingDecoder;
  Protocol Kind() const override { return Protocol::None; }
  bool Polled() const override { return false; }
  bool Answers(const TrafficFrame&, const TrafficFrame&) const override { return false; }
  bool AnswerMayRepeat(const TrafficFrame&) const override { return false; }

 protected:
  Cut Decide(const PieceBuffer& held, Direction direction, bool final) const override;
  void Describe(TrafficFrame&) const override {}
  Duration Hold() const override { return Times().gap; }
};

}  // namespace velmora::traffic
