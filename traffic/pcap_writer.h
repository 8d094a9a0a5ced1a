#pragma once
// Frames as a pcap file that Wireshark and tshark read: link type 250 (RTAC serial), one record
// per frame. Each record carries the frame's time to the microsecond (in the record header and
// again, big-endian, in the serial header), whether we sent or received it, and the states of
// the modem lines at the time; then the frame's bytes. Wireshark shows the payload as Modbus RTU,
// DNP3 and others with "Decode As" on the RTAC serial payload.
//
// Serial header, 12 bytes, big-endian: seconds, microseconds, event type (1: transmitted data,
// 2: received data), the control lines (CTS 0x01, DCD 0x02, DSR 0x04, RTS 0x08, DTR 0x10,
// RI 0x20), two bytes of zero.
//
// Pure: records are appended to the caller's buffer, which the caller writes where it likes.
// Times are the steady clock's; the writer turns them into the wall clock by the pair of
// moments it was given at its making.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "traffic/traffic_frame.h"

namespace velmora::traffic {

struct ModemLines {
  bool cts = false;
  bool dcd = false;
  bool dsr = false;
  bool rts = false;
  bool dtr = false;
  bool ring = false;
};

class PcapWriter {
 public:
  static constexpr uint32_t kLinkTypeRtacSerial = 250;
  static constexpr size_t kFileHeaderSize = 24;
  static constexpr size_t kRecordHeaderSize = 16;
  static constexpr size_t kSerialHeaderSize = 12;

  // `steadyNow` and `wallNow` name the same moment on the two clocks.
  PcapWriter(TimePoint steadyNow, std::chrono::system_clock::time_point wallNow);

  // The file's header, once at its start.
  static void AppendFileHeader(std::string& out);
  void AppendFrame(std::string& out, TimePoint at, Direction direction, const ModemLines& lines,
                   std::string_view bytes) const;
  void AppendFrame(std::string& out, const TrafficFrame& frame, const ModemLines& lines) const {
    AppendFrame(out, frame.first, frame.direction, lines, frame.bytes);
  }

 private:
  std::chrono::system_clock::duration wallMinusSteady_;
};

}  // namespace velmora::traffic
