// The frame view through the real window: the "Кадры" mode on a pseudo-terminal whose far end
// the test plays, both directions in one timeline, the times and silences as written, the
// capture of the lines; and the line's own form.
#include "console/frame_view.h"

#include <chrono>
#include <thread>

#include <QDir>
#include <QRegularExpression>
#include <QtTest>

#include "console/main_window.h"
#include "tests/support/pty_pair.h"
#include "window_fixture.h"

using namespace velmora;
using console::Frame;
using console::FrameCheck;
using console::FrameDirection;
using console::FrameEcho;
using console::FrameView;
using console::MainWindow;
using console::testing::WindowFixture;
using namespace std::chrono_literals;

namespace {

const std::string kPoll("\x01\x03\x00\x00\x00\x01\x84\x0A", 8);
const std::string kAnswer("\x01\x03\x02\x00\x0A\x38\x43", 7);

QToolButton* FramesButton(const WindowFixture& f) { return f.FramesButton(); }

struct PaneLine {
  QString text;
  console::LineInk ink;
};

// The lines the pane shows, its own wrapping undone, with their inks. Not its Text(): that is what
// arrived, where a frame's text column gives back its line feeds.
QList<PaneLine> InkedPaneLines(const WindowFixture& f) {
  f.window->ReceiveContent().Flush();
  const console::ReceiveTextView* view = f.ReceiveView();
  QList<PaneLine> lines;
  PaneLine line;
  for (int i = 0; i < view->LineCount(); ++i) {
    if (line.text.isEmpty()) line.ink = view->ShownLineInk(i);
    line.text += view->ShownLine(i);
    if (view->ShownLine(i).size() == view->Columns()) continue;  // wrapped by the view
    if (!line.text.isEmpty()) lines << line;
    line = {};
  }
  return lines;
}

QStringList PaneLines(const WindowFixture& f) {
  QStringList lines;
  for (const PaneLine& line : InkedPaneLines(f)) lines << line.text;
  return lines;
}

// The colours frames of a kind are painted in.
QColor SentColour() {
  Frame frame;
  frame.direction = FrameDirection::Sent;
  return FrameView::InkOf(frame, {}).text;
}
QColor ErrorColour() {
  Frame frame;
  frame.echo = FrameEcho::Collision;
  return FrameView::InkOf(frame, {}).text;
}

// The pieces of a frame line: time, silence (-1: none), direction, count, the bytes' columns.
struct Parsed {
  QTime time;
  int silenceMs = -1;
  QString direction;
  int count = 0;
  QString hex;
};

Parsed Parse(const QString& line) {
  static const QRegularExpression form(
      R"(^(\d\d:\d\d:\d\d\.\d\d\d) (?:\s*\+(\d+) мс|\s{8}) ([→←])\s+(\d+)  ((?:[0-9A-F]{2} ?)+))");
  const QRegularExpressionMatch m = form.match(line);
  if (!m.hasMatch()) return {};
  return {QTime::fromString(m.captured(1), "HH:mm:ss.zzz"), m.captured(2).isEmpty() ? -1 : m.captured(2).toInt(),
          m.captured(3), m.captured(4).toInt(), m.captured(5).trimmed()};
}

QString Hex(const std::string& bytes) {
  return QByteArray::fromStdString(bytes).toHex(' ').toUpper();
}

// Milliseconds of the local time of day of a steady-clock moment, as the view shows it.
int ShownMs(std::chrono::steady_clock::time_point at) { return FrameView::WallTime(at).time().msecsSinceStartOfDay(); }

void StartOnPty(WindowFixture& f, const test::PtyPair& pty, const QByteArray& console = {}) {
  f.WriteSettings(QByteArray("[ComPort1]\nPort=") + pty.SlavePath().c_str() + "\nBaudRate=115200\n[Velmora]\nRTS/CTS=1\n" +
                  console);
  f.Start();
  QVERIFY(f.window->Port().Connected());
  QTest::mouseClick(FramesButton(f), Qt::LeftButton);
  QVERIFY(FramesButton(f)->isChecked());
}

}  // namespace

class TestFrameView : public QObject {
  Q_OBJECT

