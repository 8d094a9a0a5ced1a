#include "console/session_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iterator>

#include <QDir>
#include <QFile>

#include "platform/system_error_text.h"

namespace velmora::console {

namespace {

// The file is ours to name, but the folder may be one others can write: a link placed there
// under the day's name is not followed, and only a regular file is appended to.
constexpr int kAppend = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

// How long frame lines wait to be written with the ones after them, and how many bytes of them
// are written at once whatever the time.
constexpr int kHoldMs = 250;
constexpr qsizetype kHeldMost = 64 * 1024;
// A frame line that comes when the oldest held one has waited this long takes them all along:
// on a busy line the writes ride on the traffic's own wake-ups, and the timer wakes the program
// only once the line has gone quiet.
constexpr std::chrono::milliseconds kWrittenAlongAfter(200);

// Lines kept while the file fails a write: beyond this the oldest are let go (and counted).
constexpr qsizetype kKeptMost = 8 * 1024 * 1024;

// What stands at `path` when it is not a file to append to, or the system's reason.
QString ReasonFor(const QString& path, int error) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) == 0) {
    // A link placed in a folder with the sticky bit is refused as "no permission" before the
    // open gets to refuse it as a link: the operator is told what is there.
    if (S_ISLNK(info.st_mode)) return QStringLiteral("на его месте символическая ссылка");
    if (S_ISDIR(info.st_mode)) return QStringLiteral("на его месте папка");
    if (S_ISFIFO(info.st_mode)) return QStringLiteral("на его месте именованный канал, а не обычный файл");
    if (!S_ISREG(info.st_mode)) return QStringLiteral("это не обычный файл");
  }
  return QString::fromStdString(platform::SystemErrorText(error));
}

qint64 LinesIn(const QByteArray& bytes) { return bytes.count('\n'); }

}  // namespace

SessionLog::SessionLog(Clock clock) : clock_(std::move(clock)) {
  holdTimer_.setSingleShot(true);
  QObject::connect(&holdTimer_, &QTimer::timeout, [this] { OnTimer(); });
}

SessionLog::~SessionLog() {
  // Its owner is going: what still goes to the file is not told anywhere.
  reportFailure_ = nullptr;
  WriteAllWaitingEvents();
  WriteHeld();
  CloseFile();
}

QDateTime SessionLog::Now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

QString SessionLog::FileNameFor(QDate day) {
  return QStringLiteral("velmora-") + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
}

QString SessionLog::FilePathFor(QDate day) const { return QDir(folder_).filePath(FileNameFor(day)); }

void SessionLog::Start(const QString& folder) {
  if (folder.isEmpty()) return;
  if (active_ && folder == folder_) return;
  WriteAllWaitingEvents();
  WriteHeld();
  CloseFile();
  folder_ = folder;
  failedDay_ = QDate();
  if (!active_) {
    openFailureTold_ = false;
    writeFailing_ = false;
    linesDropped_ = 0;
  }
  active_ = true;
}

void SessionLog::Stop() {
  WriteAllWaitingEvents();
  WriteHeld();
  if (writeFailing_ && (!held_.isEmpty() || linesDropped_ > 0) && reportFailure_)
    reportFailure_(QStringLiteral("Журнал сеанса не дописан в файл %1: не записано строк: %2.")
                       .arg(FilePathFor(fileDay_))
                       .arg(LinesIn(held_) + linesDropped_));
  CloseFile();
  active_ = false;
  failedDay_ = QDate();
  writeFailing_ = false;
  linesDropped_ = 0;
}

void SessionLog::WriteEvent(const QDateTime& time, const QString& text) {
  if (!active_) return;
  const auto after = std::upper_bound(waiting_.begin(), waiting_.end(), time,
                                      [](const QDateTime& at, const WaitingEvent& event) { return at < event.time; });
  waiting_.insert(after, {time, time.toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral("  ") + text});
  WriteWaitingEvents();
  ArmTimer();
}

void SessionLog::WriteEvent(const QString& text) { WriteEvent(Now(), text); }

void SessionLog::WriteFrameLine(const QDateTime& firstByteTime, const QString& text) {
  if (!active_) return;
  if (waiting_.empty()) {
    WriteLine(firstByteTime.date(), text, false);
    return;
  }
  WriteWaitingEvents(firstByteTime);
  WriteLine(firstByteTime.date(), text, false);
  // The events after it may have waited for this very line: they follow once the lines told
  // together with it have all come.
  if (!waiting_.empty()) holdTimer_.start(0);
}

void SessionLog::WriteWaitingEvents(std::optional<QDateTime> before) {
  // Before a frame line only the events earlier than it: the frame view no longer counts the
  // frame being told (nor those told with it) as open.
  const std::optional<QDateTime> until = before ? before : untoldSince_ ? untoldSince_() : std::nullopt;
  size_t ready = 0;
  while (ready < waiting_.size() && (!until || waiting_[ready].time < *until)) ++ready;
  if (ready == 0) return;
  std::vector<WaitingEvent> events(std::make_move_iterator(waiting_.begin()),
                                   std::make_move_iterator(waiting_.begin() + static_cast<std::ptrdiff_t>(ready)));
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(ready));
  for (const WaitingEvent& event : events) WriteLine(event.time.date(), event.line, true);
}

