// The Russian line under a Modbus frame (modbus_text.h).
#include "traffic/modbus_text.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdio>

#include "traffic/modbus_fields.h"

namespace velmora::traffic {
namespace {

// The index in each array is the enum value: the by-name lookups cast the index, and the name
// lookups index by the enum. The order must therefore follow ValueFormat and WordOrder.
constexpr std::array<std::string_view, 6> kFormatNames = {"unsigned", "signed", "hex", "int32", "uint32", "float32"};
constexpr std::array<std::string_view, 4> kOrderNames = {"ABCD", "CDAB", "BADC", "DCBA"};

// Written out by hand: a line is told for every frame, and printf costs more than the rest.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Pads values under 100 to two digits, so 3 gives "03". Larger values, such as a 16-bit
// subfunction, are written in full.
std::string TwoDigits(unsigned value) {
  if (value >= 100) return std::to_string(value);
  return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// Gives four uppercase digits of the low 16 bits, so 0xFF00 gives "FF00".
std::string HexWord(unsigned value) {
  return {kHexDigits[(value >> 12) & 0xF], kHexDigits[(value >> 8) & 0xF], kHexDigits[(value >> 4) & 0xF],
          kHexDigits[value & 0xF]};
}

// Writes uppercase pairs separated by single spaces, so bytes 11 03 give "11 03". Empty input
// gives an empty string.
std::string HexBytes(std::string_view data) {
  std::string text;
  text.reserve(data.size() * 3);
  for (char c : data) {
    if (!text.empty()) text += ' ';
    text += kHexDigits[(static_cast<uint8_t>(c) >> 4) & 0xF];
    text += kHexDigits[static_cast<uint8_t>(c) & 0xF];
  }
  return text;
}

// An unlisted subfunction gets an empty name, so Named then adds nothing.
std::string_view DiagnosticName(unsigned sub) {
  switch (sub) {
    case 0: return "возврат данных запроса";
    case 1: return "перезапуск связи";
    case 2: return "чтение регистра диагностики";
    case 3: return "смена разделителя ASCII";
    case 4: return "режим только прослушивания";
    case 10: return "сброс счётчиков и регистра диагностики";
    case 11: return "счётчик сообщений на шине";
    case 12: return "счётчик ошибок связи на шине";
    case 13: return "счётчик исключений на шине";
    case 14: return "счётчик сообщений ведомому";
    case 15: return "счётчик сообщений без ответа";
    case 16: return "счётчик отрицательных подтверждений";
    case 17: return "счётчик занятости ведомого";
    case 18: return "счётчик переполнений на шине";
    case 20: return "сброс счётчика переполнений";
    default: return {};
  }
}

// Adds " (name)" only when there is a name.
std::string Named(std::string text, std::string_view name) {
  if (!name.empty()) {
    text += " (";
    text += name;
    text += ')';
  }
  return text;
}

// Register `index` is the big-endian pair at 2*index. The caller must supply at least 2*index+2
// bytes.
uint16_t Register(std::string_view data, size_t index) {
  return static_cast<uint16_t>((static_cast<uint8_t>(data[2 * index]) << 8) | static_cast<uint8_t>(data[2 * index + 1]));
}

std::string DecimalComma(std::string text) {
  for (char& c : text) {
    if (c == '.') c = ',';
  }
  return text;
}

// to_chars gives the shortest text that reads back to the same float, and the decimal point then
// becomes a comma, so 1.5f gives "1,5".
std::string FloatText(float value) {
  char text[32];
  auto result = std::to_chars(text, text + sizeof text, value);
  return DecimalComma(std::string(text, result.ptr));
}

// Two registers' four bytes, as they came, put together in `order`.
uint32_t Join(std::string_view data, size_t at, WordOrder order) {
  // Each letter of the order name says which byte of the big-endian result the incoming byte
  // becomes. With CDAB, bytes 11 22 33 44 fill C, D, A, B and give 0x33441122.
  std::string_view name = kOrderNames[static_cast<size_t>(order)];
  uint8_t value[4];
  for (size_t i = 0; i < 4; ++i) value[name[i] - 'A'] = static_cast<uint8_t>(data[at + i]);
  return (uint32_t{value[0]} << 24) | (uint32_t{value[1]} << 16) | (uint32_t{value[2]} << 8) | value[3];
}

// Bytes from 0x20 up to 0x7E are kept as they are, and every other byte becomes \xNN.
std::string Printable(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    auto byte = static_cast<uint8_t>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    }
  }
  return text;
}

// Objects are id, length and value. The loop stops after `count` objects or when fewer than two
// bytes remain, and substr shortens a value that runs past the end.
std::string DeviceObjectsText(std::string_view data, unsigned count) {
  std::string text;
  size_t at = 0;
  for (unsigned i = 0; i < count && at + 2 <= data.size(); ++i) {
    auto id = static_cast<uint8_t>(data[at]);
    size_t length = static_cast<uint8_t>(data[at + 1]);
    std::string_view value = data.substr(at + 2, length);
    if (!text.empty()) text += "; ";
    text += "объект " + TwoDigits(id) + ": «" + Printable(value) + "»";
    at += 2 + length;
  }
  return text;
}

// Fewer than two bytes gives empty text. Only FF00 and 0000 are named; any other value is shown in
// hexadecimal.
std::string CoilText(std::string_view data) {
  if (data.size() < 2) return {};
  uint16_t value = Register(data, 0);
  if (value == 0xFF00) return "значение вкл (FF00)";
  if (value == 0x0000) return "значение выкл (0000)";
  return "недопустимое значение " + HexWord(value);
}

// The parts of a line, separated by "; " as they are added.
struct Parts {
  // Adds "; " only between parts, never before the first.
  void push_back(std::string_view part) {
    if (!text.empty()) text += "; ";
    text += part;
  }
  std::string text;
};

// Gives empty text for None, so the frame's line gets no verdict part. `request` may be null; then
// the expected address or function is left out.
std::string VerdictText(const TrafficFrame& frame, const TrafficFrame* request) {
  switch (frame.verdict) {
    case AnswerVerdict::None:
      return {};
    case AnswerVerdict::OnTime:
      return frame.answerTime ? "ответ через " + MillisecondsText(*frame.answerTime) : std::string("ответ");
    case AnswerVerdict::Late:
      return "поздний ответ: через " + MillisecondsText(frame.answerTime.value_or(Duration::zero()));
    case AnswerVerdict::Unasked:
      return "ответ без запроса";
    case AnswerVerdict::WrongSlave:
      return request ? "ответ не от того ведомого: ждали " + std::to_string(request->address)
                     : std::string("ответ не от того ведомого");
    case AnswerVerdict::WrongFunction:
      return request ? "ответ на другую функцию: ждали " + TwoDigits(request->function)
                     : std::string("ответ на другую функцию");
    case AnswerVerdict::Mismatch:
      return "ответ не соответствует запросу";
  }
  return {};
}

}  // namespace

