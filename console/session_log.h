#pragma once
// SessionLog: what happened on the line, written to one file per day in a folder the operator
// chose — the events of the port (opened, closed, lost, back, RTS up and down, line errors, the
// keying's time-outs) as timestamped lines, and the frame view's lines as they are.
//
// A session runs from Start (the port opened, a folder set) to Stop (the port closed by the
// operator or the program); a lost device does not end it, so its return is written too. The file
// of a day is `velmora-YYYY-MM-DD.log` in the folder, in UTF-8. An event line is handed to the
// system at once, with every line before it: the events are what the log is read for after
// something went wrong, the program's own end included. Frame lines, which a busy line brings by
// the hundred a second, are gathered and handed over together at the latest a quarter of a
// second later (at once when many wait, and with the next frame line once the oldest has waited
// most of that), so that the log costs a write a pause rather than a write a frame, and no
// wake-ups of its own while the line is busy. Every line goes to the file of the day its time
// falls on (a frame line's time is its first byte's), whatever order the lines come in: a frame
// that began before midnight is written whole into the old day's file even when it ends, or is
// written, after it. Files are appended to, never cut; a folder that is missing is made.
//
// Every line of a file is in time order. A frame line is told only once its frame has ended,
// later than the events that happened meanwhile: an event that a frame still open began before
// waits for that frame's line and follows it (the window says, through the untold-lines source,
// where the oldest open frame began).
//
// A file that cannot be opened is told once per session through the failure reporter, with its
// path and the system's reason (Russian), naming what stands at its place when that is not a
// file (a folder, a link, a pipe); the session goes on without that file (the next day's file is
// tried when the day changes). A file that fails a write (a full disk) keeps its lines: they are
// tried again, whole, with the next line, and written once the system takes them. The failure is
// told once, and once more when the file takes lines again. A line is in the file whole or not at
// all: the part of one that the system took before it failed is taken back out.
// The clock is injectable for tests.
//
// User-interface thread only (it needs the thread's event loop to hand gathered lines over).

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimer>

namespace velmora::console {

class SessionLog {
 public:
  using Clock = std::function<QDateTime()>;
  using FailureReporter = std::function<void(const QString& line)>;
  using UntoldSince = std::function<std::optional<QDateTime>()>;

  // `clock` gives the time of events written without one (null: the system's local time).
  explicit SessionLog(Clock clock = nullptr);
  ~SessionLog();
  SessionLog(const SessionLog&) = delete;
  SessionLog& operator=(const SessionLog&) = delete;

  // Told of a file that fails and of one that works again.
  void SetFailureReporter(FailureReporter reporter) { reportFailure_ = std::move(reporter); }
  // The time of the first byte of the oldest frame whose line is still to come (none: no such
  // frame); events after it wait for its line. Without a source events are written at once.
  void SetUntoldLines(UntoldSince source) { untoldSince_ = std::move(source); }

  // Starts a session writing into `folder`; an empty folder starts none. A session already
  // running goes on (into the new folder from its next line when the folder differs).
  void Start(const QString& folder);
  void Stop();
  bool Active() const { return active_; }
  const QString& Folder() const { return folder_; }

  // An event line: "HH:MM:SS.mmm  text", handed to the system at once unless a frame line of
  // an earlier time is still to come. Nothing outside a session.
  void WriteEvent(const QDateTime& time, const QString& text);
  // The same at the clock's present time.
  void WriteEvent(const QString& text);
  // A frame line as the frame view shows it, into the file of `firstByteTime`'s day.
  void WriteFrameLine(const QDateTime& firstByteTime, const QString& text);

  QDateTime Now() const;
  // The file that holds the lines of `day`.
  QString FilePathFor(QDate day) const;
  static QString FileNameFor(QDate day);

 private:
  struct WaitingEvent {
    QDateTime time;
    QString line;
  };

  void WriteLine(QDate day, const QString& line, bool atOnce);
  // Writes, in time order, the events earlier than `before` (a frame line about to be written),
  // or without it those that no untold frame line precedes.
  void WriteWaitingEvents(std::optional<QDateTime> before = std::nullopt);
  void WriteAllWaitingEvents();
  // Hands the gathered lines to the system; those it does not take stay, whole.
  void WriteHeld();
  void KeepAtMost(qsizetype bytes);
  bool OpenFileFor(QDate day);
  void CloseFile();
  void Fail(const QString& path, int error);
  void ArmTimer();
  void OnTimer();

  Clock clock_;
  FailureReporter reportFailure_;
  UntoldSince untoldSince_;
  QString folder_;
  bool active_ = false;
  bool openFailureTold_ = false;
  int fd_ = -1;
  QDate fileDay_;    // whose file fd_ is
  QByteArray held_;  // whole lines for fd_ not yet handed to the system, or not taken by it
  std::chrono::steady_clock::time_point heldSince_;  // when the oldest of them came
  QTimer holdTimer_;
  QDate failedDay_;  // whose file failed to open in this session: not tried again
  bool writeFailing_ = false;  // the last write failed: held_ waits for the next try
  qint64 linesDropped_ = 0;    // lines let go while the file failed, for the operator
  std::vector<WaitingEvent> waiting_;  // events behind an untold frame line, in time order
};

}  // namespace velmora::console
