#include "console/frame_view.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "console/cp1251.h"
#include "console/receive_view.h"

namespace velmora::console {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// The columns of the bytes line up for frames of up to this many bytes; longer ones run on.
constexpr int kAlignedBytes = 8;

// How long past the silence that ends it a frame waits for its line when nothing else comes.
// Traffic that comes sooner ends it by its own time (as the next poll or answer does), so a busy
// line wakes the view once a pause instead of once a frame; the pane shows lines only at its
// next refresh (every 50 ms) anyway.
constexpr milliseconds kExpirySlack(50);

// Appends the bytes in hexadecimal, one blank apart, with the line conditions where they
// happened; the characters are written in place (a frame's line is made for every frame).
void AppendHexAndMarkers(QString& line, const Frame& frame) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const qsizetype start = line.size();
  auto marker = frame.markers.begin();
  const auto markersAt = [&](size_t position) {
    for (; marker != frame.markers.end() && marker->first <= position; ++marker) {
      if (line.size() > start) line += u' ';
      line += QString::fromLatin1(marker->second);
    }
  };
  for (size_t i = 0; i < frame.bytes.size();) {
    markersAt(i);
    // Up to the next marker the bytes go in one run.
    const size_t runEnd = marker == frame.markers.end() ? frame.bytes.size()
                                                        : std::min(frame.bytes.size(), marker->first);
    const qsizetype at = line.size();
    const bool first = at == start;
    line.resize(at + static_cast<qsizetype>(runEnd - i) * 3 - (first ? 1 : 0));
    QChar* out = line.data() + at;
    for (size_t k = i; k < runEnd; ++k) {
      if (k != i || !first) *out++ = u' ';
      const auto b = static_cast<uint8_t>(frame.bytes[k]);
      *out++ = QChar(kDigits[b >> 4]);
      *out++ = QChar(kDigits[b & 15]);
    }
    i = runEnd;
  }
  markersAt(frame.bytes.size());
}

// Fills with blanks up to `width` characters from `from`.
void PadFrom(QString& line, qsizetype from, qsizetype width) {
  if (line.size() - from < width) line.resize(from + width, u' ');
}

// Appends "HH:mm:ss.zzz", as QDateTime::toString writes it, without its format parser and
// calendar.
void AppendTimeOfDay(QString& line, QTime time) {
  const int parts[] = {time.hour(), time.minute(), time.second()};
  const char16_t after[] = {u':', u':', u'.'};
  for (int i = 0; i < 3; ++i) {
    line += QChar(u'0' + parts[i] / 10);
    line += QChar(u'0' + parts[i] % 10);
    line += QChar(after[i]);
  }
  const int ms = time.msec();
  line += QChar(u'0' + ms / 100);
  line += QChar(u'0' + ms / 10 % 10);
  line += QChar(u'0' + ms % 10);
}

