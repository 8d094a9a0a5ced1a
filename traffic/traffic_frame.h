#pragma once
// What the line's traffic becomes once a protocol reads it: frames with their times, direction,
// check, role (request or answer), the request an answer belongs to and its verdict, and the
// requests that waited in vain.
//
// Times are the caller's (the moments pieces came off the line or were written); nothing here
// reads a clock. Plain values: no threads, no errors.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::traffic {

using TrafficClock = std::chrono::steady_clock;
using TimePoint = TrafficClock::time_point;
using Duration = std::chrono::nanoseconds;

// Sent: we wrote it; Received: it came in; Unknown: a port that only listens to a bus another
// master drives, where the shape of a frame tells a request from an answer.
enum class Direction : uint8_t { Unknown, Sent, Received };

enum class Protocol : uint8_t { None, ModbusRtu, ModbusAscii };
// "none", "modbus-rtu", "modbus-ascii" (the names settings store); nullopt for any other.
std::optional<Protocol> ProtocolByName(std::string_view name);
std::string_view ProtocolName(Protocol protocol);

// None: the protocol has no check (or none was asked for).
enum class FrameCheck : uint8_t { None, Good, Bad };
enum class FrameRole : uint8_t { Unknown, Request, Answer };

enum class AnswerVerdict : uint8_t {
  None,           // not an answer
  OnTime,         // to its request, within the answer time-out
  Late,           // to a request already given up (after the answer time-out)
  Unasked,        // no request waits for it
  WrongSlave,     // a request waits, addressed to another slave
  WrongFunction,  // a request to this slave waits, for another function
  Mismatch,       // from the right slave for the right function, but its shape does not fit
};

struct TrafficFrame {
  uint64_t number = 0;  // 1 for the first frame since the decoder was made or restarted
  Direction direction = Direction::Unknown;
  TimePoint first{};  // arrival of the piece holding the first byte
  TimePoint last{};   // arrival of the piece holding the last byte
  std::string bytes;  // as on the line
  // The protocol's message without its framing and check (Modbus: address and PDU; for ASCII
  // the hexadecimal pairs decoded); as far as it could be read when the check is bad.
  std::string message;
  FrameCheck check = FrameCheck::None;
  // Which shapes the protocol allows for these bytes (Modbus RTU: request and answer lengths
  // differ for the same function).
  bool fitsRequest = false;
  bool fitsAnswer = false;

  // The protocol's keys for pairing: the slave, the function (without an exception's mark),
  // broadcast, an exception's code (0: none).
  uint32_t address = 0;
  uint16_t function = 0;
  bool broadcast = false;
  uint8_t exception = 0;

  FrameRole role = FrameRole::Unknown;
  bool echo = false;     // our own request heard back, not an answer
  uint64_t request = 0;  // for an answer: the number of the request it belongs to (0: none)
  std::optional<Duration> answerTime;  // from the request's last byte to the answer's first
  AnswerVerdict verdict = AnswerVerdict::None;
};

// A request that got no answer within the time-out, reported at the moment the time-out ran out.
struct NoAnswer {
  uint64_t request = 0;
  uint32_t address = 0;
  Duration timeout{};
  TimePoint at{};
};

// "нет ответа от 17 за 1000 мс"
std::string NoAnswerText(const NoAnswer& missing);

}  // namespace velmora::traffic
