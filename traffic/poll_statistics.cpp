// A poll's figures per slave (poll_statistics.h).
#include "traffic/poll_statistics.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace velmora::traffic {
namespace {

constexpr uint64_t kExact = 128;      // below this many microseconds, one bucket each
constexpr unsigned kSubBuckets = 64;  // per power of two above
constexpr unsigned kTopPower = 36;    // about 19 hours; longer times count as that
// 128 exact buckets plus 64 for each power from 7 to 35 gives 128 + 29 * 64 = 1984 buckets.
constexpr size_t kBuckets = kExact + (kTopPower - 7) * kSubBuckets;

size_t BucketOf(uint64_t us) {
  if (us < kExact) return us;
  // Clamping to 2^36 - 1 keeps the highest index at 1983, inside the histogram.
  us = std::min<uint64_t>(us, (uint64_t{1} << kTopPower) - 1);
  unsigned power = static_cast<unsigned>(std::bit_width(us)) - 1;  // 7 and above
  // The six bits below the top bit pick the sub-bucket: 1000 µs has power 9, and (1000 >> 3) & 63
  // = 61, so it lands in bucket 128 + 2 * 64 + 61 = 317.
  uint64_t sub = (us >> (power - 6)) & (kSubBuckets - 1);
  return kExact + (power - 7) * kSubBuckets + sub;
}

// The middle of the bucket's range.
uint64_t MiddleOf(size_t bucket) {
  if (bucket < kExact) return bucket;
  unsigned power = 7 + static_cast<unsigned>((bucket - kExact) / kSubBuckets);
  uint64_t sub = (bucket - kExact) % kSubBuckets;
  uint64_t width = uint64_t{1} << (power - 6);
  // Bucket 317 has power 9 and sub 61, so it covers 1000 to 1007 µs and returns 1000 + 4 = 1004.
  return ((kSubBuckets + sub) << (power - 6)) + width / 2;
}

Duration Microseconds(uint64_t us) { return std::chrono::microseconds(us); }

}  // namespace

void AnswerTimes::Add(Duration time) {
  // A negative time counts as 0 µs.
  auto us = static_cast<uint64_t>(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::microseconds>(time).count()));
  // The histogram is allocated at the first answer, so a slave without answers holds none.
  if (buckets_.empty()) buckets_.assign(kBuckets, 0);
  if (keptUs_.size() < kKeptOneByOne) keptUs_.push_back(us);
  ++buckets_[BucketOf(us)];
  leastUs_ = count_ == 0 ? us : std::min(leastUs_, us);
  worstUs_ = count_ == 0 ? us : std::max(worstUs_, us);
  ++count_;
}

std::optional<Duration> AnswerTimes::Quantile(double share) const {
  if (count_ == 0) return std::nullopt;
  // With share 0.95 and 20 answers the rank is ceil(19) = 19, the 19th smallest; the clamp turns
  // share 0 into rank 1.
  auto rank = static_cast<uint64_t>(std::ceil(share * static_cast<double>(count_)));
  rank = std::clamp<uint64_t>(rank, 1, count_);
  // While every time is still kept, the exact value comes from nth_element on a copy, which keeps
  // the method const.
  if (keptUs_.size() == count_) {
    std::vector<uint64_t> sorted = keptUs_;
    auto nth = sorted.begin() + static_cast<std::ptrdiff_t>(rank - 1);
    std::nth_element(sorted.begin(), nth, sorted.end());
    return Microseconds(*nth);
  }
  uint64_t seen = 0;
  for (size_t bucket = 0; bucket < buckets_.size(); ++bucket) {
    seen += buckets_[bucket];
    // The estimate is clamped to the least and worst seen, so a bucket's middle never falls
    // outside the times actually observed.
    if (seen >= rank) return Microseconds(std::clamp(MiddleOf(bucket), leastUs_, worstUs_));
  }
  return Microseconds(worstUs_);
}

std::optional<Duration> AnswerTimes::Least() const {
  if (count_ == 0) return std::nullopt;
  return Microseconds(leastUs_);
}

std::optional<Duration> AnswerTimes::Worst() const {
  if (count_ == 0) return std::nullopt;
  return Microseconds(worstUs_);
}

const SlaveStatistics* PollStatistics::Find(uint32_t address) const {
  auto it = slaves_.find(address);
  return it == slaves_.end() ? nullptr : &it->second;
}

std::vector<uint32_t> PollStatistics::Slaves() const {
  std::vector<uint32_t> addresses;
  addresses.reserve(slaves_.size());
  // A std::map iterates its keys in ascending order, which gives Slaves its order.
  for (const auto& [address, statistics] : slaves_) addresses.push_back(address);
  return addresses;
}

}  // namespace velmora::traffic
