/*
 * Reads and writes the send line's history file. Reading splits the file's bytes at LF, drops
 * empty lines and decodes each remaining line from Windows-1251. Saving encodes each line with an
 * LF after it and hands the whole text to port::ReplaceFileContents, which refuses links. A failed
 * save comes back as the operator's message, whose reason is built from the system's error number.
 */
#include "console/send_history.h"

#include <QFile>

#include <cerrno>
#include <filesystem>
#include <string>

#include "console/cp1251.h"
#include "port/atomic_file.h"

namespace velmora::console {

namespace {

std::string FileSystemName(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Turns the error number returned by ReplaceFileContents into the reason shown after the file's
// name; a number without a case of its own is shown as it is.
QString WriteFailureReason(int error) {
  switch (error) {
    case ELOOP:
      return QStringLiteral("на его месте символическая ссылка, по ней история не пишется");
    case EISDIR:
      return QStringLiteral("на его месте папка");
    case EINVAL:
      return QStringLiteral("это не обычный файл (канал или устройство)");
    case EACCES:
    case EPERM:
      return QStringLiteral("нет прав на запись");
    case ENOSPC:
      return QStringLiteral("на диске нет места");
    default:
      return QStringLiteral("ошибка системы %1").arg(error);
  }
}

}  // namespace

QStringList ReadSendHistory(const QString& path) {
  const std::optional<std::string> content =
      port::ReadWholeFile(FileSystemName(path), nullptr, kLargestSendHistory, port::Links::kRefuse);
  QStringList lines;
  if (!content) return lines;
  std::string_view rest(*content);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // Empty pieces are skipped, so "a\n\nb\n" reads as two lines, and the LF that ends the file
    // adds no empty line after them.
    if (!line.empty()) lines << DecodeCp1251(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

QString SaveSendHistory(const QString& path, const QStringList& lines) {
  const std::string name = FileSystemName(path);
  std::string content;
  for (const QString& line : lines) content += EncodeCp1251(line) + '\n';
  // An empty history needs no file: none is made, and nothing is said of a link in its place.
  std::error_code statusError;
  // With a regular file already there, an empty list still replaces it, leaving the file empty; a
  // failed status read counts as no file.
  if (lines.isEmpty() && !std::filesystem::is_regular_file(std::filesystem::symlink_status(name, statusError)))
    return {};
  const int error = port::ReplaceFileContents(name, content, port::Links::kRefuse);
  if (error == 0) return {};
  return QStringLiteral("Не удалось записать историю строки передачи в файл ") + path + QStringLiteral(": ") +
         WriteFailureReason(error);
}

}  // namespace velmora::console