// A linear search over the names. An unknown name gives nullopt.
std::optional<ValueFormat> ValueFormatByName(std::string_view name) {
  for (size_t i = 0; i < kFormatNames.size(); ++i) {
    if (kFormatNames[i] == name) return static_cast<ValueFormat>(i);
  }
  return std::nullopt;
}

std::string_view ValueFormatName(ValueFormat format) { return kFormatNames[static_cast<size_t>(format)]; }

std::optional<WordOrder> WordOrderByName(std::string_view name) {
  for (size_t i = 0; i < kOrderNames.size(); ++i) {
    if (kOrderNames[i] == name) return static_cast<WordOrder>(i);
  }
  return std::nullopt;
}

std::string_view WordOrderName(WordOrder order) { return kOrderNames[static_cast<size_t>(order)]; }

// An unlisted function gives an empty name, which Named leaves out.
std::string_view ModbusFunctionName(uint8_t function) {
  switch (function) {
    case 1: return "чтение дискретных выходов";
    case 2: return "чтение дискретных входов";
    case 3: return "чтение регистров хранения";
    case 4: return "чтение входных регистров";
    case 5: return "запись одного дискретного выхода";
    case 6: return "запись одного регистра";
    case 7: return "чтение состояния исключения";
    case 8: return "диагностика";
    case 15: return "запись нескольких дискретных выходов";
    case 16: return "запись нескольких регистров";
    case 17: return "чтение идентификатора ведомого";
    case 23: return "чтение и запись нескольких регистров";
    case 43: return "чтение идентификации устройства";
    default: return {};
  }
}