// Appends `prefix` and the number right-justified together in `width` characters, as
// (prefix + QString::number(number)).rightJustified(width) does.
void AppendJustified(QString& line, std::string_view prefix, int64_t number, int width) {
  char digits[24];
  int count = 0;
  // Digits of the magnitude, taken from a negative number so that the smallest one has one too.
  int64_t rest = number < 0 ? number : -number;
  do {
    digits[count++] = static_cast<char>('0' - rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (number < 0) digits[count++] = '-';
  for (int pad = width - count - static_cast<int>(prefix.size()); pad > 0; --pad) line += u' ';
  for (const char c : prefix) line += QLatin1Char(c);
  while (count > 0) line += QLatin1Char(digits[--count]);
}

// The silence's column: "+9999 мс", "+599,9 с", "+599 мин", "+239 ч", "+999 сут".
constexpr int kSilenceWidth = 8;

// Appends the silence right-justified in kSilenceWidth characters, in the unit that keeps it
// within them: milliseconds below ten seconds, as the column always showed them; beyond, seconds
// to a tenth, then whole minutes, hours and days. Each figure is cut, not rounded, so that a
// unit never shows a value that belongs to the next.
void AppendSilence(QString& line, FrameClock::duration silence) {
  const int64_t ms = std::max<int64_t>(0, duration_cast<milliseconds>(silence).count());
  constexpr int64_t kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute, kDay = 24 * kHour;
  if (ms < 10 * kSecond) {
    AppendJustified(line, "+", ms, 5);
    line += QStringLiteral(" мс");
    return;
  }
  QString field;
  if (ms < 10 * kMinute)
    field = QStringLiteral("+%1,%2 с").arg(ms / kSecond).arg(ms / 100 % 10);
  else if (ms < 10 * kHour)
    field = QStringLiteral("+%1 мин").arg(ms / kMinute);
  else if (ms < 10 * kDay)
    field = QStringLiteral("+%1 ч").arg(ms / kHour);
  else if (ms / kDay <= 999)
    field = QStringLiteral("+%1 сут").arg(ms / kDay);
  else
    field = QStringLiteral(">999 сут");
  line += field.rightJustified(kSilenceWidth);
}

// Appends the bytes as Windows-1251 text with the receive pane's stand-ins.
void AppendText(QString& line, const std::string& bytes) {
  const qsizetype at = line.size();
  AppendDecodedCp1251(line, bytes);
  QChar* const end = line.data() + line.size();
  for (QChar* c = line.data() + at; c != end; ++c) *c = ReceiveTextView::Shown(*c);
}

}  // namespace

FrameView::FrameView(QObject* parent) : QObject(parent), splitter_(std::chrono::microseconds(1750)) {
  expiry_.setSingleShot(true);
  expiry_.setTimerType(Qt::PreciseTimer);
  connect(&expiry_, &QTimer::timeout, this, &FrameView::OnExpiry);
  markersWithoutBytes_.setSingleShot(true);
  markersWithoutBytes_.setInterval(0);
  connect(&markersWithoutBytes_, &QTimer::timeout, this, [this] {
    PlaceMarkers(std::nullopt);
    Tell(done_);
  });
}

QDateTime FrameView::WallTime(FrameClock::time_point at) {
  const auto ago = FrameClock::now() - at;
  const auto wall = std::chrono::system_clock::now() - duration_cast<std::chrono::system_clock::duration>(ago);
  const qint64 ms = duration_cast<milliseconds>(wall.time_since_epoch()).count();
  // The zone's offset is asked of the system once a minute (zones change theirs only on whole
  // minutes): asking for every frame makes the C library look the zone's file up on disk each
  // time, which cost more than all else that makes a frame's line.
  struct Offset {
    qint64 minute = std::numeric_limits<qint64>::min();
    int seconds = 0;
  };
  thread_local Offset offset;
  const qint64 minute = ms >= 0 ? ms / 60000 : (ms - 59999) / 60000;
  if (minute != offset.minute) {
    offset.minute = minute;
    offset.seconds = QDateTime::fromMSecsSinceEpoch(minute * 60000).offsetFromUtc();
  }
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset.seconds);
}

LineInk FrameView::InkOf(const Frame& frame, const QString& line) {
  static const QColor kError(0xB0, 0x00, 0x00);
  LineInk ink;
  if (frame.echo == FrameEcho::Collision)
    ink.text = kError;
  else if (frame.echo == FrameEcho::Echo)
    ink.text = QColor(0x90, 0x90, 0x90);
  else if (frame.direction == FrameDirection::Sent)
    ink.text = QColor(0x00, 0x3C, 0xB4);
  if (frame.check == FrameCheck::CrcFailed || frame.check == FrameCheck::LrcFailed) {
    const QString verdict =
        frame.check == FrameCheck::CrcFailed ? QStringLiteral("CRC ✗") : QStringLiteral("LRC ✗");
    // The verdict follows the text column, so it is the last one in the line.
    const qsizetype at = line.lastIndexOf(verdict);
    if (at >= 0) {
      ink.markFrom = static_cast<int>(at);
      ink.markTo = static_cast<int>(at + verdict.size());
      ink.mark = kError;
    }
  }
  return ink;
}

QString FrameView::FormatLine(const Frame& frame, const QDateTime& firstByte) {
  QString line;
  line.reserve(static_cast<qsizetype>(64 + frame.bytes.size() * 4));
  AppendTimeOfDay(line, firstByte.time());
  line += u' ';
  if (frame.silence)
    AppendSilence(line, *frame.silence);
  else
    line.resize(line.size() + kSilenceWidth, u' ');
  line += u' ';
  line += frame.direction == FrameDirection::Sent ? QStringLiteral("→ ") : QStringLiteral("← ");
  AppendJustified(line, {}, static_cast<int64_t>(frame.bytes.size()), 3);
  line += QStringLiteral("  ");
  const qsizetype hexFrom = line.size();
  AppendHexAndMarkers(line, frame);
  PadFrom(line, hexFrom, kAlignedBytes * 3 - 1);
  line += QStringLiteral("   ");
  const qsizetype textFrom = line.size();
  AppendText(line, frame.bytes);
  PadFrom(line, textFrom, kAlignedBytes);
  switch (frame.check) {
    case FrameCheck::None: break;
    case FrameCheck::Crc: line += QStringLiteral("  CRC ✓"); break;
    case FrameCheck::Lrc: line += QStringLiteral("  LRC ✓"); break;
    case FrameCheck::CrcFailed: line += QStringLiteral("  CRC ✗"); break;
    case FrameCheck::LrcFailed: line += QStringLiteral("  LRC ✗"); break;
  }
  if (frame.echo == FrameEcho::Echo) line += QStringLiteral("  эхо");
  if (frame.echo == FrameEcho::Collision) line += QStringLiteral("  коллизия");
  while (line.endsWith(u' ')) line.chop(1);
  return line;
}

