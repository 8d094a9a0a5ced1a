// pcap records of link type 250 (pcap_writer.h).
#include "traffic/pcap_writer.h"

namespace velmora::traffic {
namespace {

// The file and record headers are in the writer's byte order, which the magic number tells
// the reader; little-endian here, whatever the machine.
void Little32(std::string& out, uint32_t value) {
  // Writes the least significant byte first, so 0x0A0B0C0D goes out as 0D 0C 0B 0A.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
void Little16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}
void Big32(std::string& out, uint32_t value) {
  // Writes the most significant byte first, for the serial header's time fields.
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The bit values are the serial header's control-line mask, with the ring line as RI 0x20.
uint8_t LinesByte(const ModemLines& lines) {
  return static_cast<uint8_t>((lines.cts ? 0x01 : 0) | (lines.dcd ? 0x02 : 0) | (lines.dsr ? 0x04 : 0) |
                              (lines.rts ? 0x08 : 0) | (lines.dtr ? 0x10 : 0) | (lines.ring ? 0x20 : 0));
}

}  // namespace

// Both moments are held as one offset, converted to the system clock's unit before subtracting, so
// that AppendFrame needs only one addition per frame.
PcapWriter::PcapWriter(TimePoint steadyNow, std::chrono::system_clock::time_point wallNow)
    : wallMinusSteady_(wallNow.time_since_epoch() -
                       std::chrono::duration_cast<std::chrono::system_clock::duration>(steadyNow.time_since_epoch())) {}

void PcapWriter::AppendFileHeader(std::string& out) {
  // Written little-endian like everything else here, the magic number appears as D4 C3 B2 A1,
  // which tells a reader both the byte order and that times are in microseconds.
  Little32(out, 0xA1B2C3D4);  // microsecond times
  Little16(out, 2);
  Little16(out, 4);
  Little32(out, 0);      // times are UTC
  Little32(out, 0);      // their accuracy
  Little32(out, 65535);  // the longest record
  Little32(out, kLinkTypeRtacSerial);
}

void PcapWriter::AppendFrame(std::string& out, TimePoint at, Direction direction, const ModemLines& lines,
                             std::string_view bytes) const {
  // A steady time plus the offset gives the wall time, truncated to whole microseconds.
  auto wall = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(at.time_since_epoch()) + wallMinusSteady_);
  int64_t us = wall.count();
  // For example, 5250000 µs splits into 5 seconds and 250000 microseconds.
  auto seconds = static_cast<uint32_t>(us / 1000000);
  auto micros = static_cast<uint32_t>(us % 1000000);
  // Keeps the serial header plus the payload within the 65535-byte longest record of the file
  // header, so a 70000-byte frame keeps its first 65523 bytes.
  bytes = bytes.substr(0, 65535 - kSerialHeaderSize);
  auto length = static_cast<uint32_t>(kSerialHeaderSize + bytes.size());

  out.reserve(out.size() + kRecordHeaderSize + length);
  Little32(out, seconds);
  Little32(out, micros);
  Little32(out, length);
  Little32(out, length);
  Big32(out, seconds);
  Big32(out, micros);
  // Event type 1 for data we transmitted and 2 for data we received.
  out.push_back(static_cast<char>(direction == Direction::Sent ? 0x01 : 0x02));
  out.push_back(static_cast<char>(LinesByte(lines)));
  // Two zero bytes complete the 12-byte serial header.
  out.push_back(0);
  out.push_back(0);
  out.append(bytes);
}

}  // namespace velmora::traffic
