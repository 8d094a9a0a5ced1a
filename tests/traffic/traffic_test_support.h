#pragma once
// What the traffic tests share: frames built from hexadecimal with their check, a sink that
// keeps what the decoder gives out, and a manual time line.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "traffic/modbus_shapes.h"
#include "traffic/traffic_decoder.h"

namespace velmora::traffic::test {

using namespace std::chrono_literals;

// "11 03 00 6B" -> bytes
inline std::string Hex(std::string_view text) {
  std::string bytes;
  int high = -1;
  for (char c : text) {
    int value = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (value < 0) continue;
    if (high < 0) {
      high = value;
    } else {
      bytes.push_back(static_cast<char>((high << 4) | value));
      high = -1;
    }
  }
  return bytes;
}

// An RTU frame: the message and its CRC, low byte first.
inline std::string Rtu(std::string_view hexMessage) {
  std::string frame = Hex(hexMessage);
  uint16_t crc = ModbusCrc(Bytes(frame), frame.size());
  frame.push_back(static_cast<char>(crc & 0xFF));
  frame.push_back(static_cast<char>(crc >> 8));
  return frame;
}

// An ASCII frame: ':', the message and its LRC in hexadecimal, CR LF.
inline std::string Ascii(std::string_view hexMessage) {
  std::string message = Hex(hexMessage);
  message.push_back(static_cast<char>(ModbusLrc(Bytes(message), message.size())));
  static const char kDigits[] = "0123456789ABCDEF";
  std::string frame = ":";
  for (char c : message) {
    frame.push_back(kDigits[(static_cast<uint8_t>(c) >> 4) & 0xF]);
    frame.push_back(kDigits[static_cast<uint8_t>(c) & 0xF]);
  }
  return frame + "\r\n";
}

struct Collected : TrafficSink {
  struct Event {
    bool noAnswer = false;
    TrafficFrame frame;
    NoAnswer missing;
  };
  void OnFrame(const TrafficFrame& frame) override {
    frames.push_back(frame);
    events.push_back(Event{false, frame, {}});
  }
  void OnNoAnswer(const NoAnswer& m) override {
    missing.push_back(m);
    events.push_back(Event{true, {}, m});
  }
  std::vector<std::string> Bytes() const {
    std::vector<std::string> all;
    for (const TrafficFrame& frame : frames) all.push_back(frame.bytes);
    return all;
  }
  std::vector<TrafficFrame> frames;
  std::vector<NoAnswer> missing;
  std::vector<Event> events;
};

inline TimePoint At(std::chrono::microseconds since) { return TimePoint{} + 1h + since; }

}  // namespace velmora::traffic::test
