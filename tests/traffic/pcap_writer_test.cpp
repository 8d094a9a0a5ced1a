// pcap records of link type 250: the layout byte by byte, and, where the machine has tshark,
// what tshark reads from a written file compared with what we meant to write.
#include "traffic/pcap_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/traffic/traffic_test_support.h"

namespace velmora::traffic::test {
namespace {

using std::chrono::system_clock;

// 2026-12-14 09:00:00 UTC
const system_clock::time_point kWall = system_clock::time_point(std::chrono::seconds(1797238800));

uint32_t Little32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

uint32_t Big32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

TEST(PcapWriter, HeaderAndRecordLayout) {
  PcapWriter writer(At(0us), kWall);
  std::string file;
  PcapWriter::AppendFileHeader(file);
  ASSERT_EQ(file.size(), PcapWriter::kFileHeaderSize);
  EXPECT_EQ(Little32(file, 0), 0xA1B2C3D4u);
  EXPECT_EQ(Little32(file, 20), 250u);

  const std::string request = Rtu("11 03 00 6B 00 03");
  ModemLines lines;
  lines.rts = true;
  lines.cts = true;
  lines.dtr = true;
  writer.AppendFrame(file, At(1500123us), Direction::Sent, lines, request);
  size_t record = PcapWriter::kFileHeaderSize;
  ASSERT_EQ(file.size(), record + 16 + 12 + request.size());
  EXPECT_EQ(Little32(file, record), 1797238801u);
  EXPECT_EQ(Little32(file, record + 4), 500123u);
  EXPECT_EQ(Little32(file, record + 8), 12 + request.size());
  EXPECT_EQ(Little32(file, record + 12), 12 + request.size());
  size_t serial = record + 16;
  EXPECT_EQ(Big32(file, serial), 1797238801u);
  EXPECT_EQ(Big32(file, serial + 4), 500123u);
  EXPECT_EQ(file[serial + 8], 0x01);  // transmitted
  EXPECT_EQ(file[serial + 9], 0x01 | 0x08 | 0x10);
  EXPECT_EQ(file.substr(serial + 12), request);
}

// Runs a command, returning what it printed; nullopt when it failed.
std::optional<std::string> RunCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  return pclose(pipe) == 0 ? std::optional(output) : std::nullopt;
}

TEST(PcapWriter, TsharkReadsWhatWeWrote) {
  if (!RunCommand("command -v tshark >/dev/null 2>&1")) GTEST_SKIP() << "tshark is not installed";
  Collected sink;
  TrafficDecoder decoder(Protocol::ModbusRtu, sink);
  decoder.Add(Direction::Sent, Rtu("11 03 00 6B 00 03"), At(1000us));
  decoder.Add(Direction::Received, Rtu("11 03 06 02 2B 00 00 00 64"), At(13250us));
  decoder.Add(Direction::Sent, Rtu("11 06 00 01 00 03"), At(200000us));
  decoder.Add(Direction::Received, Rtu("11 86 02"), At(215000us));
  ASSERT_EQ(sink.frames.size(), 4u);

  PcapWriter writer(At(0us), kWall);
  std::string file;
  PcapWriter::AppendFileHeader(file);
  for (const TrafficFrame& frame : sink.frames) {
    ModemLines lines;
    lines.rts = frame.direction == Direction::Sent;
    lines.cts = lines.rts;
    lines.dsr = true;
    lines.dtr = true;
    writer.AppendFrame(file, frame, lines);
  }
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("velmora-pcap-" + std::to_string(getpid()) + ".pcap");
  std::ofstream(path, std::ios::binary) << file;

  // The payload as Modbus RTU with its CRC checked; one line per record, fields separated by
  // '|': time, event, RTS, CTS, DTR, unit, function, reference, word count, exception, byte
  // count, registers, CRC status (1: good). tshark cannot tell a function 6 request from its
  // answer by itself, so it shows neither's address.
  auto output = RunCommand("tshark -n -r " + path.string() +
                           " -d rtacser.data,mbrtu -o mbrtu.crc_verification:TRUE -T fields -E separator='|'"
                           " -e frame.time_epoch -e rtacser.eventtype -e rtacser.rts -e rtacser.cts -e rtacser.dtr"
                           " -e mbrtu.unit_id -e modbus.func_code -e modbus.reference_num -e modbus.word_cnt"
                           " -e modbus.exception_code -e modbus.byte_cnt -e modbus.regval_uint16"
                           " -e mbrtu.crc16.status 2>/dev/null");
  std::filesystem::remove(path);
  ASSERT_TRUE(output) << "tshark failed";
  std::istringstream lines(*output);
  std::vector<std::string> records;
  for (std::string line; std::getline(lines, line);) records.push_back(line);
  ASSERT_EQ(records.size(), 4u) << *output;
  EXPECT_EQ(records[0], "1797238800.001000000|0x01|1|1|1|17|3|107|3||||1");
  EXPECT_EQ(records[1], "1797238800.013250000|0x02|0|0|1|17|3||||6|555,0,100|1");
  EXPECT_EQ(records[2], "1797238800.200000000|0x01|1|1|1|17|6||||||1");
  EXPECT_EQ(records[3], "1797238800.215000000|0x02|0|0|1|17|6|||2|||1");
}

}  // namespace
}  // namespace velmora::traffic::test
