// The simulated radio's noise as an operator writes it, and what the standard directory does with
// a text it cannot read.
#include "platform/sim/sim_devices.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/device_directory.h"

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;
using sim::RadioLink;

TEST(RadioNoise, ReadsWhatIsWrittenInAnyLetterCaseAndWithBlanks) {
  const auto noise = RadioLink::ReadNoise("ber=1e-3,loss=0.05,delay=20,seed=7").noise;
  ASSERT_TRUE(noise);
  EXPECT_DOUBLE_EQ(noise->bitErrorRate, 1e-3);
  EXPECT_DOUBLE_EQ(noise->burstLossRate, 0.05);
  EXPECT_EQ(noise->maxExtraDelay, 20ms);
  EXPECT_EQ(noise->seed, 7u);

  const auto some = RadioLink::ReadNoise("loss=0.5").noise;
  ASSERT_TRUE(some);
  EXPECT_EQ(some->bitErrorRate, 0);
  EXPECT_EQ(some->maxExtraDelay, 0ms);
  EXPECT_EQ(some->seed, 1u);

  for (const char* meant : {"BER=0.1", "ber= 0.1", " ber = 0.1 ", "Ber=0.1, SEED=1", "ber=0.1 ,seed=1"}) {
    const RadioLink::NoiseReading reading = RadioLink::ReadNoise(meant);
    ASSERT_TRUE(reading.noise) << meant << ": " << reading.refusal;
    EXPECT_DOUBLE_EQ(reading.noise->bitErrorRate, 0.1) << meant;
    EXPECT_EQ(reading.refusal, "") << meant;
  }
  const RadioLink::NoiseReading big = RadioLink::ReadNoise("seed=18446744073709551615");
  ASSERT_TRUE(big.noise);
  EXPECT_EQ(big.noise->seed, 18446744073709551615u);

  const RadioLink::NoiseReading empty = RadioLink::ReadNoise("");
  EXPECT_FALSE(empty.noise);
  EXPECT_EQ(empty.refusal, "") << "no noise asked for is nothing to refuse";
}

// A text that cannot be read as meant is refused whole, and the refusal names the item.
TEST(RadioNoise, WhatCannotBeReadIsRefusedNamingTheItem) {
  struct Case {
    const char* text;
    const char* named;  // what the refusal must contain
  };
  const Case cases[] = {
      {"ber=0,01", "«01»: дробную часть числа отделяйте точкой"},
      {"loss=0,5,seed=3", "«5»: дробную часть числа отделяйте точкой"},
      {"seed=99999999999999999999", "«seed=99999999999999999999»: seed — целое число"},
      {"seed=-1", "«seed=-1»"},
      {"seed=x", "«seed=x»"},
      {"ber", "«ber» — не «ключ=значение»"},
      {"ber=", "«ber=»: «» — не число"},
      {"ber=2", "«ber=2»: ber — от 0 до 1"},
      {"loss=-0.1", "«loss=-0.1»: «-0.1» — не число"},
      {"delay=1e9", "«delay=1e9»: delay — от 0 до 60000 мс"},
      {"ber=1e-3,", "лишняя запятая"},
      {"colour=red", "неизвестный ключ «colour»"},
      {"ber=0.1x", "«0.1x» — не число"},
      {"ber=nan", "«nan» — не число"},
  };
  for (const Case& c : cases) {
    const RadioLink::NoiseReading reading = RadioLink::ReadNoise(c.text);
    EXPECT_FALSE(reading.noise) << c.text;
    EXPECT_NE(reading.refusal.find(c.named), std::string::npos) << c.text << ": " << reading.refusal;
  }
}

// The standard directory reads the noise from the environment: what it cannot read is said on
// standard error and kept for the link test's dialog, never passed over in silence.
TEST(RadioNoise, TheStandardDirectoryTellsARefusedNoise) {
  ::setenv("VELMORA_RADIO_NOISE", "BER=0,01", 1);
  ::testing::internal::CaptureStderr();
  const std::shared_ptr<DeviceDirectory> refused = DeviceDirectory::Standard();
  const std::string told = ::testing::internal::GetCapturedStderr();
  const std::string notice = refused->SimulatedNotice("radio");
  EXPECT_NE(notice.find("VELMORA_RADIO_NOISE=\"BER=0,01\" не принята: после запятой стоит «01»"),
            std::string::npos)
      << notice;
  EXPECT_NE(notice.find("RADIO работает без шума"), std::string::npos) << notice;
  EXPECT_EQ(told, "velmora: " + notice + "\n");
  EXPECT_EQ(refused->SimulatedNotice("LOOPBACK"), "");

  ::setenv("VELMORA_RADIO_NOISE", "BER=0.01", 1);
  ::testing::internal::CaptureStderr();
  const std::shared_ptr<DeviceDirectory> read = DeviceDirectory::Standard();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(read->SimulatedNotice("RADIO"), "");
  ::unsetenv("VELMORA_RADIO_NOISE");
}

}  // namespace
}  // namespace velmora::platform