std::string_view ModbusExceptionName(uint8_t code) {
  switch (code) {
    case 1: return "недопустимая функция";
    case 2: return "недопустимый адрес данных";
    case 3: return "недопустимое значение данных";
    case 4: return "отказ ведомого устройства";
    case 5: return "подтверждение: запрос выполняется";
    case 6: return "ведомое устройство занято";
    case 8: return "ошибка чётности памяти";
    case 10: return "шлюз: путь недоступен";
    case 11: return "шлюз: целевое устройство не ответило";
    default: return {};
  }
}

// The code is always shown, and the name is added after a colon only for listed codes: code 2
// gives "исключение 02: " followed by its name.
std::string ModbusExceptionText(uint8_t code) {
  std::string text = "исключение " + TwoDigits(code);
  std::string_view name = ModbusExceptionName(code);
  if (!name.empty()) {
    text += ": ";
    text += name;
  }
  return text;
}

// Any odd trailing byte is dropped by size / 2. Wide formats join registers two at a time; an odd
// last register falls through to the 16-bit loop, where a wide format takes the default and is
// shown unsigned. For example, three registers as float32 give one float and then one unsigned
// value.
std::string ModbusRegistersText(std::string_view data, const ValueOptions& options) {
  std::string text;
  size_t registers = data.size() / 2;
  bool wide = options.format == ValueFormat::Int32 || options.format == ValueFormat::UInt32 ||
              options.format == ValueFormat::Float32;
  size_t i = 0;
  auto separate = [&text] {
    if (!text.empty()) text += ", ";
  };
  if (wide) {
    for (; i + 1 < registers; i += 2) {
      separate();
      uint32_t value = Join(data, 2 * i, options.order);
      if (options.format == ValueFormat::Int32) {
        text += std::to_string(static_cast<int32_t>(value));
      } else if (options.format == ValueFormat::UInt32) {
        text += std::to_string(value);
      } else {
        text += FloatText(std::bit_cast<float>(value));
      }
    }
  }
  for (; i < registers; ++i) {
    separate();
    uint16_t value = Register(data, i);
    switch (options.format) {
      case ValueFormat::Signed: text += std::to_string(static_cast<int16_t>(value)); break;
      case ValueFormat::Hex: text += HexWord(value); break;
      default: text += std::to_string(value); break;
    }
  }
  return text;
}

// Bits go lowest first within each byte. `count` drops the padding bits of the last byte: byte
// 0x05 with count 3 gives "1 0 1".
std::string ModbusBitsText(std::string_view data, std::optional<unsigned> count) {
  size_t bits = data.size() * 8;
  if (count && *count < bits) bits = *count;
  std::string text;
  text.reserve(bits * 2);
  for (size_t i = 0; i < bits; ++i) {
    if (i > 0) text += ' ';
    text += (static_cast<uint8_t>(data[i / 8]) >> (i % 8)) & 1 ? '1' : '0';
  }
  return text;
}

// Rounds to the nearest tenth of a millisecond and clamps negative times to 0. For example, 1234
// µs gives (1234 + 50) / 100 = 12 tenths, shown as "1,2 мс".
std::string MillisecondsText(Duration time) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(time).count();
  if (us < 0) us = 0;
  int64_t tenths = (us + 50) / 100;  // to the nearest tenth of a millisecond
  return std::to_string(tenths / 10) + ',' + static_cast<char>('0' + tenths % 10) + " мс";
}

