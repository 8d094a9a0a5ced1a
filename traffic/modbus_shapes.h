#pragma once
// How long a Modbus message is, read from its first bytes: the address, the function and, where
// the function has one, its byte count. A request and an answer of the same function have
// different shapes (a read asks with a start and a quantity, is answered with a byte count and
// the data), so each is asked for separately. Lengths count the address and the PDU, without
// the check (CRC or LRC) and framing.
//
// Also the checks: CRC-16/Modbus (sent low byte first) and the LRC of the ASCII form.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora::traffic {

struct ModbusShape {
  enum Kind : uint8_t {
    Known,     // `length` bytes
    NeedMore,  // the bytes so far do not yet tell
    Unknown,   // no shape of this kind for this function
  };
  Kind kind = Unknown;
  size_t length = 0;
};

// The longest message: 256 bytes on the line in RTU less the CRC.
inline constexpr size_t kModbusLongestMessage = 254;

ModbusShape ModbusRequestShape(const uint8_t* message, size_t available);
ModbusShape ModbusAnswerShape(const uint8_t* message, size_t available);

uint16_t ModbusCrc(const uint8_t* bytes, size_t count);
// The CRC carried on over more bytes.
uint16_t ModbusCrcContinue(uint16_t crc, const uint8_t* bytes, size_t count);
// Whether the `count` bytes end in the CRC of those before it, low byte first.
bool ModbusCrcEnds(const uint8_t* bytes, size_t count);
uint8_t ModbusLrc(const uint8_t* bytes, size_t count);

inline const uint8_t* Bytes(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

}  // namespace velmora::traffic