 private slots:
  void aFramesLineAsTheOperatorReadsIt_data() {
    QTest::addColumn<int>("direction");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("silenceMs");  // -1: the first frame
    QTest::addColumn<int>("echo");
    QTest::addColumn<QString>("line");
    const auto row = [](const char* name, FrameDirection d, const std::string& bytes, qint64 silence,
                        FrameEcho echo, const QString& line) {
      QTest::newRow(name) << int(d) << QByteArray::fromStdString(bytes) << silence << int(echo) << line;
    };
    row("a poll sent", FrameDirection::Sent, kPoll, 1532, FrameEcho::None,
        "12:04:31.190 +1532 мс →   8  01 03 00 00 00 01 84 0A   ␁␃␀␀␀␁„␊  CRC ✓");
    row("its answer", FrameDirection::Received, kAnswer, 16, FrameEcho::None,
        "12:04:31.190   +16 мс ←   7  01 03 02 00 0A 38 43      ␁␃␂␀␊8C   CRC ✓");
    row("the first frame, text, no check", FrameDirection::Received, "\xC4\xE0\r\n", -1, FrameEcho::None,
        "12:04:31.190          ←   4  C4 E0 0D 0A               Да␍␊");
    row("an ASCII frame with its LRC", FrameDirection::Received, ":010300000001FB\r\n", 0, FrameEcho::None,
        "12:04:31.190    +0 мс ←  17  3A 30 31 30 33 30 30 30 30 30 30 30 31 46 42 0D 0A   "
        ":010300000001FB␍␊  LRC ✓");
    row("our echo", FrameDirection::Received, "AB", 0, FrameEcho::Echo,
        "12:04:31.190    +0 мс ←   2  41 42                     AB        эхо");
    row("a collision", FrameDirection::Received, "AX", 0, FrameEcho::Collision,
        "12:04:31.190    +0 мс ←   2  41 58                     AX        коллизия");
    // Any silence, up to days, in the same eight columns: the unit changes, the columns stay.
    const auto silence = [&](const char* name, qint64 ms, const char* shown) {
      row(name, FrameDirection::Sent, "AB", ms, FrameEcho::None,
          QString("12:04:31.190 %1 →   2  41 42                     AB").arg(shown));
    };
    silence("the longest in milliseconds", 9999, "+9999 мс");
    silence("ten seconds", 10000, " +10,0 с");
    silence("seconds to a tenth, cut", 23399, " +23,3 с");
    silence("the longest in seconds", 599999, "+599,9 с");
    silence("ten minutes", 600000, " +10 мин");
    silence("the longest in minutes", 10 * 3600000LL - 1, "+599 мин");
    silence("ten hours", 10 * 3600000LL, "   +10 ч");
    silence("the longest in hours", 10 * 86400000LL - 1, "  +239 ч");
    silence("ten days", 10 * 86400000LL, " +10 сут");
    silence("the longest in days", 1000 * 86400000LL - 1, "+999 сут");
    silence("beyond", 1000 * 86400000LL, ">999 сут");
  }
  void aFramesLineAsTheOperatorReadsIt() {
    QFETCH(int, direction);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, silenceMs);
    QFETCH(int, echo);
    QFETCH(QString, line);
    Frame frame;
    frame.direction = FrameDirection(direction);
    frame.bytes = bytes.toStdString();
    if (silenceMs >= 0) frame.silence = std::chrono::milliseconds(silenceMs);
    frame.check = console::CheckOf(frame.bytes);
    frame.echo = FrameEcho(echo);
    const QDateTime at(QDate(2026, 12, 11), QTime(12, 4, 31, 190));
    QCOMPARE(FrameView::FormatLine(frame, at), line);
    // The direction stands in the same column whatever came before it.
    QCOMPARE(line.indexOf(QRegularExpression("[→←]")), 22);
  }

  // Sent frames apart from received ones, our echo greyed, a collision as an error, from the
  // frame itself; a failed check's verdict in the colour of an error, whatever the line's.
  void colours() {
    const QDateTime at(QDate(2026, 1, 1), QTime(0, 0));
    const auto inkOf = [&](FrameDirection d, FrameEcho echo, FrameCheck check = FrameCheck::None) {
      Frame frame;
      frame.direction = d;
      frame.bytes = "AB";
      frame.echo = echo;
      frame.check = check;
      frame.silence = 3ms;
      return FrameView::InkOf(frame, FrameView::FormatLine(frame, at));
    };
    const QColor sent = inkOf(FrameDirection::Sent, FrameEcho::None).text;
    const QColor echo = inkOf(FrameDirection::Received, FrameEcho::Echo).text;
    const QColor collision = inkOf(FrameDirection::Received, FrameEcho::Collision).text;
    QVERIFY(sent.isValid() && echo.isValid() && collision.isValid());
    QVERIFY(sent != echo && echo != collision && sent != collision);
    QCOMPARE(inkOf(FrameDirection::Received, FrameEcho::None), console::LineInk{});
    QCOMPARE(inkOf(FrameDirection::Sent, FrameEcho::None, FrameCheck::Crc),
             inkOf(FrameDirection::Sent, FrameEcho::None));

    for (const FrameCheck check : {FrameCheck::CrcFailed, FrameCheck::LrcFailed}) {
      for (const FrameDirection d : {FrameDirection::Received, FrameDirection::Sent}) {
        Frame frame;
        frame.direction = d;
        frame.bytes = "AB";
        frame.check = check;
        const QString line = FrameView::FormatLine(frame, at);
        const console::LineInk ink = FrameView::InkOf(frame, line);
        QCOMPARE(ink.text, d == FrameDirection::Sent ? sent : QColor());
        QCOMPARE(line.mid(ink.markFrom, ink.markTo - ink.markFrom),
                 QString(check == FrameCheck::CrcFailed ? "CRC ✗" : "LRC ✗"));
        QVERIFY2(line.endsWith(line.mid(ink.markFrom)), qPrintable(line));
        QCOMPARE(ink.mark, collision);
      }
    }
  }

  void lineErrorsStandWhereTheyHappened() {
    Frame frame;
    frame.bytes = "AB";
    frame.markers = {{1, "<Framing Error>"}, {2, "<BREAK>"}};
    QCOMPARE(FrameView::FormatLine(frame, QDateTime(QDate(2026, 1, 1), QTime(0, 0))),
             QString("00:00:00.000          ←   2  41 <Framing Error> 42 <BREAK>   AB"));
    frame.markers = {{0, "<BREAK>"}, {0, "<Rx Parity Error>"}};
    QCOMPARE(FrameView::FormatLine(frame, QDateTime(QDate(2026, 1, 1), QTime(0, 0))),
             QString("00:00:00.000          ←   2  <BREAK> <Rx Parity Error> 41 42   AB"));
  }

  // A line condition comes with the piece the driver marked, and a delivery may hand over pieces
  // that came before it too: its marker goes before the last piece, not before them all. One that
  // came with no bytes stands where the line was when the delivery ended.
  void aLineErrorGoesBeforeThePieceItCameWith() {
    FrameView view;
    view.SetGap(10ms);
    QStringList lines;
    connect(&view, &FrameView::FrameLine, [&](const QString& line) { lines << line; });
    const auto t0 = std::chrono::steady_clock::now();
    view.NoteLineError("<Framing Error>");
    view.NoteReceived("ABC", {{0, t0}, {2, t0 + 1ms}});
    view.NoteLineError("<BREAK>");
    QTest::qWait(1);  // the delivery is over
    view.NoteReceived("D", {{0, t0 + 2ms}});
    view.Finish();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].contains("←   4  41 42 <Framing Error> 43 <BREAK> 44"), qPrintable(lines[0]));
  }

  // The far end writes frames with known silences while the window is busy elsewhere; the view
  // shows each frame once, whole, at the moment the device took it off the line (not when the
  // window got to it), with the silence before it as written.
  void receivedFramesKeepTheirTimesAndSilences() {
    WindowFixture f;
    test::PtyPair pty;
    StartOnPty(f, pty);
    MainWindow& window = *f.window;
    using Steady = std::chrono::steady_clock;
    const std::string frames[] = {kPoll, kAnswer, "\x05", kPoll + kAnswer};
    const std::chrono::milliseconds silences[] = {0ms, 2ms, 25ms, 3ms};
    Steady::time_point written[4];
    Steady::time_point taken[4];  // the device holds the frame by then
    int total = 0;
    for (int i = 0; i < 4; ++i) {
      std::this_thread::sleep_for(silences[i]);
      written[i] = Steady::now();
      pty.Write(frames[i]);
      total += int(frames[i].size());
      // Without the event loop: the window gets nothing until all four are in.
      const auto bound = Steady::now() + 5s;
      while (window.Port().InputQueueCount() < total && Steady::now() < bound) std::this_thread::yield();
      taken[i] = Steady::now();
    }
    std::this_thread::sleep_for(30ms);
    QTRY_VERIFY2(PaneLines(f).size() >= 4, qPrintable(f.ReceivedText()));
    const QStringList lines = PaneLines(f);
    QVERIFY2(lines.size() == 4, qPrintable(f.ReceivedText()));
    const auto ms = [](Steady::duration d) { return int(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); };
    for (int i = 0; i < 4; ++i) {
      const Parsed p = Parse(lines[i]);
      QVERIFY2(p.time.isValid(), qPrintable(lines[i]));
      QCOMPARE(p.direction, QString("←"));
      QCOMPARE(p.count, int(frames[i].size()));
      QCOMPARE(p.hex, Hex(frames[i]));
      // Between the far end's write and the device holding the bytes (a millisecond either way
      // for the shown time's rounding): the window's lateness is not in it.
      const int shown = p.time.msecsSinceStartOfDay();
      QVERIFY2(shown >= ShownMs(written[i]) - 1 && shown <= ShownMs(taken[i]) + 1,
               qPrintable(lines[i] + QString(": written %1 ms after the line's time, held %2 ms after it")
                                         .arg(ShownMs(written[i]) - shown)
                                         .arg(ShownMs(taken[i]) - shown)));
      if (i == 0) continue;
      QVERIFY2(p.silenceMs >= ms(written[i] - taken[i - 1]) - 1 && p.silenceMs <= ms(taken[i] - written[i - 1]) + 1,
               qPrintable(lines[i] + QString(" written %1 ms after the previous").arg(ms(written[i] - written[i - 1]))));
    }
    QCOMPARE(window.CounterFigures().RxCount, total);
  }

  // What the window sends and what comes back, in one timeline: one keying is one sent frame.
  void sentAndReceivedInOneTimeline() {
    WindowFixture f;
    test::PtyPair pty;
    StartOnPty(f, pty);
    MainWindow& window = *f.window;
    window.SendBurst(kPoll);
    QCOMPARE(pty.Read(kPoll.size()), kPoll);
    QTRY_VERIFY(!window.RtsRaised());
    pty.Write(kAnswer);
    QTRY_VERIFY(PaneLines(f).size() >= 2);
    const QStringList lines = PaneLines(f);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(Parse(lines[0]).direction, QString("→"));
    QCOMPARE(Parse(lines[0]).hex, Hex(kPoll));
    QVERIFY2(lines[0].endsWith("CRC ✓"), qPrintable(lines[0]));
    QCOMPARE(Parse(lines[1]).direction, QString("←"));
    QCOMPARE(Parse(lines[1]).hex, Hex(kAnswer));
    QVERIFY2(lines[1].endsWith("CRC ✓"), qPrintable(lines[1]));
    QVERIFY(Parse(lines[1]).silenceMs >= 0);

    // Another mode shows the stream again.
    QTest::mouseClick(f.HexButton(), Qt::LeftButton);
    QVERIFY(!FramesButton(f)->isChecked());
    pty.Write("Z");
    QTRY_VERIFY(f.ReceivedText().endsWith("5A."));
  }

  // Frames are cut only while someone takes their lines: what came in before the operator
  // switched to them, the start of a frame included, is no part of the first frame after.
  void theFirstFrameAfterTheSwitchHoldsNothingFromBefore() {
    WindowFixture f;
    test::PtyPair pty;
    // A gap long enough that both writes would fall into one frame.
    f.WriteSettings(QByteArray("[ComPort1]\nPort=") + pty.SlavePath().c_str() +
                    "\nBaudRate=115200\n[Velmora]\nFrameGap=2000\n");
    f.Start();
    QVERIFY(f.window->Port().Connected());
    QTest::mouseClick(f.HexButton(), Qt::LeftButton);
    pty.Write("AB");
    QTRY_VERIFY(f.ReceivedText().contains("41.42."));
    QTest::mouseClick(FramesButton(f), Qt::LeftButton);
    pty.Write(kAnswer);
    QStringList frames;
    QTRY_VERIFY_WITH_TIMEOUT((frames = PaneLines(f).filter(QRegularExpression("^\\d\\d:"))).size() >= 1, 10000);
    QCOMPARE(frames.size(), 1);
    QCOMPARE(Parse(frames[0]).hex, Hex(kAnswer));
    QVERIFY2(frames[0].endsWith("CRC ✓"), qPrintable(frames[0]));
  }

  // A poll sent after a long quiet spell: its silence in the same columns, its line in the colour
  // of a sent frame, in the pane as in the session log, which keeps the same lines.
  void aFrameAfterALongSilenceKeepsItsColumnsAndColour() {
    WindowFixture f;
    test::PtyPair pty;
    QTemporaryDir logFolder;
    StartOnPty(f, pty, "SessionLog=" + logFolder.path().toUtf8() + "\n");
    MainWindow& window = *f.window;
    // An answer the device took off the line 23.4 s ago.
    window.Frames().NoteReceived(kAnswer, {{0, std::chrono::steady_clock::now() - 23400ms}});
    window.SendBurst(kPoll);
    QCOMPARE(pty.Read(kPoll.size()), kPoll);
    QTRY_VERIFY(!window.RtsRaised());
    pty.Write(kAnswer);
    QTRY_VERIFY(InkedPaneLines(f).size() >= 3);
    const QList<PaneLine> lines = InkedPaneLines(f);
    QCOMPARE(lines.size(), 3);
    for (const PaneLine& line : lines)
      QVERIFY2(line.text.indexOf(QRegularExpression("[→←]")) == 22, qPrintable(line.text));
    QVERIFY2(lines[1].text.contains(QRegularExpression(R"(^\S+  \+23,\d с →   8  01 03 00 00 00 01 84 0A)")),
             qPrintable(lines[1].text));
    QCOMPARE(lines[0].ink, console::LineInk{});
    QCOMPARE(lines[1].ink.text, SentColour());
    QCOMPARE(lines[2].ink, console::LineInk{});

    QString logged;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          logged.clear();
          for (const QFileInfo& file : QDir(logFolder.path()).entryInfoList(QDir::Files)) {
            QFile log(file.filePath());
            if (log.open(QIODevice::ReadOnly)) logged += QString::fromUtf8(log.readAll());
          }
          return logged.contains(lines[2].text);
        }(),
        5000);
    for (const PaneLine& line : lines) QVERIFY2(logged.contains(line.text + '\n'), qPrintable(logged));
  }

  // On a line that carries CRCs a damaged answer says so, its verdict in the colour of an error.
  void aDamagedFrameShowsItsFailedCheckInRed() {
    WindowFixture f;
    test::PtyPair pty;
    StartOnPty(f, pty);
    pty.Write(kAnswer);
    QTRY_VERIFY(PaneLines(f).size() >= 1);
    std::string damaged = kAnswer;
    damaged[4] = '\x0B';
    pty.Write(damaged);
    QTRY_VERIFY(PaneLines(f).size() >= 2);
    const QList<PaneLine> lines = InkedPaneLines(f);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].text.endsWith("CRC ✓"), qPrintable(lines[0].text));
    QVERIFY2(lines[1].text.endsWith("CRC ✗"), qPrintable(lines[1].text));
    const console::LineInk& ink = lines[1].ink;
    QCOMPARE(lines[1].text.mid(ink.markFrom, ink.markTo - ink.markFrom), QString("CRC ✗"));
    QCOMPARE(ink.mark, ErrorColour());
    QVERIFY(!ink.text.isValid());  // received, as ever
  }

  void theCaptureWritesTheLines() {
    WindowFixture f;
    test::PtyPair pty;
    StartOnPty(f, pty);
    QTemporaryDir folder;
    const QString path = folder.filePath("frames.txt");
    f.window->FileChoosers().AnswerNext(path);
    QTest::mouseClick(f.CaptureButton(), Qt::LeftButton);
    const QString before = f.ReceivedText();
    pty.Write(kAnswer);
    QTRY_VERIFY(QFileInfo(path).size() > 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString captured = QString::fromUtf8(file.readAll());
    QVERIFY2(captured.endsWith('\n') && captured.count('\n') == 1, qPrintable(captured));
    QCOMPARE(Parse(captured).hex, Hex(kAnswer));
    QVERIFY2(captured.trimmed().endsWith("CRC ✓"), qPrintable(captured));
    QCOMPARE(f.ReceivedText(), before);  // the pane stays as it was while the capture runs
  }


  // "FrameGap" in the console's section: absent is 3.5 character times (and stays absent when
  // the file is saved), a number of milliseconds is taken, one past the dialog's range is
  // brought into it and named.
  void frameGapKey_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("named");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("absent") << QByteArray() << 0 << false << QByteArray();
    QTest::newRow("set") << QByteArray("FrameGap=20\n") << 20 << false << QByteArray("FrameGap=20\n");
    QTest::newRow("past the range") << QByteArray("FrameGap=99999\n") << 10000 << true << QByteArray("FrameGap=10000\n");
    QTest::newRow("below it") << QByteArray("FrameGap=-5\n") << 0 << true << QByteArray("FrameGap=0\n");
  }
  void frameGapKey() {
    QFETCH(QByteArray, key);
    QFETCH(int, gapMs);
    QFETCH(bool, named);
    QFETCH(QByteArray, saved);
    WindowFixture f;
    f.WriteSettings("[ComPort1]\nPort=COM1\nBaudRate=9600\nParity=Even\n[Velmora]\n" + key);
    auto loopback = platform::sim::LoopbackPlug::Create();
    MainWindow& window = f.Start(loopback->Endpoint());
    QCOMPARE(window.Options().frameGapMs, gapMs);
    QCOMPARE(f.boxes.size(), named ? 1 : 0);
    if (named) QVERIFY2(f.boxes[0].contains("FrameGap"), qPrintable(f.boxes[0]));
    // 8E1 at 9600: 11 bits a character, 4.0 ms for three and a half.
    const auto expectedGap = gapMs > 0 ? std::chrono::microseconds(gapMs * 1000) : 4010us;
    window.SendBurst("x");
    QCOMPARE(std::chrono::duration_cast<std::chrono::microseconds>(window.Frames().Gap()), expectedGap);
    window.SaveSettingsFile();
    const QByteArray file = f.ReadSettings();
    QVERIFY2(saved.isEmpty() ? !file.contains("FrameGap") : file.contains(saved), file.constData());
  }

  // Low latency asked for at the open and put back at the close where the driver grants it;
  // the frame view says so where the driver refuses, and says nothing otherwise.
  void lowLatencyGrantedOrRefused_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("granted") << int(platform::LowLatencyAnswer::Granted);
    QTest::newRow("refused") << int(platform::LowLatencyAnswer::Refused);
    QTest::newRow("not offered") << int(platform::LowLatencyAnswer::NotOffered);
  }
  void lowLatencyGrantedOrRefused() {
    QFETCH(int, answer);
    const auto expected = platform::LowLatencyAnswer(answer);
    WindowFixture f;
    auto loopback = platform::sim::LoopbackPlug::Create();
    loopback->SetLowLatencyAnswer(expected);
    MainWindow& window = f.Start(loopback->Endpoint());
    QVERIFY(window.Port().Connected());
    QCOMPARE(window.Port().LowLatency(), expected);
    QCOMPARE(loopback->LowLatencyOn(), expected == platform::LowLatencyAnswer::Granted);

    QTest::mouseClick(FramesButton(f), Qt::LeftButton);
    const bool refused = expected == platform::LowLatencyAnswer::Refused;
    QCOMPARE(PaneLines(f).size(), refused ? 1 : 0);
    if (refused) {
      QVERIFY2(PaneLines(f)[0].contains("Драйвер порта COM1 отказал в малой задержке приема"), qPrintable(PaneLines(f)[0]));
      // An open while the view is shown tells it there at once.
      window.Port().ClosePort();
      window.Port().OpenPort();
      QCOMPARE(PaneLines(f).size(), 2);
    }

    window.Port().ClosePort();
    QVERIFY(!loopback->LowLatencyOn());  // put back as the device closed
  }
};

QTEST_MAIN(TestFrameView)
#include "test_frame_view.moc"
