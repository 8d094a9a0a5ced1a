// Frames cut by silence alone (raw_decoder.h).
#include "traffic/raw_decoder.h"

#include <algorithm>

namespace velmora::traffic {

// Cuts first at the earliest silence within 1024 bytes, otherwise at exactly 1024 bytes; shorter
// bytes wait unless `final` gives them all out.
Cut RawDecoder::Decide(const PieceBuffer& buffer, Direction, bool final) const {
  size_t n = buffer.Held().size();
  size_t silence = buffer.NextSilence(0);
  if (silence != PieceBuffer::kNone && silence <= kLongestFrame) return Cut{silence, FrameCheck::None};
  if (n >= kLongestFrame) return Cut{kLongestFrame, FrameCheck::None};
  return final ? Cut{n, FrameCheck::None} : Cut::Wait();
}

}  // namespace velmora::traffic
