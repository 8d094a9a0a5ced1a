#pragma once
// A poll's figures per slave: requests, answers, exceptions by code, requests left without an
// answer, frames with a bad check, echoes of our own requests, late answers, answers nobody
// expected, and the answer times (least, median, 95th percentile, worst).
//
// Answer times are kept one by one for the first 4096 answers (quantiles exact to the
// microsecond), and counted in a histogram of microseconds all along, exact below 128 µs and
// within 1/64 of the value above, which answers once there are more: a poll running for days
// keeps a fixed amount of memory per slave. Least and worst are always exact. Plain values, no
// threads.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "traffic/traffic_frame.h"

namespace velmora::traffic {

class AnswerTimes {
 public:
  static constexpr size_t kKeptOneByOne = 4096;

  void Add(Duration time);
  uint64_t Count() const { return count_; }
  // Nearest rank: the time at or below which `share` (0..1] of the answers came; none before
  // the first answer.
  std::optional<Duration> Quantile(double share) const;
  std::optional<Duration> Least() const;
  std::optional<Duration> Worst() const;

 private:
  std::vector<uint64_t> keptUs_;   // the first answers' times
  std::vector<uint32_t> buckets_;  // made at the first answer
  uint64_t count_ = 0;
  uint64_t leastUs_ = 0;
  uint64_t worstUs_ = 0;
};

struct SlaveStatistics {
  uint64_t requests = 0;
  uint64_t answers = 0;  // answers in time or late, exceptions not among them
  std::map<uint8_t, uint64_t> exceptions;  // by code
  uint64_t noAnswer = 0;
  uint64_t badCheck = 0;
  uint64_t echoes = 0;
  uint64_t late = 0;        // answers (and exceptions) after the time-out; counted above as well
  uint64_t unexpected = 0;  // answers to nobody, from the wrong slave or function, or misshapen
  AnswerTimes answerTimes;  // answers and exceptions, late ones included
};

class PollStatistics {
 public:
  SlaveStatistics& Of(uint32_t address) { return slaves_[address]; }
  // None for a slave never seen since the last reset.
  const SlaveStatistics* Find(uint32_t address) const;
  std::vector<uint32_t> Slaves() const;  // in ascending order
  void Reset() { slaves_.clear(); }

 private:
  std::map<uint32_t, SlaveStatistics> slaves_;
};

}  // namespace velmora::traffic
