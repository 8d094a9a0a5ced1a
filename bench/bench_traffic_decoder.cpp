// The traffic decoder on recorded Modbus RTU poll traffic: how many megabytes a second one core
// cuts into frames, pairs and counts (bytes_per_second), with the direction known and on a port
// that only listens, and with the line under each frame told as well.
#include <benchmark/benchmark.h>

#include <string>

#include "traffic/modbus_shapes.h"
#include "traffic/modbus_text.h"
#include "traffic/traffic_decoder.h"

namespace {

using namespace velmora::traffic;
using namespace std::chrono_literals;

std::string Rtu(std::initializer_list<uint8_t> message) {
  std::string frame(message.begin(), message.end());
  uint16_t crc = ModbusCrc(Bytes(frame), frame.size());
  frame.push_back(static_cast<char>(crc & 0xFF));
  frame.push_back(static_cast<char>(crc >> 8));
  return frame;
}

struct Exchange {
  std::string request;
  std::string answer;
};

// A poll of several slaves: reads of ten registers, coils, a write of several registers, and
// now and then an exception. About 1 MB in all.
std::vector<Exchange> RecordedPoll() {
  std::vector<Exchange> poll;
  for (int round = 0; poll.size() * 40 < (1u << 20); ++round) {
    auto slave = static_cast<uint8_t>(1 + round % 16);
    std::initializer_list<uint8_t> registers = {slave, 3, 20, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5,
                                                0, 6, 0, 7, 0, 8, 0, 9, 0, 10};
    poll.push_back({Rtu({slave, 3, 0, 0, 0, 10}), Rtu(registers)});
    poll.push_back({Rtu({slave, 1, 0, 0, 0, 16}), Rtu({slave, 1, 2, 0x55, 0xAA})});
    poll.push_back({Rtu({slave, 16, 0, 1, 0, 2, 4, 0, 10, 1, 2}), Rtu({slave, 16, 0, 1, 0, 2})});
    if (round % 10 == 0) poll.push_back({Rtu({slave, 4, 0, 0, 0, 1}), Rtu({slave, 0x84, 2})});
  }
  return poll;
}

struct CountingSink : TrafficSink {
  void OnFrame(const TrafficFrame& frame) override {
    ++frames;
    if (tell) benchmark::DoNotOptimize(ModbusFrameText(frame, Protocol::ModbusRtu, ValueOptions{}));
  }
  void OnNoAnswer(const NoAnswer&) override { ++missing; }
  bool tell = false;
  uint64_t frames = 0;
  uint64_t missing = 0;
};

// Requests as they were written; answers in reads of up to 16 bytes, as an adapter hands them
// over, so that most answers are mended from two reads.
void Decode(benchmark::State& state, bool listening, bool tell) {
  const std::vector<Exchange> poll = RecordedPoll();
  size_t total = 0;
  for (const Exchange& exchange : poll) total += exchange.request.size() + exchange.answer.size();
  for (auto _ : state) {
    CountingSink sink;
    sink.tell = tell;
    TrafficDecoder decoder(Protocol::ModbusRtu, sink);
    TimePoint now{};
    for (const Exchange& exchange : poll) {
      decoder.Add(listening ? Direction::Unknown : Direction::Sent, exchange.request, now);
      now += 5ms;
      std::string_view answer = exchange.answer;
      for (size_t at = 0; at < answer.size(); at += 16) {
        decoder.Add(listening ? Direction::Unknown : Direction::Received, answer.substr(at, 16), now);
        now += 1ms;
      }
      now += 10ms;
    }
    decoder.Finish();
    if (sink.frames != poll.size() * 2 || sink.missing != 0) state.SkipWithError("frames lost");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}

void DecodeOurPort(benchmark::State& state) { Decode(state, false, false); }
void DecodeListening(benchmark::State& state) { Decode(state, true, false); }
void DecodeAndTell(benchmark::State& state) { Decode(state, false, true); }

}  // namespace

BENCHMARK(DecodeOurPort)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeListening)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeAndTell)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
