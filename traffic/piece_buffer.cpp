// The bytes of one direction that wait to become frames (piece_buffer.h).
#include "traffic/piece_buffer.h"

namespace velmora::traffic {

void PieceBuffer::Append(std::string_view bytes, TimePoint at, Duration gap) {
  if (bytes.empty()) return;
  bool afterSilence = heardAny_ && at - lastAt_ > gap;
  if (Empty()) {
    data_.clear();
    head_ = 0;
    pieces_.clear();
    firstPiece_ = 0;
  } else if (head_ >= 4096 && head_ * 2 >= data_.size()) {
    // Move what is held to the front now and then, so that a line that never leaves the buffer
    // empty does not grow it.
    data_.erase(0, head_);
    pieces_.erase(pieces_.begin(), pieces_.begin() + static_cast<std::ptrdiff_t>(firstPiece_));
    for (Piece& piece : pieces_) piece.begin = piece.begin > head_ ? piece.begin - head_ : 0;
    head_ = 0;
    firstPiece_ = 0;
  }
  pieces_.push_back(Piece{data_.size(), at, afterSilence});
  data_.append(bytes);
  lastAt_ = at;
  heardAny_ = true;
}

TimePoint PieceBuffer::ArrivalOf(size_t offset) const {
  size_t position = head_ + offset;
  size_t i = firstPiece_;
  while (i + 1 < pieces_.size() && pieces_[i + 1].begin <= position) ++i;
  return i < pieces_.size() ? pieces_[i].at : lastAt_;
}

size_t PieceBuffer::NextSilence(size_t after) const {
  for (size_t i = firstPiece_ + 1; i < pieces_.size(); ++i) {
    size_t offset = pieces_[i].begin - head_;
    if (offset > after && pieces_[i].afterSilence) return offset;
  }
  return kNone;
}

void PieceBuffer::Consume(size_t count) {
  head_ += count;
  if (head_ > data_.size()) head_ = data_.size();
  while (firstPiece_ + 1 < pieces_.size() && pieces_[firstPiece_ + 1].begin <= head_) ++firstPiece_;
}

void PieceBuffer::Clear() {
  data_.clear();
  head_ = 0;
  pieces_.clear();
  firstPiece_ = 0;
  heardAny_ = false;
}

}  // namespace velmora::traffic
