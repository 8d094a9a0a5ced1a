// The fields of a Modbus message by function (modbus_fields.h).
#include "traffic/modbus_fields.h"

namespace velmora::traffic {
namespace {

// Each read past the end of the message sets fields_.complete to false and gives nullopt or a
// shortened view, so a short message yields what it has and is never read out of bounds.
class Reader {
 public:
  Reader(std::string_view message, ModbusFields& fields) : m_(message), fields_(fields) {}

  // Big-endian: bytes 00 6B at `at` give 0x006B, that is 107.
  std::optional<uint16_t> Word(size_t at) {
    if (at + 2 > m_.size()) return Short();
    return static_cast<uint16_t>((Byte(at) << 8) | Byte(at + 1));
  }
  std::optional<uint8_t> Octet(size_t at) {
    if (at >= m_.size()) {
      fields_.complete = false;
      return std::nullopt;
    }
    return static_cast<uint8_t>(Byte(at));
  }
  // `count` bytes of data from `at` (as many as there are).
  void Data(ModbusFields::Data kind, size_t at, size_t count) {
    // The kind is set even when no bytes follow. A start past the end marks the fields incomplete
    // only if bytes were expected. A count longer than what remains keeps the partial data: a
    // count of 4 with 3 bytes left gives 3 bytes and complete false.
    fields_.data = kind;
    if (at >= m_.size()) {
      if (count > 0) fields_.complete = false;
      return;
    }
    if (at + count > m_.size()) {
      fields_.complete = false;
      count = m_.size() - at;
    }
    fields_.dataBytes = m_.substr(at, count);
  }
  void Rest(ModbusFields::Data kind, size_t at) {
    // Whatever follows is taken as it is. An empty tail leaves dataBytes empty and never marks the
    // fields incomplete, because no length is implied.
    fields_.data = kind;
    if (at < m_.size()) fields_.dataBytes = m_.substr(at);
  }
  // A byte count at `at` and that many bytes of data after it.
  void Counted(ModbusFields::Data kind, size_t at) {
    // A missing count byte was already marked incomplete by Octet. Otherwise byteCount is kept
    // even when fewer bytes than it names follow.
    auto count = Octet(at);
    if (!count) return;
    fields_.byteCount = *count;
    Data(kind, at + 1, *count);
  }

 private:
  unsigned Byte(size_t at) const { return static_cast<uint8_t>(m_[at]); }
  std::optional<uint16_t> Short() {
    fields_.complete = false;
    return std::nullopt;
  }
  std::string_view m_;
  ModbusFields& fields_;
};

// Offsets count from the address at 0 and the function at 1, so every function's fields start at
// 2.
void ReadRequest(Reader& r, ModbusFields& f) {
  switch (f.function) {
    case 1: case 2: case 3: case 4:
      f.start = r.Word(2);
      f.quantity = r.Word(4);
      break;
    case 5:
      f.start = r.Word(2);
      r.Data(ModbusFields::Data::Coil, 4, 2);
      break;
    case 6:
      f.start = r.Word(2);
      r.Data(ModbusFields::Data::Registers, 4, 2);
      break;
    case 8:
      f.subFunction = r.Word(2);
      r.Rest(ModbusFields::Data::Bytes, 4);
      break;
    case 15: case 16:
      f.start = r.Word(2);
      f.quantity = r.Word(4);
      // Function 15 writes coils as bits; 16 writes registers.
      r.Counted(f.function == 15 ? ModbusFields::Data::Bits : ModbusFields::Data::Registers, 6);
      break;
    case 23:
      f.start = r.Word(2);
      f.quantity = r.Word(4);
      f.writeStart = r.Word(6);
      f.writeQuantity = r.Word(8);
      // Function 23 carries four words (read start and quantity, write start and quantity), so its
      // byte count sits at offset 10.
      r.Counted(ModbusFields::Data::Registers, 10);
      break;
    case 43:
      f.meiType = r.Octet(2);
      // An optional that is empty because the byte was missing compares unequal to 14, so such a
      // message takes the other branch and gets an empty tail.
      if (f.meiType == 14) {
        f.readCode = r.Octet(3);
        f.objectId = r.Octet(4);
      } else {
        r.Rest(ModbusFields::Data::Bytes, 3);
      }
      break;
    // These functions get the same reading as the default; only the data kind and offset are set.
    case 7: case 11: case 12: case 17:
      r.Rest(ModbusFields::Data::Bytes, 2);
      break;
    default:
      r.Rest(ModbusFields::Data::Bytes, 2);
      break;
  }
}

// Read answers (1–4, 23) carry a byte count and data. Write answers 15/16 carry only the start and
// quantity, so no data is read for them.
void ReadAnswer(Reader& r, ModbusFields& f) {
  switch (f.function) {
    case 1: case 2:
      r.Counted(ModbusFields::Data::Bits, 2);
      break;
    case 3: case 4: case 23:
      r.Counted(ModbusFields::Data::Registers, 2);
      break;
    case 5:
      f.start = r.Word(2);
      r.Data(ModbusFields::Data::Coil, 4, 2);
      break;
    case 6:
      f.start = r.Word(2);
      r.Data(ModbusFields::Data::Registers, 4, 2);
      break;
    case 8:
      f.subFunction = r.Word(2);
      r.Rest(ModbusFields::Data::Bytes, 4);
      break;
    case 15: case 16:
      f.start = r.Word(2);
      f.quantity = r.Word(4);
      break;
    case 12: case 17:
      r.Counted(ModbusFields::Data::Bytes, 2);
      break;
    case 43:
      f.meiType = r.Octet(2);
      if (f.meiType == 14) {
        f.readCode = r.Octet(3);
        // For a 43/14 answer, bytes 4 to 6 are skipped and the object count is at 7, with the
        // objects themselves from 8.
        f.objectCount = r.Octet(7);
        r.Rest(ModbusFields::Data::DeviceId, 8);
      } else {
        r.Rest(ModbusFields::Data::Bytes, 3);
      }
      break;
    default:
      r.Rest(ModbusFields::Data::Bytes, 2);
      break;
  }
}

}  // namespace

// If the address or function is missing, the fields come back with complete false and function 0.
// The exception bit is masked off, so 0x83 gives function 3 with isException set. A missing
// exception code becomes 0, with complete false.
ModbusFields ReadModbusFields(std::string_view message, FrameRole role) {
  ModbusFields fields;
  Reader reader(message, fields);
  auto address = reader.Octet(0);
  auto function = reader.Octet(1);
  if (!address || !function) return fields;
  fields.address = *address;
  fields.function = *function & 0x7F;
  if (*function & 0x80) {
    fields.isException = true;
    fields.exceptionCode = reader.Octet(2).value_or(0);
    return fields;
  }
  if (role == FrameRole::Answer) {
    ReadAnswer(reader, fields);
  } else {
    ReadRequest(reader, fields);
  }
  return fields;
}

}  // namespace velmora::traffic
