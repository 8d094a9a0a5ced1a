// The protocols by name, and the decoder for each (protocol_decoder.h, traffic_frame.h).
#include "traffic/protocol_decoder.h"

#include <chrono>

#include "traffic/modbus_decoder.h"
#include "traffic/raw_decoder.h"

namespace velmora::traffic {

// Matching is exact and case-sensitive; any other name gives nullopt.
std::optional<Protocol> ProtocolByName(std::string_view name) {
  if (name == "none") return Protocol::None;
  if (name == "modbus-rtu") return Protocol::ModbusRtu;
  if (name == "modbus-ascii") return Protocol::ModbusAscii;
  return std::nullopt;
}

// Protocol::None, and any value outside the enum, falls through to "none".
std::string_view ProtocolName(Protocol protocol) {
  switch (protocol) {
    case Protocol::ModbusRtu: return "modbus-rtu";
    case Protocol::ModbusAscii: return "modbus-ascii";
    case Protocol::None: break;
  }
  return "none";
}

std::string NoAnswerText(const NoAnswer& missing) {
  // The time-out is truncated to whole milliseconds, so 1750 µs shows as 1 мс.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(missing.timeout).count();
  return "нет ответа от " + std::to_string(missing.address) + " за " + std::to_string(ms) + " мс";
}

// Protocol::None, and any value not handled here, gets the RawDecoder, which pairs nothing.
std::unique_ptr<ProtocolDecoder> MakeProtocolDecoder(Protocol protocol, const FramingTimes& times) {
  switch (protocol) {
    case Protocol::ModbusRtu: return std::make_unique<ModbusRtuDecoder>(times);
    case Protocol::ModbusAscii: return std::make_unique<ModbusAsciiDecoder>(times);
    case Protocol::None: break;
  }
  return std::make_unique<RawDecoder>(times);
}

}  // namespace velmora::traffic
