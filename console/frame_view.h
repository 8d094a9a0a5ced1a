#pragma once
// The frame view: the line's traffic, both directions, one line per frame in time order.
//
// The window hands over what it received (with the times the device's I/O thread took the
// bytes off the line), what it wrote, the keying of the transmitter and the line conditions;
// FrameSplitter cuts frames, and every finished frame becomes one line, told by `FrameLine`
// whatever the receive pane shows at the time (the pane, the capture and anything else that
// keeps a record take it from there):
//
//   12:04:31.190 +1532 мс →   8  01 03 00 00 00 01 84 0A   ........  CRC ✓
//
// the local time of the frame's first byte to the millisecond, the silence before it (from the
// end of the frame of either direction that ended last), the direction (→ sent, ← received), the
// byte count, the bytes in hexadecimal with the line conditions where they happened, the bytes as
// Windows-1251 text with the receive pane's stand-ins for control characters, the checksum
// verdict ("CRC ✓", "LRC ✓", or "CRC ✗", "LRC ✗" where it failed), and "эхо" or "коллизия" for
// what was heard back while the transmitter was keyed. The silence always takes eight columns, so
// the columns after it stand still: milliseconds below ten seconds ("+1532 мс"), then seconds to
// a tenth below ten minutes ("+23,3 с"), whole minutes below ten hours ("+125 мин"), whole hours
// below ten days ("+47 ч"), whole days ("+12 сут", ">999 сут" beyond).
// A frame ends by silence one gap after its last byte; its line is told when the next traffic
// comes or, on a line gone quiet, by the view's own timer a little (50 ms) later.
//
// The view also tells, as a line of its own, when the device's driver refused the low latency
// that keeps received times true.
//
// Used on the user-interface thread only.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include "console/frame_splitter.h"
#include "console/receive_view.h"
#include "platform/comm_device.h"

namespace velmora::console {

class FrameView : public QObject {
  Q_OBJECT

 public:
  explicit FrameView(QObject* parent = nullptr);

  void SetGap(FrameClock::duration gap) { splitter_.SetGap(gap); }
  // Asked for the gap whenever traffic is cut into frames and by Gap(), so that it follows the
  // port's line settings.
  void SetGapSource(std::function<FrameClock::duration()> source) { gapSource_ = std::move(source); }
  FrameClock::duration Gap() const { return gapSource_ ? gapSource_() : splitter_.Gap(); }

  // Received bytes; `times` as TComPort::ReadTextTimed gives them (none: taken as now). Only
  // while lines are wanted, as the bytes sent and the line conditions below.
  void NoteReceived(std::string_view bytes, const std::vector<platform::ArrivalTime>& times);
  // Bytes the window wrote to the line, now or, for bytes told once they have gone, from `at`.
  // The one place the sent side enters.
  void NoteSent(std::string_view bytes, std::optional<FrameClock::time_point> at = std::nullopt);
  void NoteKeyed(bool on);
  // A line condition the device reported. It goes before the last piece of the bytes received
  // with it (the piece the driver marked; earlier pieces of the same delivery came before it),
  // or where the line stands once the delivery brought no bytes.
  void NoteLineError(const QString& marker);
  // The device's driver refused low latency: a line says so.
  void NoteLowLatencyRefused(const QString& device);
  // Ends what is open (the port closes).
  void Finish();
  // Whether anyone takes the lines now (the pane shows frames, a record is kept). While nobody
  // does, the traffic is not looked at (only the keying is followed), which would cost the other
  // display modes their speed; once someone does, frames are cut as on a line just opened, so
  // that nothing from before, such as the rest of a frame begun then, shows as a frame.
  void SetLinesWanted(bool wanted);
  bool LinesWanted() const { return linesWanted_; }
  // The local time of the first byte of the oldest frame whose line is still to come (a line
  // condition waiting for its bytes counts as one); none while nothing is open.
  std::optional<QDateTime> UntoldSince() const;

  // The note of a driver's refusal.
  static QString LowLatencyRefusedLine(const QString& device, const QDateTime& at);
  // One frame's line; `firstByte` the local time of its first byte.
  static QString FormatLine(const Frame& frame, const QDateTime& firstByte);
  // How a frame's line (as FormatLine writes it) is painted, by the frame itself: sent frames
  // apart from received ones, our own echo greyed, a collision in the colour of an error; a
  // failed check's verdict in that colour too.
  static LineInk InkOf(const Frame& frame, const QString& line);
  // The local time of a moment of the steady clock.
  static QDateTime WallTime(FrameClock::time_point at);

 signals:
  // A finished frame's line (or the view's own note), at `time`, the frame's first byte, and how
  // it is painted.
  void FrameLine(const QString& line, const QDateTime& time, const velmora::console::LineInk& ink);

 private:
  void UpdateGap();
  void Tell(std::vector<Frame>& done);
  void PlaceMarkers(std::optional<FrameClock::time_point> at);
  void ArmExpiry();
  void OnExpiry();

  FrameSplitter splitter_;
  QTimer expiry_;
  struct PendingMarker {
    std::string text;
    FrameClock::time_point noted;
  };
  std::vector<PendingMarker> markers_;  // reported, not yet placed
  QTimer markersWithoutBytes_;           // places them after a delivery that brought no bytes
  std::vector<Frame> done_;
  std::function<FrameClock::duration()> gapSource_;
  bool linesWanted_ = true;
};

}  // namespace velmora::console
