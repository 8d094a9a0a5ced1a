// The Russian line under each frame: fields per function for requests and answers, exceptions,
// checks, verdicts, and the registers read in every format and byte order.
#include "traffic/modbus_text.h"

#include <gtest/gtest.h>

#include "tests/traffic/traffic_test_support.h"

namespace velmora::traffic::test {
namespace {

// The lines of a request sent and its answer received 12.5 ms later.
std::pair<std::string, std::string> Lines(const std::string& request, const std::string& answer,
                                          Protocol protocol = Protocol::ModbusRtu, ValueOptions options = {}) {
  // Decodes the pair in a fresh decoder, with the request sent at 0 and the answer received at 12
  // 500 µs, so each answer line ends with an answer time of 12,5 ms (decimal comma). Only the
  // answer's text is given the first frame as its request, so the request's line carries no
  // pairing remark.
  Collected sink;
  TrafficDecoder decoder(protocol, sink);
  decoder.Add(Direction::Sent, request, At(0us));
  decoder.Add(Direction::Received, answer, At(12500us));
  // Each string must decode to exactly one frame. If it does not, the expectation fails and an
  // empty pair comes back, so the caller's comparisons fail instead of indexing frames that are
  // not there.
  EXPECT_EQ(sink.frames.size(), 2u);
  if (sink.frames.size() != 2) return {};
  return {ModbusFrameText(sink.frames[0], protocol, options),
          ModbusFrameText(sink.frames[1], protocol, options, &sink.frames[0])};
}

// Each table row covers one function: its request and answer bytes, then the exact line expected
// for each.
TEST(ModbusText, EachFunctionsRequestAndAnswer) {
  struct Case {
    // Request and answer are written without their check bytes and go through Rtu before decoding;
    // the expected lines report the CRC as correct.
    const char* request;
    const char* answer;
    const char* requestLine;
    const char* answerLine;
  };
  // Worked rows: for function 01, the answer bytes CD 01 give each byte's bits lowest first (CD is
  // 11001101, read 1 0 1 1 0 0 1 1, then 1 0 from 01), cut to the 10 coils asked for. For function
  // 03, the registers 02 2B, 00 00 and 00 64 read 555, 0 and 100. An exception answer has the
  // function's top bit set (83 for 03, C1 for 41) and is named by the plain function. Function 65
  // has no name and shows its data as hex.
  const Case cases[] = {
      {"11 01 00 13 00 0A", "11 01 02 CD 01",
       "ведомый 17; функция 01 (чтение дискретных выходов); начальный адрес 19; количество 10; CRC верна",
       "ведомый 17; функция 01 (чтение дискретных выходов); байтов 2; биты 1 0 1 1 0 0 1 1 1 0; CRC верна; "
       "ответ через 12,5 мс"},
      {"11 02 00 C4 00 03", "11 02 01 05",
       "ведомый 17; функция 02 (чтение дискретных входов); начальный адрес 196; количество 3; CRC верна",
       "ведомый 17; функция 02 (чтение дискретных входов); байтов 1; биты 1 0 1; CRC верна; ответ через 12,5 мс"},
      {"11 03 00 6B 00 03", "11 03 06 02 2B 00 00 00 64",
       "ведомый 17; функция 03 (чтение регистров хранения); начальный адрес 107; количество 3; CRC верна",
       "ведомый 17; функция 03 (чтение регистров хранения); байтов 6; значения 555, 0, 100; CRC верна; "
       "ответ через 12,5 мс"},
      {"11 04 00 08 00 01", "11 04 02 00 0A",
       "ведомый 17; функция 04 (чтение входных регистров); начальный адрес 8; количество 1; CRC верна",
       "ведомый 17; функция 04 (чтение входных регистров); байтов 2; значения 10; CRC верна; ответ через 12,5 мс"},
      {"11 05 00 AC FF 00", "11 05 00 AC FF 00",
       "ведомый 17; функция 05 (запись одного дискретного выхода); адрес 172; значение вкл (FF00); CRC верна",
       "ведомый 17; функция 05 (запись одного дискретного выхода); адрес 172; значение вкл (FF00); CRC верна; "
       "ответ через 12,5 мс"},
      {"11 06 00 01 00 03", "11 06 00 01 00 03",
       "ведомый 17; функция 06 (запись одного регистра); адрес 1; значение 3; CRC верна",
       "ведомый 17; функция 06 (запись одного регистра); адрес 1; значение 3; CRC верна; ответ через 12,5 мс"},
      {"11 07", "11 07 6D", "ведомый 17; функция 07 (чтение состояния исключения); CRC верна",
       "ведомый 17; функция 07 (чтение состояния исключения); данные 6D; CRC верна; ответ через 12,5 мс"},
      {"11 08 00 00 A5 37", "11 08 00 00 A5 37",
       "ведомый 17; функция 08 (диагностика); подфункция 00 (возврат данных запроса); данные A5 37; CRC верна",
       "ведомый 17; функция 08 (диагностика); подфункция 00 (возврат данных запроса); данные A5 37; CRC верна; "
       "ответ через 12,5 мс"},
      {"11 0F 00 13 00 0A 02 CD 01", "11 0F 00 13 00 0A",
       "ведомый 17; функция 15 (запись нескольких дискретных выходов); начальный адрес 19; количество 10; "
       "байтов 2; биты 1 0 1 1 0 0 1 1 1 0; CRC верна",
       "ведомый 17; функция 15 (запись нескольких дискретных выходов); начальный адрес 19; количество 10; "
       "CRC верна; ответ через 12,5 мс"},
      {"11 10 00 01 00 02 04 00 0A 01 02", "11 10 00 01 00 02",
       "ведомый 17; функция 16 (запись нескольких регистров); начальный адрес 1; количество 2; байтов 4; "
       "значения 10, 258; CRC верна",
       "ведомый 17; функция 16 (запись нескольких регистров); начальный адрес 1; количество 2; CRC верна; "
       "ответ через 12,5 мс"},
      {"11 11", "11 11 03 11 FF 01", "ведомый 17; функция 17 (чтение идентификатора ведомого); CRC верна",
       "ведомый 17; функция 17 (чтение идентификатора ведомого); байтов 3; данные 11 FF 01; CRC верна; "
       "ответ через 12,5 мс"},
      {"11 17 00 03 00 02 00 0E 00 01 02 00 FF", "11 17 04 00 FE 0A CD",
       "ведомый 17; функция 23 (чтение и запись нескольких регистров); чтение: начальный адрес 3; количество 2; "
       "запись: начальный адрес 14; количество 1; байтов 2; значения 255; CRC верна",
       "ведомый 17; функция 23 (чтение и запись нескольких регистров); байтов 4; значения 254, 2765; CRC верна; "
       "ответ через 12,5 мс"},
      {"11 2B 0E 01 00", "11 2B 0E 01 01 00 00 02 00 03 41 42 43 01 02 58 01",
       "ведомый 17; функция 43/14 (чтение идентификации устройства); код чтения 1; объект 00; CRC верна",
       "ведомый 17; функция 43/14 (чтение идентификации устройства); код чтения 1; объектов 2; "
       "объект 00: «ABC»; объект 01: «X\\x01»; CRC верна; ответ через 12,5 мс"},
      {"11 03 00 6B 00 03", "11 83 02",
       "ведомый 17; функция 03 (чтение регистров хранения); начальный адрес 107; количество 3; CRC верна",
       "ведомый 17; функция 03 (чтение регистров хранения); исключение 02: недопустимый адрес данных; CRC верна; "
       "ответ через 12,5 мс"},
      {"11 41 01 02", "11 C1 01", "ведомый 17; функция 65; данные 01 02; CRC верна",
       "ведомый 17; функция 65; исключение 01: недопустимая функция; CRC верна; ответ через 12,5 мс"},
  };
  // Each row gets its own decoder through Lines, so no row's request can pair with another row's
  // answer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    auto [request, answer] = Lines(Rtu(c.request), Rtu(c.answer));
    EXPECT_EQ(request, c.requestLine);
    EXPECT_EQ(answer, c.answerLine);
  }
}

// One script yields each verdict: a broadcast, our read at 100 ms, its echo, a spoilt answer,
// answers from the wrong slave and for the wrong function, a time-out, a late answer, and one more
// copy that nothing asked for.
TEST(ModbusText, BroadcastBadChecksEchoesAndVerdicts) {
  Collected sink;
  TrafficDecoder decoder(Protocol::ModbusRtu, sink);
  std::string spoilt = Rtu("11 03 06 02 2B 00 00 00 64");
  // Flipping a bit of the last byte breaks the CRC; the line for such a frame shows only slave and
  // function and says the CRC is wrong.
  spoilt.back() ^= 0x40;
  // Slave 0 is a broadcast and no answer is awaited, so the read at 100 ms is the request the
  // later answers are matched against.
  decoder.Add(Direction::Sent, Rtu("00 06 00 01 00 03"), At(0us));
  decoder.Add(Direction::Sent, Rtu("11 03 00 6B 00 03"), At(100ms));
  // A byte-for-byte copy of the read, received 1 ms later, is taken as the echo of our own
  // request, not as its answer.
  decoder.Add(Direction::Received, Rtu("11 03 00 6B 00 03"), At(101ms));
  decoder.Add(Direction::Received, spoilt, At(110ms));
  decoder.Add(Direction::Received, Rtu("12 03 02 00 07"), At(120ms));
  decoder.Add(Direction::Received, Rtu("11 04 02 00 07"), At(130ms));
  // 1100 ms is 1000 ms after the read, which is when its time-out runs out and the one missing
  // answer is reported.
  decoder.Tick(At(1100ms));
  // Received 1250 ms after the read and past the time-out, so it is late; its time is written with
  // one decimal, 1250,0.
  decoder.Add(Direction::Received, Rtu("11 03 06 02 2B 00 00 00 64"), At(1350ms));
  // The late frame already answered the read, so this copy has no request.
  decoder.Add(Direction::Received, Rtu("11 03 06 02 2B 00 00 00 64"), At(1400ms));
  // There are eight frames for eight Adds; the Tick reports a missing answer but adds no frame.
  ASSERT_EQ(sink.frames.size(), 8u);
  const TrafficFrame& request = sink.frames[1];
  const ValueOptions options;
  // Every line is given frames[1] as its request; the broadcast's line still carries no pairing
  // remark.
  auto line = [&](size_t i) { return ModbusFrameText(sink.frames[i], Protocol::ModbusRtu, options, &request); };
  EXPECT_EQ(line(0), "ведомый 0 (широковещательный); функция 06 (запись одного регистра); адрес 1; значение 3; "
                     "CRC верна");
  EXPECT_EQ(line(2), "ведомый 17; функция 03 (чтение регистров хранения); начальный адрес 107; количество 3; "
                     "CRC верна; эхо нашего запроса");
  EXPECT_EQ(line(3), "ведомый 17; функция 03 (чтение регистров хранения); CRC неверна");
  EXPECT_EQ(line(4), "ведомый 18; функция 03 (чтение регистров хранения); байтов 2; значения 7; CRC верна; "
                     "ответ не от того ведомого: ждали 17");
  EXPECT_EQ(line(5), "ведомый 17; функция 04 (чтение входных регистров); байтов 2; значения 7; CRC верна; "
                     "ответ на другую функцию: ждали 03");
  EXPECT_EQ(line(6), "ведомый 17; функция 03 (чтение регистров хранения); байтов 6; значения 555, 0, 100; "
                     "CRC верна; поздний ответ: через 1250,0 мс");
  EXPECT_EQ(line(7), "ведомый 17; функция 03 (чтение регистров хранения); байтов 6; значения 555, 0, 100; "
                     "CRC верна; ответ без запроса");
  // The broadcast adds no missing answer; only the read does.
  ASSERT_EQ(sink.missing.size(), 1u);
  EXPECT_EQ(NoAnswerText(sink.missing[0]), "нет ответа от 17 за 1000 мс");
}

// Over ASCII the check is named LRC. The Signed format reads FF FF as -1, and the word order does
// not touch single registers.
TEST(ModbusText, AsciiNamesItsCheck) {
  auto [request, answer] = Lines(Ascii("11 03 00 6B 00 01"), Ascii("11 03 02 FF FF"), Protocol::ModbusAscii,
                                 ValueOptions{ValueFormat::Signed, WordOrder::ABCD});
  EXPECT_EQ(request, "ведомый 17; функция 03 (чтение регистров хранения); начальный адрес 107; количество 1; "
                     "LRC верна");
  EXPECT_EQ(answer, "ведомый 17; функция 03 (чтение регистров хранения); байтов 2; значения -1; LRC верна; "
                    "ответ через 12,5 мс");
}

// The 32-bit formats take registers in pairs and rearrange their four bytes by word order: CDAB
// swaps the two registers, BADC swaps the bytes inside each, and DCBA reverses all four. Signed
// reads FFFE as -2, and Hex gives four zero-padded digits. UInt32 reads F8 A4 32 EB as 4171510507,
// the same bits as -123456789. Values use a decimal comma and are joined by a comma and space,
// hence "12,5, 7".
TEST(ModbusText, RegistersInEveryFormatAndOrder) {
  struct Case {
    const char* registers;
    ValueFormat format;
    WordOrder order;
    const char* text;
  };
  const Case cases[] = {
      {"FF FE 00 10", ValueFormat::Unsigned, WordOrder::ABCD, "65534, 16"},
      {"FF FE 00 10", ValueFormat::Signed, WordOrder::ABCD, "-2, 16"},
      {"FF FE 00 10", ValueFormat::Hex, WordOrder::ABCD, "FFFE, 0010"},
      // 12.5 is 41 48 00 00 (A B C D); -123456789 is F8 A4 32 EB.
      {"41 48 00 00", ValueFormat::Float32, WordOrder::ABCD, "12,5"},
      {"00 00 41 48", ValueFormat::Float32, WordOrder::CDAB, "12,5"},
      {"48 41 00 00", ValueFormat::Float32, WordOrder::BADC, "12,5"},
      {"00 00 48 41", ValueFormat::Float32, WordOrder::DCBA, "12,5"},
      {"F8 A4 32 EB", ValueFormat::Int32, WordOrder::ABCD, "-123456789"},
      {"32 EB F8 A4", ValueFormat::Int32, WordOrder::CDAB, "-123456789"},
      {"A4 F8 EB 32", ValueFormat::Int32, WordOrder::BADC, "-123456789"},
      {"EB 32 A4 F8", ValueFormat::Int32, WordOrder::DCBA, "-123456789"},
      {"F8 A4 32 EB", ValueFormat::UInt32, WordOrder::ABCD, "4171510507"},
      // A register left over after the last pair.
      {"41 48 00 00 00 07", ValueFormat::Float32, WordOrder::ABCD, "12,5, 7"},
  };
  for (const Case& c : cases) {
    // Several rows share the same bytes, so the trace names the word order too.
    SCOPED_TRACE(std::string(c.registers) + " " + std::string(WordOrderName(c.order)));
    // Hex gives the register bytes alone, with no frame around them.
    EXPECT_EQ(ModbusRegistersText(Hex(c.registers), ValueOptions{c.format, c.order}), c.text);
  }
  // Each of the six formats listed must come back from its own name.
  for (ValueFormat format : {ValueFormat::Unsigned, ValueFormat::Signed, ValueFormat::Hex, ValueFormat::Int32,
                             ValueFormat::UInt32, ValueFormat::Float32}) {
    EXPECT_EQ(ValueFormatByName(ValueFormatName(format)), format);
  }
  EXPECT_EQ(WordOrderByName("CDAB"), WordOrder::CDAB);
  // A name that is not one of the four orders gives an empty result.
  EXPECT_FALSE(WordOrderByName("ACBD"));
}

// Frames as python3-pymodbus's framers build them (a peer nobody here wrote), bytes copied
// literally: our checks accept them and the coils come out in the same order.
TEST(ModbusText, FramesBuiltByAPeer) {
  // Hex is used here, not Rtu: the check bytes are given as written, so the CRC is checked against
  // bytes our helpers did not make. Only the answer's line is compared.
  auto [request, answer] = Lines(Hex("11 03 00 6B 00 03 76 87"), Hex("11 03 06 02 2B 00 00 00 64 C8 BA"));
  EXPECT_EQ(answer, "ведомый 17; функция 03 (чтение регистров хранения); байтов 6; значения 555, 0, 100; "
                    "CRC верна; ответ через 12,5 мс");
  auto [asciiRequest, asciiAnswer] =
      Lines(":1103006B00037E\r\n", ":110306022B0000006455\r\n", Protocol::ModbusAscii);
  EXPECT_EQ(asciiAnswer, "ведомый 17; функция 03 (чтение регистров хранения); байтов 6; значения 555, 0, 100; "
                         "LRC верна; ответ через 12,5 мс");
  // ReadCoilsResponse([1,0,1,1,0,0,1,1,1,0]), asked for ten coils.
  auto [coilsRequest, coils] = Lines(Rtu("11 01 00 00 00 0A"), Hex("11 01 02 CD 01 ED 6F"));
  EXPECT_EQ(coils, "ведомый 17; функция 01 (чтение дискретных выходов); байтов 2; биты 1 0 1 1 0 0 1 1 1 0; "
                   "CRC верна; ответ через 12,5 мс");
}

// Codes are written with two digits. A known code gets its name after a colon; an unknown one,
// such as 99, gets the number only.
TEST(ModbusText, ExceptionNames) {
  EXPECT_EQ(ModbusExceptionText(2), "исключение 02: недопустимый адрес данных");
  EXPECT_EQ(ModbusExceptionText(11), "исключение 11: шлюз: целевое устройство не ответило");
  EXPECT_EQ(ModbusExceptionText(99), "исключение 99");
}

}  // namespace
}  // namespace velmora::traffic::test
