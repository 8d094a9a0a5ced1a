#pragma once
// The fields of one Modbus message (address and PDU, no check): what a request asks and what an
// answer carries, by function. Values stay in the message; `data` says where and how to read
// them. A message too short for its function's fields gives what it has and `complete` false.
//
// Pure; never reads outside the message.

#include <cstdint>
#include <optional>
#include <string_view>

#include "traffic/traffic_frame.h"

namespace velmora::traffic {

struct ModbusFields {
  enum class Data : uint8_t {
    None,
    Registers,   // 16-bit values, high byte first
    Bits,        // coils or inputs, lowest bit of the first byte first
    Coil,        // one coil's value as written by function 5 (FF00 on, 0000 off)
    Bytes,       // anything else, shown as hexadecimal
    DeviceId,    // function 43/14's objects: id, length, value
  };

  uint8_t address = 0;
  uint8_t function = 0;  // without the exception's mark
  bool isException = false;
  uint8_t exceptionCode = 0;
  std::optional<uint16_t> subFunction;  // 8
  std::optional<uint8_t> meiType;       // 43
  std::optional<uint8_t> readCode;      // 43/14
  std::optional<uint8_t> objectId;      // 43/14 request: the first object asked for
  std::optional<uint8_t> objectCount;   // 43/14 answer
  std::optional<uint16_t> start;
  std::optional<uint16_t> quantity;
  std::optional<uint16_t> writeStart;     // 23
  std::optional<uint16_t> writeQuantity;  // 23
  std::optional<uint16_t> byteCount;
  Data data = Data::None;
  std::string_view dataBytes;  // inside the message
  bool complete = true;
};

ModbusFields ReadModbusFields(std::string_view message, FrameRole role);

}  // namespace velmora::traffic
