// Lengths of Modbus messages by function, and the checks (modbus_shapes.h).
#include "traffic/modbus_shapes.h"

#include <array>

namespace velmora::traffic {
namespace {

// Builds a table of the reflected CRC step with polynomial 0xA001 at compile time. Each entry is
// eight shift steps applied to one byte value, so the CRC loop can handle a whole byte with one
// lookup.
constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    table[i] = crc;
  }
  return table;
}
constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

ModbusShape Known(size_t length) { return {ModbusShape::Known, length}; }
ModbusShape NeedMore() { return {ModbusShape::NeedMore, 0}; }
ModbusShape Unknown() { return {ModbusShape::Unknown, 0}; }

// Address, function, a byte count at `at`, and that many bytes after it.
ModbusShape Counted(const uint8_t* m, size_t n, size_t at) {
  // The count byte is not there yet. For a request with function 16, n = 7 and m[6] = 4 give
  // Known(6 + 1 + 4) = 11.
  if (n <= at) return NeedMore();
  return Known(at + 1 + m[at]);
}

}  // namespace

// At least two bytes are needed, because the function is at offset 1. For function 43, only MEI
// type 14 has a known request length.
ModbusShape ModbusRequestShape(const uint8_t* m, size_t n) {
  if (n < 2) return NeedMore();
  switch (m[1]) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 8:
      return Known(6);
    case 7: case 11: case 12: case 17:
      return Known(2);
    case 15: case 16:
      return Counted(m, n, 6);
    case 20: case 21:
      return Counted(m, n, 2);
    case 22:
      return Known(8);
    case 23:
      return Counted(m, n, 10);
    case 24:
      return Known(4);
    case 43:
      if (n < 3) return NeedMore();
      return m[2] == 14 ? Known(5) : Unknown();
    default:
      return Unknown();
  }
}

ModbusShape ModbusAnswerShape(const uint8_t* m, size_t n) {
  if (n < 2) return NeedMore();
  // Any answer with the exception bit set is address, function and code: 3 bytes, whatever the
  // function.
  if (m[1] & 0x80) return Known(3);
  switch (m[1]) {
    case 1: case 2: case 3: case 4: case 12: case 17: case 20: case 21: case 23:
      return Counted(m, n, 2);
    case 5: case 6: case 8: case 11: case 15: case 16:
      return Known(6);
    case 7:
      return Known(3);
    case 22:
      return Known(8);
    case 24:
      if (n < 4) return NeedMore();
      // Function 24 carries a big-endian byte count at offsets 2 and 3, so bytes 00 06 there give
      // 4 + 6 = 10.
      return Known(4 + ((size_t{m[2]} << 8) | m[3]));
    case 43: {
      // MEI type, read code, conformity, more follows, next object, object count, then each
      // object as its id, its length and its value.
      if (n < 3) return NeedMore();
      if (m[2] != 14) return Unknown();
      if (n < 8) return NeedMore();
      // Walks the objects from offset 8, each taking 2 bytes plus the length at position + 1. It
      // stops once the length passes the longest message, so a bad count cannot make the walk run
      // on past it, and the length it returns is too long to be taken as a frame.
      size_t position = 8;
      for (unsigned object = 0; object < m[7]; ++object) {
        if (n < position + 2) return NeedMore();
        position += 2 + m[position + 1];
        if (position > kModbusLongestMessage) return Known(position);
      }
      return Known(position);
    }
    default:
      return Unknown();
  }
}

uint16_t ModbusCrc(const uint8_t* bytes, size_t count) { return ModbusCrcContinue(0xFFFF, bytes, count); }

// Because the running value can be carried from call to call, a CRC can be extended one byte at a
// time.
uint16_t ModbusCrcContinue(uint16_t crc, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ bytes[i]) & 0xFF]);
  return crc;
}

bool ModbusCrcEnds(const uint8_t* bytes, size_t count) {
  // At least one byte must come before the two CRC bytes.
  if (count < 3) return false;
  uint16_t crc = ModbusCrc(bytes, count - 2);
  return bytes[count - 2] == (crc & 0xFF) && bytes[count - 1] == (crc >> 8);
}

// Gives the two's complement of the byte sum, so the message and its LRC together sum to 0 modulo
// 256. For 11 03 the sum is 0x14 and the LRC is 0xEC.
uint8_t ModbusLrc(const uint8_t* bytes, size_t count) {
  uint8_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return static_cast<uint8_t>(-sum);
}

}  // namespace velmora::traffic