void SessionLog::WriteAllWaitingEvents() {
  std::vector<WaitingEvent> events;
  events.swap(waiting_);
  for (const WaitingEvent& event : events) WriteLine(event.time.date(), event.line, true);
}

void SessionLog::WriteLine(QDate day, const QString& line, bool atOnce) {
  if (day == failedDay_) return;
  if (fileDay_ != day) {
    WriteHeld();
    if (!OpenFileFor(day)) return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (held_.isEmpty()) heldSince_ = now;
  held_ += line.toUtf8();
  held_ += '\n';
  // A file that failed is tried again with every line that comes.
  if (atOnce || writeFailing_ || held_.size() >= kHeldMost || now - heldSince_ >= kWrittenAlongAfter)
    WriteHeld();
  ArmTimer();
}

void SessionLog::WriteHeld() {
  if (held_.isEmpty() || fd_ < 0) return;
  qsizetype taken = 0;
  int error = 0;
  while (taken < held_.size()) {
    const ssize_t written = ::write(fd_, held_.constData() + taken, static_cast<size_t>(held_.size() - taken));
    if (written < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (written == 0) {
      error = ENOSPC;
      break;
    }
    taken += written;
  }
  if (taken == held_.size()) {
    held_.clear();
    if (writeFailing_) {
      writeFailing_ = false;
      QString told = QStringLiteral("Журнал сеанса снова записывается в файл %1.").arg(FilePathFor(fileDay_));
      if (linesDropped_ > 0) told += QStringLiteral(" Пропущено строк: %1.").arg(linesDropped_);
      linesDropped_ = 0;
      if (reportFailure_) reportFailure_(told);
    }
    ArmTimer();
    return;
  }
  // The whole lines the system took stay in the file; the part of a line it took before it
  // failed is taken back out, and the line waits whole with the rest.
  const qsizetype whole = taken == 0 ? 0 : held_.lastIndexOf('\n', taken - 1) + 1;
  if (whole < taken) {
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end >= 0 && ::ftruncate(fd_, end - (taken - whole)) != 0) {
      // Cannot be taken back: the line is written whole after the piece when the file works.
    }
  }
  held_.remove(0, whole);
  KeepAtMost(kKeptMost);
  if (!writeFailing_) {
    writeFailing_ = true;
    if (reportFailure_)
      reportFailure_(QStringLiteral("Журнал сеанса не записывается в файл %1: %2. Строки ждут и будут "
                                    "дописаны, когда запись снова пойдёт.")
                         .arg(FilePathFor(fileDay_), ReasonFor(FilePathFor(fileDay_), error)));
  }
  ArmTimer();
}

void SessionLog::KeepAtMost(qsizetype bytes) {
  if (held_.size() <= bytes) return;
  const qsizetype end = held_.indexOf('\n', held_.size() - bytes - 1) + 1;
  linesDropped_ += LinesIn(held_.left(end));
  held_.remove(0, end);
}

bool SessionLog::OpenFileFor(QDate day) {
  CloseFile();
  const QString path = FilePathFor(day);
  // A folder typed into the dialog that does not exist yet is made; one that cannot be made
  // shows as the open's failure below.
  QDir().mkpath(folder_);
  int fd = ::open(QFile::encodeName(path).constData(), kAppend, 0644);
  int error = errno;
  if (fd >= 0) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
      ::close(fd);
      fd = -1;
    } else {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
  }
  if (fd < 0) {
    failedDay_ = day;
    Fail(path, error);
    return false;
  }
  fd_ = fd;
  fileDay_ = day;
  return true;
}

void SessionLog::CloseFile() {
  // What is held belongs to this file and nowhere else.
  linesDropped_ += LinesIn(held_);
  held_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  fileDay_ = QDate();
  ArmTimer();
}

void SessionLog::Fail(const QString& path, int error) {
  if (openFailureTold_) return;
  openFailureTold_ = true;
  if (reportFailure_)
    reportFailure_(QStringLiteral("Журнал сеанса не записывается в файл %1: %2. Работа продолжается без него.")
                       .arg(path, ReasonFor(path, error)));
}

void SessionLog::ArmTimer() {
  if (!waiting_.empty() || (!held_.isEmpty() && !writeFailing_)) {
    if (!holdTimer_.isActive()) holdTimer_.start(kHoldMs);
  } else {
    holdTimer_.stop();
  }
}

void SessionLog::OnTimer() {
  WriteWaitingEvents();
  if (!writeFailing_) WriteHeld();
  ArmTimer();
}

}  // namespace velmora::console
