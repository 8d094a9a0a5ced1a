#pragma once
// The bytes of one direction that wait to become frames, with the arrival time of each piece
// they came in and whether the line was silent longer than the gap before it.
//
// Consuming from the front keeps the storage: after warm-up, adding and cutting allocate
// nothing unless a piece is longer than any before.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "traffic/traffic_frame.h"

namespace velmora::traffic {

class PieceBuffer {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  void Append(std::string_view bytes, TimePoint at, Duration gap);
  std::string_view Held() const { return {data_.data() + head_, data_.size() - head_}; }
  bool Empty() const { return head_ == data_.size(); }
  TimePoint LastArrival() const { return lastAt_; }
  // The arrival of the piece that holds the held byte at `offset`.
  TimePoint ArrivalOf(size_t offset) const;
  // The offsets (from the front, above `after`) where a piece begins after a silence.
  size_t NextSilence(size_t after) const;
  void Consume(size_t count);
  void Clear();

 private:
  struct Piece {
    size_t begin;  // in data_
    TimePoint at;
    bool afterSilence;
  };
  std::string data_;
  size_t head_ = 0;
  std::vector<Piece> pieces_;
  size_t firstPiece_ = 0;  // the piece holding data_[head_]
  TimePoint lastAt_{};
  bool heardAny_ = false;
};

}  // namespace velmora::traffic
