#pragma once
// The line under a Modbus frame, in Russian: the slave (0: broadcast), the function with its
// code and name (8 with its sub-function, 43/14), the start, the quantity, the byte count, the
// values as the operator chooses to read them, an exception's code and name, the check's
// verdict, and for an answer its time or what is wrong with it:
//
//   ведомый 17; функция 03 (чтение регистров хранения); байтов 6; значения 555, 0, 100;
//   CRC верна; ответ через 12,3 мс
//
// Registers are read as unsigned, signed or hexadecimal 16-bit values, or as 32-bit integers or
// floats across two registers in the byte order named by where A (the highest byte) to D stand
// on the line; coils and inputs as bits, as many as the request asked for where it is known.
// Texts are UTF-8; bytes of a device's identification outside printable ASCII show as \xNN.
// Pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "traffic/traffic_frame.h"

namespace velmora::traffic {

enum class ValueFormat : uint8_t { Unsigned, Signed, Hex, Int32, UInt32, Float32 };
enum class WordOrder : uint8_t { ABCD, CDAB, BADC, DCBA };

struct ValueOptions {
  ValueFormat format = ValueFormat::Unsigned;
  WordOrder order = WordOrder::ABCD;
};

// "unsigned", "signed", "hex", "int32", "uint32", "float32"; "ABCD", "CDAB", "BADC", "DCBA".
std::optional<ValueFormat> ValueFormatByName(std::string_view name);
std::string_view ValueFormatName(ValueFormat format);
std::optional<WordOrder> WordOrderByName(std::string_view name);
std::string_view WordOrderName(WordOrder order);

// "чтение регистров хранения"; empty for a function without a name here.
std::string_view ModbusFunctionName(uint8_t function);
// "недопустимый адрес данных"; empty for a code without a name here.
std::string_view ModbusExceptionName(uint8_t code);
// "исключение 02: недопустимый адрес данных"
std::string ModbusExceptionText(uint8_t code);

// Registers (two bytes each, high byte first) as `options` say, separated by ", "; a register
// left over after the last pair of a 32-bit format shows as unsigned 16-bit.
std::string ModbusRegistersText(std::string_view data, const ValueOptions& options);
// Bits, lowest of the first byte first, separated by spaces; `count` of them (all when none).
std::string ModbusBitsText(std::string_view data, std::optional<unsigned> count);
// "12,3 мс"
std::string MillisecondsText(Duration time);

// The whole line. `request`: the request an answer belongs to, where the caller still has it
// (it tells how many coils an answer carries, and whom a wrong answer should have come from).
std::string ModbusFrameText(const TrafficFrame& frame, Protocol protocol, const ValueOptions& options,
                            const TrafficFrame* request = nullptr);

}  // namespace velmora::traffic