void FrameView::UpdateGap() {
  if (gapSource_) splitter_.SetGap(gapSource_());
}

void FrameView::SetLinesWanted(bool wanted) {
  if (wanted == linesWanted_) return;
  linesWanted_ = wanted;
  splitter_.Restart();
  done_.clear();
  markers_.clear();
  markersWithoutBytes_.stop();
  expiry_.stop();
}

std::optional<QDateTime> FrameView::UntoldSince() const {
  if (!linesWanted_) return std::nullopt;
  std::optional<FrameClock::time_point> oldest = splitter_.OpenSince();
  for (const PendingMarker& marker : markers_)
    if (!oldest || marker.noted < *oldest) oldest = marker.noted;
  if (!oldest) return std::nullopt;
  return WallTime(*oldest);
}

void FrameView::NoteReceived(std::string_view bytes, const std::vector<platform::ArrivalTime>& times) {
  if (!linesWanted_) return;
  UpdateGap();
  if (times.empty()) {
    const auto now = FrameClock::now();
    PlaceMarkers(now);
    splitter_.Add(FrameDirection::Received, bytes, now, done_);
  } else {
    for (size_t i = 0; i < times.size(); ++i) {
      const size_t from = std::min<size_t>(times[i].position, bytes.size());
      const size_t to = i + 1 < times.size() ? std::min<size_t>(times[i + 1].position, bytes.size()) : bytes.size();
      if (i + 1 == times.size()) PlaceMarkers(times[i].time);
      splitter_.Add(FrameDirection::Received, bytes.substr(from, to - from), times[i].time, done_);
    }
  }
  Tell(done_);
}

void FrameView::NoteSent(std::string_view bytes, std::optional<FrameClock::time_point> at) {
  if (!linesWanted_) return;
  PlaceMarkers(std::nullopt);
  UpdateGap();
  splitter_.Add(FrameDirection::Sent, bytes, at.value_or(FrameClock::now()), done_);
  Tell(done_);
}

void FrameView::NoteKeyed(bool on) {
  PlaceMarkers(std::nullopt);
  splitter_.SetKeyed(on, done_);
  Tell(done_);
}

void FrameView::NoteLineError(const QString& marker) {
  if (!linesWanted_) return;
  // The bytes of the same delivery are handed over after it, or not at all.
  markers_.push_back({marker.toStdString(), FrameClock::now()});
  markersWithoutBytes_.start();
}

void FrameView::PlaceMarkers(std::optional<FrameClock::time_point> at) {
  markersWithoutBytes_.stop();
  for (const PendingMarker& marker : markers_) splitter_.AddMarker(marker.text, at.value_or(marker.noted), done_);
  markers_.clear();
}

QString FrameView::LowLatencyRefusedLine(const QString& device, const QDateTime& at) {
  return at.toString(QStringLiteral("HH:mm:ss.zzz")) +
         QStringLiteral(" Драйвер порта %1 отказал в малой задержке приема: адаптер может "
                        "задерживать принятые байты, времена и границы кадров неточны")
             .arg(device);
}

void FrameView::NoteLowLatencyRefused(const QString& device) {
  const QDateTime now = QDateTime::currentDateTime();
  emit FrameLine(LowLatencyRefusedLine(device, now), now, LineInk{});
}

void FrameView::Finish() {
  PlaceMarkers(std::nullopt);
  splitter_.Finish(done_);
  Tell(done_);
}

void FrameView::Tell(std::vector<Frame>& done) {
  // Taken out first: a receiver of a line may hand the view more.
  std::vector<Frame> frames;
  frames.swap(done);
  if (linesWanted_) {
    for (const Frame& frame : frames) {
      const QDateTime time = WallTime(frame.first);
      const QString line = FormatLine(frame, time);
      emit FrameLine(line, time, InkOf(frame, line));
    }
  }
  ArmExpiry();
}

void FrameView::ArmExpiry() {
  const auto deadline = splitter_.Deadline();
  if (!deadline) {
    expiry_.stop();
    return;
  }
  // Past the deadline: a frame ends only once the silence is longer than the gap.
  const auto wait = std::chrono::ceil<milliseconds>(*deadline - FrameClock::now()) + milliseconds(1) + kExpirySlack;
  expiry_.start(std::max(milliseconds(0), wait));
}

void FrameView::OnExpiry() {
  PlaceMarkers(std::nullopt);
  splitter_.Expire(FrameClock::now(), done_);
  Tell(done_);
}

}  // namespace velmora::console
