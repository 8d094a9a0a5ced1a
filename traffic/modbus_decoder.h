#pragma once
// Modbus framing behind the ProtocolDecoder interface.
//
// RTU: where a frame ends is decided by the length its function implies plus a CRC that fits
// there, not by the silence alone, so two answers in one read and one answer in two reads both
// come out as the right frames. The request's and the answer's shapes are both tried (the
// direction, where known, only says which first); a function no shape knows ends where a CRC
// first fits. Bytes no frame explains end at the next silence or where a valid frame starts, and
// come out with a bad check.
//
// ASCII: a frame is ':' up to its LF; a ':' before the LF starts the next frame and ends the
// broken one; text outside frames comes out on its own, marked bad. The LRC and CR LF decide
// the check.
//
// Pure, like ProtocolDecoder.

#include "traffic/cutting_decoder.h"

namespace velmora::traffic {

class ModbusDecoder : public CuttingDecoder {
 public:
  using CuttingDecoder::CuttingDecoder;
  bool Polled() const override { return true; }
  bool Answers(const TrafficFrame& request, const TrafficFrame& answer) const override;
  bool AnswerMayRepeat(const TrafficFrame& request) const override;

 protected:
  // Shapes and keys from the frame's message.
  static void DescribeMessage(TrafficFrame& frame);
};

class ModbusRtuDecoder final : public ModbusDecoder {
 public:
  static constexpr size_t kLongestFrame = 256;
  using ModbusDecoder::ModbusDecoder;
  Protocol Kind() const override { return Protocol::ModbusRtu; }

 protected:
  Cut Decide(const PieceBuffer& held, Direction direction, bool final) const override;
  void Describe(TrafficFrame& frame) const override;
};

class ModbusAsciiDecoder final : public ModbusDecoder {
 public:
  static constexpr size_t kLongestFrame = 513;
  using ModbusDecoder::ModbusDecoder;
  Protocol Kind() const override { return Protocol::ModbusAscii; }

 protected:
  Cut Decide(const PieceBuffer& held, Direction direction, bool final) const override;
  void Describe(TrafficFrame& frame) const override;
};

}  // namespace velmora::traffic
