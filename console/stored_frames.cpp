/*
 * Keeps the function-key frames in the settings file's "Frames" section, one CP1251 value per key
 * F1 to F12. StoredFrameValue joins a frame's fields with ';', and ParseStoredFrameValue splits
 * them back and checks each. ReadStoredFrames turns each key that does not read into a free frame
 * plus a problem line. WriteStoredFrames uses the same parse to decide which free keys it may
 * overwrite.
 */
#include "console/stored_frames.h"

#include <charconv>
#include <vector>

#include "console/cp1251.h"
#include "platform/ascii_case.h"
#include "port/ini_file.h"

namespace velmora::console {
namespace {

constexpr char kSection[] = "Frames";

// The index counts from zero and the key from one: index 0 is "F1", index 11 is "F12".
std::string KeyName(size_t index) { return "F" + std::to_string(index + 1); }

std::string AsciiLowerCase(std::string_view word) {
  std::string lower(word);
  for (char& c : lower) c = platform::AsciiLower(c);
  return lower;
}

}  // namespace

// The word is lowered before the key lookup, so "HEX" and "Hex" read as "hex" does.
std::optional<SendMode> ReadSendModeWord(std::string_view word) { return ParseSendModeKey(AsciiLowerCase(word)); }

std::optional<CheckKind> ReadCheckKindWord(std::string_view word) {
  return ParseCheckKindKey(AsciiLowerCase(word));
}

QStringList SendModeCaptions() { return {QStringLiteral("Текст"), QStringLiteral("Hex")}; }

QStringList CheckKindCaptions() {
  return {QStringLiteral("Без контроля"), QStringLiteral("CRC-16/Modbus"), QStringLiteral("LRC"),
          QStringLiteral("XOR"), QStringLiteral("Сумма (8 бит)")};
}

std::string StoredFrameValue(const StoredFrame& frame) {
  if (frame.Empty()) return {};
  return EncodeCp1251(frame.name) + ';' + std::string(SendModeKey(frame.mode)) + ';' +
         std::string(CheckKindKey(frame.check)) + ';' + std::to_string(frame.periodMs) + ';' +
         EncodeCp1251(frame.line);
}

std::optional<StoredFrame> ParseStoredFrameValue(std::string_view value, QString* problem) {
  problem->clear();
  if (value.empty()) return std::nullopt;
  std::vector<std::string_view> fields;
  // Only the first four ';' split the value, so a line holding ';' stays whole:
  // "A;hex;none;0;01;02" gives fields A, hex, none, 0 and the line "01;02".
  for (int i = 0; i < 4; ++i) {
    const size_t end = value.find(';');
    if (end == std::string_view::npos) {
      *problem = QStringLiteral("нужно имя;режим;контроль;период;строка");
      return std::nullopt;
    }
    fields.push_back(value.substr(0, end));
    value.remove_prefix(end + 1);
  }
  StoredFrame frame;
  frame.name = DecodeCp1251(fields[0]);
  frame.line = DecodeCp1251(value);
  const std::optional<SendMode> mode = ReadSendModeWord(fields[1]);
  const std::optional<CheckKind> check = ReadCheckKindWord(fields[2]);
  int period = -1;
  // The whole field must be the number: "10ms" stops at 'm', so the end check below rejects it.
  const auto [end, error] = std::from_chars(fields[3].data(), fields[3].data() + fields[3].size(), period);
  // The checks run in this order and only the first failure is named; StoredFrameProblem runs only
  // on a frame whose words and period already read.
  if (!mode) {
    *problem = QStringLiteral("режим не text и не hex");
  } else if (!check) {
    *problem = QStringLiteral("контроль не none, crc16, lrc, xor и не sum8");
  } else if (error != std::errc() || end != fields[3].data() + fields[3].size() || period < 0 ||
             period > kLongestPollPeriodMs) {
    *problem = QStringLiteral("период не число миллисекунд от 0 до %1").arg(kLongestPollPeriodMs);
  } else {
    frame.mode = *mode;
    frame.check = *check;
    frame.periodMs = period;
    *problem = StoredFrameProblem(frame);
  }
  if (!problem->isEmpty()) return std::nullopt;
  return frame;
}

StoredFrames ReadStoredFrames(const port::IniFile& ini, QStringList* problems) {
  StoredFrames frames;
  for (size_t i = 0; i < frames.size(); ++i) {
    const std::string key = KeyName(i);
    const std::string value = ini.ReadString(kSection, key, "");
    QString problem;
    // An empty or absent value gives no frame and no problem, so a free key is not reported.
    if (std::optional<StoredFrame> frame = ParseStoredFrameValue(value, &problem))
      frames[i] = std::move(*frame);
    else if (!problem.isEmpty())
      *problems << QStringLiteral("Ключ %1 раздела [Frames]: «%2» — %3; запись не прочитана и остаётся в "
                                  "файле как есть, клавиша свободна")
                       .arg(QString::fromLatin1(key), DecodeCp1251(value), problem);
  }
  return frames;
}

void WriteStoredFrames(port::IniFile& ini, const StoredFrames& frames) {
  for (size_t i = 0; i < frames.size(); ++i) {
    const std::string key = KeyName(i);
    const std::string value = StoredFrameValue(frames[i]);
    if (value.empty()) {
      // A file that never had frames stays without the section; a text that did not read stays
      // for the operator to mend, as the load said.
      const std::string current = ini.ReadString(kSection, key, "");
      QString problem;
      // The key is skipped when it was never written, or when its text fails with a problem. A
      // free key whose old text reads as a frame is overwritten with the empty value.
      if (!ini.ValueExists(kSection, key) || (!ParseStoredFrameValue(current, &problem) && !problem.isEmpty()))
        continue;
    }
    ini.WriteString(kSection, key, value);
  }
}

QString StoredFrameProblem(const StoredFrame& frame) {
  if (frame.Empty()) return {};
  if (frame.name.contains(u';')) return QStringLiteral("в имени не может быть «;»");
  // The count is in UTF-16 code units, as QString::size gives them.
  if (frame.name.size() > kLongestFrameName)
    return QStringLiteral("имя длиннее %1 знаков").arg(kLongestFrameName);
  // The file trims a value's blanks: a text that ends in one would come back without it.
  if (frame.mode == SendMode::kText && frame.line.back().isSpace())
    return QStringLiteral("текст не может кончаться пробелом: в конце пишите \\x20");
  // Frames built in code reach this check without having passed through the parse.
  if (frame.periodMs < 0 || frame.periodMs > kLongestPollPeriodMs)
    return QStringLiteral("период не от 0 до %1 мс").arg(kLongestPollPeriodMs);
  // The line's own parse runs last, so its error shows only when everything else is fine.
  const ParsedLine parsed = ParseSendLine(frame.line, frame.mode);
  if (!parsed.Ok()) return parsed.error;
  return {};
}

}  // namespace velmora::console