// The slave and function are shown for any message of at least two bytes, even with a bad check.
// The fields after them are shown only when the check is good. The check, the echo mark and the
// verdict always come last.
std::string ModbusFrameText(const TrafficFrame& frame, Protocol protocol, const ValueOptions& options,
                            const TrafficFrame* request) {
  std::string_view checkName = protocol == Protocol::ModbusAscii ? "LRC" : "CRC";
  std::string checkText = std::string(checkName) + (frame.check == FrameCheck::Good ? " верна" : " неверна");
  Parts parts;
  parts.text.reserve(192);
  const std::string& m = frame.message;
  ModbusFields fields = ReadModbusFields(m, frame.role);
  if (m.size() >= 2) {
    parts.push_back(frame.broadcast ? "ведомый 0 (широковещательный)" : "ведомый " + std::to_string(fields.address));
    // A function 43 message with its MEI type shows it as 43/NN; only type 14 gets the function's
    // name.
    if (fields.function == 43 && fields.meiType) {
      std::string code = "функция 43/" + TwoDigits(*fields.meiType);
      parts.push_back(*fields.meiType == 14 ? Named(code, ModbusFunctionName(43)) : code);
    } else {
      parts.push_back(Named("функция " + TwoDigits(fields.function), ModbusFunctionName(fields.function)));
    }
  }
  bool readable = frame.check == FrameCheck::Good && m.size() >= 2;
  if (readable && fields.isException) {
    parts.push_back(ModbusExceptionText(fields.exceptionCode));
  } else if (readable) {
    if (fields.subFunction) {
      parts.push_back(Named("подфункция " + TwoDigits(*fields.subFunction), DiagnosticName(*fields.subFunction)));
    }
    if (fields.readCode) parts.push_back("код чтения " + std::to_string(*fields.readCode));
    if (fields.objectId) parts.push_back("объект " + TwoDigits(*fields.objectId));
    if (fields.objectCount) parts.push_back("объектов " + std::to_string(*fields.objectCount));
    // Functions 5 and 6 address one item, so their start is called an address, and their value
    // takes the singular form.
    bool single = fields.function == 5 || fields.function == 6;
    if (fields.start) {
      std::string start = (single ? "адрес " : "начальный адрес ") + std::to_string(*fields.start);
      // Only function 23 has a write start, so its first start is labelled as the read part.
      parts.push_back(fields.writeStart ? "чтение: " + start : start);
    }
    if (fields.quantity) parts.push_back("количество " + std::to_string(*fields.quantity));
    if (fields.writeStart) parts.push_back("запись: начальный адрес " + std::to_string(*fields.writeStart));
    if (fields.writeQuantity) parts.push_back("количество " + std::to_string(*fields.writeQuantity));
    if (fields.byteCount) parts.push_back("байтов " + std::to_string(*fields.byteCount));
    std::string_view data = fields.dataBytes;
    switch (fields.data) {
      case ModbusFields::Data::None:
        break;
      case ModbusFields::Data::Registers:
        if (!data.empty()) parts.push_back((single ? "значение " : "значения ") + ModbusRegistersText(data, options));
        break;
      case ModbusFields::Data::Bits: {
        std::optional<unsigned> count;
        // A 1/2 answer carries no quantity, so the request's quantity trims the padding bits of
        // the last byte. Without a request, every bit of the data is shown.
        if (fields.quantity) {
          count = *fields.quantity;
        } else if (request) {
          ModbusFields asked = ReadModbusFields(request->message, FrameRole::Request);
          if (asked.quantity) count = *asked.quantity;
        }
        if (!data.empty()) parts.push_back("биты " + ModbusBitsText(data, count));
        break;
      }
      case ModbusFields::Data::Coil:
        if (!data.empty()) parts.push_back(CoilText(data));
        break;
      case ModbusFields::Data::Bytes:
        if (!data.empty()) parts.push_back("данные " + HexBytes(data));
        break;
      case ModbusFields::Data::DeviceId:
        if (!data.empty()) parts.push_back(DeviceObjectsText(data, fields.objectCount.value_or(0)));
        break;
    }
    // An incomplete message still shows the fields it has, followed by this note.
    if (!fields.complete) parts.push_back("кадр короче, чем требует функция");
  }
  parts.push_back(checkText);
  if (frame.echo) parts.push_back("эхо нашего запроса");
  if (std::string verdict = VerdictText(frame, request); !verdict.empty()) parts.push_back(verdict);
  return std::move(parts.text);
}

}  // namespace velmora::traffic
