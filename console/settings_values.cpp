/*
 * Reads the console's options out of the "Velmora" section of the settings file, checks the port's
 * own section for texts its parsers would not recognise, and words why a settings file went
 * unread. ReadConsoleOptions starts from the options in force and takes each key on its own: an
 * absent key keeps its current value, and a bad key is replaced and described in one Russian line
 * in OptionsRead. The caller shows those lines after loading. kKeyerKeys is one table that drives
 * both this reading and the writing of the console section, with each key's name, field and range.
 */
#include "console/settings_values.h"

#include <cerrno>
#include <optional>
#include <string_view>

#include "console/cp1251.h"
#include "console/stored_frames.h"
#include "platform/ascii_case.h"
#include "port/ini_file.h"
#include "port/text_forms.h"

namespace velmora::console {

namespace {

constexpr char kSection[] = "Velmora";

constexpr Range kKeyingDelayRange{0, 100};
constexpr Range kLineEndingRange{0, 3};
constexpr Range kFrameGapRange{0, 10000};

QString Quoted(const std::string& text) {
  return QStringLiteral("«") + DecodeCp1251(text) + QStringLiteral("»");
}

QString KeyLine(const char* key, const std::string& text, const QString& what) {
  return QStringLiteral("Ключ %1: значение %2 %3").arg(QString::fromLatin1(key), Quoted(text), what);
}

// The number under `key`, or `current` for an absent key or one that is no whole number (then
// named in `read`).
int32_t ReadNumber(const port::IniFile& ini, const char* key, int32_t current, OptionsRead& read) {
  // The current value's own text is the default, so an absent key parses back to the value already
  // in force.
  const std::string text = ini.ReadString(kSection, key, std::to_string(current));
  if (const std::optional<int32_t> value = port::ParseWholeNumber(text)) return *value;
  // Only the first text that is not a number is kept as the headline; every bad key still adds its
  // own line to problems.
  if (read.conversionError.isEmpty())
    read.conversionError = QStringLiteral("'") + DecodeCp1251(text) + QStringLiteral("' is not a valid integer value");
  read.problems << KeyLine(key, text,
                           QStringLiteral("не является целым числом; оставлено %1").arg(current));
  return current;
}

// A value inside the range passes untouched. Otherwise the caller's replacement is returned and
// named in the line. For example, TxDelay 150 against 0..100 with a clamped replacement gives "вне
// пределов 0..100; принято 100".
int32_t IntoRange(const char* key, int32_t value, Range range, int32_t replacement, OptionsRead& read) {
  if (value >= range.lowest && value <= range.highest) return value;
  read.problems << KeyLine(key, std::to_string(value),
                           QStringLiteral("вне пределов %1..%2; принято %3")
                               .arg(range.lowest)
                               .arg(range.highest)
                               .arg(replacement));
  return replacement;
}

int32_t Clamp(int32_t value, Range range) {
  // Pulls a value to the nearer bound: -5 in 0..100 becomes 0, and 150 becomes 100.
  return value < range.lowest ? range.lowest : value > range.highest ? range.highest : value;
}

// A text is a setting's own when its parser gives a value whose text is the same, letter case
// aside (the parsers compare that way).
template <typename Parse, typename Text>
bool Recognised(const std::string& text, Parse parse, Text textOf) {
  // An unknown text parses to the setting's default, whose text differs from it, so the two no
  // longer match. A known text formats back to itself, letter case aside.
  return platform::AsciiUpper(textOf(parse(text))) == platform::AsciiUpper(text);
}

}  // namespace

// The keys are read and checked in this order, each against its own range and clamped to it.
const std::array<KeyerKey, 8> kKeyerKeys = {{
    {"TxLead", &ConsoleOptions::txLeadMs, {0, 2000}},
    {"TxTail", &ConsoleOptions::txTailMs, {0, 2000}},
    {"CtsWait", &ConsoleOptions::ctsWaitMs, {0, 10000}},
    {"BusyWait", &ConsoleOptions::busyWaitMs, {0, 60000}},
    {"BusyBackoff", &ConsoleOptions::busyBackoffMs, {0, 5000}},
    {"TxTimeout", &ConsoleOptions::txTimeoutS, {0, 600}},
    {"TxLockout", &ConsoleOptions::txLockoutS, {0, 600}},
    {"RtsInvert", &ConsoleOptions::rtsInvert, {0, 1}},
}};

OptionsRead ReadConsoleOptions(const port::IniFile& ini, const ConsoleOptions& current) {
  OptionsRead read;
  ConsoleOptions& o = read.options;
  o = current;
  const int32_t mode = ReadNumber(ini, "RTS/CTS", current.rtsCtsMode, read);
  // The dialog shows every mode but 0 as RTS/CTS keying, and saves it as 1.
  if (mode != 0 && mode != 1)
    read.problems << KeyLine("RTS/CTS", std::to_string(mode), QStringLiteral("не 0 и не 1; принято 1"));
  // Any mode other than 0 is stored as 1. A mode of 2, for example, is named as a problem and
  // taken as 1.
  o.rtsCtsMode = mode == 0 ? 0 : 1;
  const int32_t delay = ReadNumber(ini, "TxDelay", current.keyingDelayMs, read);
  o.keyingDelayMs = IntoRange("TxDelay", delay, kKeyingDelayRange, Clamp(delay, kKeyingDelayRange), read);
  o.sessionLogFolder = DecodeCp1251(ini.ReadString(kSection, "SessionLog", EncodeCp1251(current.sessionLogFolder)));
  // The dialog sets a line ending it does not know back to none.
  const int32_t ending = ReadNumber(ini, "CRLF", current.lineEnding, read);
  // Unlike the clamped keys, a CRLF value outside 0..3 falls back to 0, not to the nearer bound: 5
  // becomes 0.
  o.lineEnding = IntoRange("CRLF", ending, kLineEndingRange, 0, read);
  o.viewerPath = DecodeCp1251(ini.ReadString(kSection, "Editor", EncodeCp1251(current.viewerPath)));
  // The send line's choices: a word it does not know keeps the current one.
  const std::string sendMode = ini.ReadString(kSection, "SendMode", std::string(SendModeKey(current.sendMode)));
  // An unknown word leaves the current mode in place instead of a default.
  if (const std::optional<SendMode> parsed = ReadSendModeWord(sendMode))
    o.sendMode = *parsed;
  else
    read.problems << KeyLine("SendMode", sendMode, QStringLiteral("не text и не hex; оставлено %1")
                                                   .arg(QString::fromLatin1(SendModeKey(current.sendMode))));
  const std::string sendCheck = ini.ReadString(kSection, "SendCheck", std::string(CheckKindKey(current.sendCheck)));
  if (const std::optional<CheckKind> parsed = ReadCheckKindWord(sendCheck))
    o.sendCheck = *parsed;
  else
    read.problems << KeyLine("SendCheck", sendCheck,
                             QStringLiteral("не none, crc16, lrc, xor и не sum8; оставлено %1")
                                 .arg(QString::fromLatin1(CheckKindKey(current.sendCheck))));
  for (const KeyerKey& key : kKeyerKeys) {
    const int32_t value = ReadNumber(ini, key.name, current.*key.member, read);
    // Each keyer value is clamped into its range. For example, TxTimeout 900 becomes 600, with a
    // line saying so.
    o.*key.member = IntoRange(key.name, value, key.range, Clamp(value, key.range), read);
  }
  const int32_t gap = ReadNumber(ini, "FrameGap", current.frameGapMs, read);
  o.frameGapMs = IntoRange("FrameGap", gap, kFrameGapRange, Clamp(gap, kFrameGapRange), read);
  return read;
}

QStringList CheckLineSettings(const port::IniFile& ini, const std::string& section) {
  QStringList problems;
  const auto check = [&](const char* key, bool recognised, const std::string& text,
                         const std::string& taken) {
    // Only unrecognised texts add a line; it names the key, the section, the text and the value
    // the port took instead.
    if (recognised) return;
    problems << QStringLiteral("Ключ %1 раздела [%2]: значение %3 не распознано; принято %4")
                    .arg(QString::fromLatin1(key), DecodeCp1251(section), Quoted(text),
                         DecodeCp1251(taken));
  };
  const auto text = [&](const char* key) -> std::optional<std::string> {
    // An absent key is not checked at all, since the parser's default is what the operator gets
    // and nothing was mistyped.
    if (!ini.ValueExists(section, key)) return std::nullopt;
    return ini.ReadString(section, key, "");
  };
  // A setting read by its parser, which puts its default in place of a text it does not know.
  const auto checkParsed = [&](const char* key, auto parse, auto format) {
    if (const auto value = text(key)) check(key, Recognised(*value, parse, format), *value, format(parse(*value)));
  };
  checkParsed("BaudRate", port::ParseBaudRate, port::BaudRateText);
  // CustomBaudRate matters only when BaudRate parses to the custom rate. Its absence reads as
  // "9600", which passes the check.
  if (const auto baud = text("BaudRate"); baud && port::ParseBaudRate(*baud) == port::brCustom) {
    const std::string custom = ini.ReadString(section, "CustomBaudRate", "9600");
    check("CustomBaudRate", port::ParseWholeNumber(custom).has_value(), custom, "9600");
  }
  checkParsed("StopBits", port::ParseStopBits, port::StopBitsText);
  checkParsed("DataBits", port::ParseDataBits, port::DataBitsText);
  checkParsed("Parity", port::ParseParity, port::ParityText);
  checkParsed("FlowControl", port::ParseFlowControl, port::FlowControlText);
  return problems;
}

QString SettingsFileUnreadReason(int error) {
  switch (error) {
    // No error gives an empty reason; LoadSettingsFile calls this only with a non-zero code.
    case 0:
      return {};
    case EFBIG:
      // The limit is shown in KiB, rounded down by the integer division.
      return QStringLiteral("файл больше %1 КиБ, это не файл настроек").arg(port::kLargestIniFile / 1024);
    case EISDIR:
      return QStringLiteral("на его месте папка");
    case EINVAL:
      return QStringLiteral("это не обычный файл (канал или устройство)");
    case EACCES:
    case EPERM:
      return QStringLiteral("нет прав на чтение");
    default:
      return QStringLiteral("ошибка системы %1").arg(error);
  }
}

}  // namespace velmora::console
