// File send, capture and view through the real window: buttons clicked as the operator clicks
// them, the file dialogs answered in advance, the simulated radio link (on a manual clock where
// each step must be seen) or a pseudo-terminal as the far end.
#include "console/main_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>

#include <QFileDialog>
#include <QPushButton>
#include <QtTest>

#include "console/file_send.h"
#include "platform/clock.h"
#include "platform/sim/sim_devices.h"
#include "tests/dialogs/modal_driver.h"
#include "tests/support/pty_pair.h"
#include "tests/support/watchdog.h"
#include "window_fixture.h"

using namespace velmora;
using console::MainWindow;
using console::StatusPanel;
using console::testing::Heard;
using console::testing::RtsHistory;
using console::testing::WindowFixture;
using platform::sim::LineChange;

namespace {

// Returns a marker rather than an empty array when the file cannot be opened, so a compare against
// expected content shows the failure instead of matching an empty expectation.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// QVERIFY and QCOMPARE return from this helper on failure, not from the calling test; the failure
// is still recorded against the running test.
void WriteFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(content), content.size());
}

// What a file transfer or a capture holds still until it ends: the receive panel's clearing
// and viewing buttons and its display modes.
QList<QWidget*> HeldWhileBusy(const WindowFixture& f) {
  // These five controls are disabled while a file send or a capture runs and enabled again once it
  // ends; the tests check each by its object name.
  return {f.ClearReceiveButton(), f.ViewFileButton(), f.AsciiButton(), f.HexButton(), f.BinButton()};
}

// The window marks a busy pane by its Base colour: the Button colour while a send or capture runs,
// the normal Base colour otherwise.
QColor PaneColour(QAbstractScrollArea* pane) { return pane->palette().color(QPalette::Base); }

// The radio link with its far station silent, on a clock that moves only when told: every
// transmit-empty event is one the test caused.
class SteppedRadio {
 public:
  // The radio must be in the fixture before f.Start(f.radio->Endpoint()) is called. With echo off,
  // Heard shows only what the window sent.
  explicit SteppedRadio(WindowFixture& f) {
    f.radio = platform::sim::RadioLink::Create(clock_);
    f.radio->SetEcho(false);
    radio_ = f.radio;
  }
  // One character's time on the line: the character in flight leaves it.
  void CharacterTime() {
    // Moves the manual clock by one character's time and lets the radio process up to it, which
    // finishes the character on the line and yields the transmit-empty the window waits for.
    clock_->Advance(radio_->CharacterTime(0));
    radio_->CatchUp();
  }
  // Character times until the window takes the send's next step (a character typed meanwhile
  // shares the transmitter, so the step may take more than one).
  void SendStep(MainWindow& window) {
    // A send step shows up as a new percentage, so the Progress panel's text serves as the marker
    // of the window having taken it.
    const QString before = window.PanelText(StatusPanel::Progress);
    const auto stepped = [&] { return window.PanelText(StatusPanel::Progress) != before; };
    // At most four character times, each followed by up to a second of event processing; the spare
    // ones cover a typed character sent ahead of the next file byte.
    for (int i = 0; i < 4 && !stepped(); ++i) {
      CharacterTime();
      if (QTest::qWaitFor(stepped, 1000)) break;
    }
    // If four character times pass with no new percentage, this fails the test, although it
    // returns only from this helper.
    QVERIFY(stepped());
  }

 private:
  // Each SteppedRadio owns its clock, so every test starts at the clock's zero and only
  // CharacterTime moves it.
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
  std::shared_ptr<platform::sim::RadioLink> radio_;
};

}  // namespace

class TestFileCommands : public QObject {
  Q_OBJECT

 private slots:
  // Runs before each test: a fresh temporary folder, and the previous one is removed when its
  // QTemporaryDir is destroyed here.
  void init() {
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
  }

  // --- file send --------------------------------------------------------------------------

  void oneByteFileIsSentAtOnceAndEndsAtTheFirstTransmitEmpty() {
    WindowFixture f;
    SteppedRadio line(f);
    MainWindow& window = f.Start(f.radio->Endpoint());
    const QString path = Path("one.bin");
    WriteFile(path, "x");
    f.TransmitPane()->setPlainText("typed");
    // Queues the answer for the next file chooser the window opens, so no dialog is shown.
    window.FileChoosers().AnswerNext(path);
    QTest::mouseClick(f.SendFileButton(), Qt::LeftButton);

    // No character time has passed yet, so the byte went to the line on the click itself.
    QCOMPARE(window.CounterFigures().TxCount, 1);  // sent at once
    // The typed text stays and the start notice with the file size follows it on a new line.
    QCOMPARE(f.TransmitPane()->toPlainText(),
             "typed\nИдет передача файла " + path + " (1 байт)\n");
    QCOMPARE(PaneColour(f.TransmitPane()), QPalette().color(QPalette::Button));
    for (QWidget* control : HeldWhileBusy(f))
      QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    QVERIFY(f.SendFileButton()->isChecked());

    // The one character time yields the transmit-empty that ends the send; QTRY waits while the
    // window handles it through the event loop.
    line.CharacterTime();
    QTRY_COMPARE(window.PanelText(StatusPanel::Progress), QString("100%"));
    QVERIFY(!f.SendFileButton()->isChecked());
    QCOMPARE(f.TransmitPane()->toPlainText(), "typed\nИдет передача файла " + path +
                                                  " (1 байт)\nФайл " + path + " передан (1 байт)\n");
    QCOMPARE(Heard(*f.radio), QByteArray("x"));
    QVERIFY(!window.RtsRaised());
    QCOMPARE(PaneColour(f.TransmitPane()), QPalette().color(QPalette::Base));
    for (QWidget* control : HeldWhileBusy(f))
      QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
    // displayed collects the texts of message boxes; empty means the send raised none.
    QVERIFY(f.displayed.isEmpty());
  }

  void threeByteFileShowsEachWholePercentage() {
    WindowFixture f;
    SteppedRadio line(f);
    MainWindow& window = f.Start(f.radio->Endpoint());
    const QString path = Path("three.bin");
    WriteFile(path, "abc");
    window.FileChoosers().AnswerNext(path);
    QTest::mouseClick(f.SendFileButton(), Qt::LeftButton);
    // Percentages count bytes that have left the line: after the first step 1 of 3 is done, 33%,
    // and 2 of 3 truncates to 66, not 67.
    for (const char* percent : {"33%", "66%", "100%"}) {
      line.SendStep(window);
      QCOMPARE(window.PanelText(StatusPanel::Progress), QString(percent));
    }
    QVERIFY(!f.SendFileButton()->isChecked());
    // One more character time after the end shows that nothing follows the third byte on the line.
    line.CharacterTime();
    QTest::qWait(20);
    QCOMPARE(Heard(*f.radio), QByteArray("abc"));
    QCOMPARE(window.CounterFigures().TxCount, 3);
    QCOMPARE(window.PanelText(StatusPanel::Progress), QString("100%"));  // kept after the end
  }

  void progressIsTheExactWholePercentage_data() {
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("percent");
    QTest::newRow("53 of 100") << qint64(53) << qint64(100) << 53;
    QTest::newRow("59 of 100") << qint64(59) << qint64(100) << 59;
    QTest::newRow("2 of 3") << qint64(2) << qint64(3) << 66;
    QTest::newRow("999 of 1000") << qint64(999) << qint64(1000) << 99;
    // INT_MAX − 1 of INT_MAX must give 99, not a rounded 100, and sent × 100 here is beyond a
    // 32-bit int, so the computation needs the 64-bit arguments.
    QTest::newRow("largest file, all but one") << qint64(INT_MAX) - 1 << qint64(INT_MAX) << 99;
    // 100 is reached only when every byte has gone.
    QTest::newRow("largest file, all") << qint64(INT_MAX) << qint64(INT_MAX) << 100;
  }
  void progressIsTheExactWholePercentage() {
    QFETCH(qint64, sent);
    QFETCH(qint64, size);
    QFETCH(int, percent);
    QCOMPARE(console::SendPercent(sent, size), percent);
  }

  void emptyFileSendsNothingAndTheNextPressRestores() {
    WindowFixture f;
    SteppedRadio line(f);
    MainWindow& window = f.Start(f.radio->Endpoint());
    const QString path = Path("empty.bin");
    WriteFile(path, "");
    window.FileChoosers().AnswerNext(path);
    auto* button = f.SendFileButton();
    QTest::mouseClick(button, Qt::LeftButton);
    // An empty file still puts the button down with its notice, while the counter stays at zero.
    QVERIFY(button->isChecked());
    QCOMPARE(f.TransmitPane()->toPlainText(), "Файл " + path + " пуст: передавать нечего\n");
    QCOMPARE(window.CounterFigures().TxCount, 0);
    // The second press puts the button up again without adding a notice.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->isChecked());
    QCOMPARE(f.TransmitPane()->toPlainText(), "Файл " + path + " пуст: передавать нечего\n");
    QCOMPARE(PaneColour(f.TransmitPane()), QPalette().color(QPalette::Base));
    QVERIFY(f.ViewFileButton()->isEnabled());
    QVERIFY(f.displayed.isEmpty());
  }

  // Reading a pipe nobody writes would hold the window; a device like /dev/zero never ends.
  // Neither is read: the operator is told, and nothing goes.
  void pipeOrDeviceIsNotSent_data() {
    // An empty device column means the test makes a FIFO in the temporary folder and sends from
    // that.
    QTest::addColumn<QString>("device");  // none: a FIFO made for the test
    QTest::newRow("a FIFO nobody writes") << QString();
    QTest::newRow("a device") << QString("/dev/zero");
  }
  void pipeOrDeviceIsNotSent() {
    QFETCH(QString, device);
    WindowFixture f;
    SteppedRadio line(f);
    MainWindow& window = f.Start(f.radio->Endpoint());
    const QString path = device.isEmpty() ? Path("pipe") : device;
    // 0600 gives the FIFO to the test's user only; mkfifo returns 0 on success.
    if (device.isEmpty()) QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    auto* button = f.SendFileButton();
    {
      // The choice and the click run inside this block, so the ten-second test::Watchdog covers
      // only them.
      const test::Watchdog bound(std::chrono::seconds(10), "a file send from a pipe or a device");
      window.FileChoosers().AnswerNext(path);
      QTest::mouseClick(button, Qt::LeftButton);
    }
    QCOMPARE(f.TransmitPane()->toPlainText(),
             "Файл " + path + " — не обычный файл (канал или устройство): передать можно только обычный файл\n");
    QVERIFY(f.displayed.isEmpty());
    // The button stays down after the refusal, as for an empty file, and the next press puts it
    // up.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->isChecked());
    // A character time after the refusal would deliver any byte queued for the line; none is
    // heard.
    line.CharacterTime();
    QCOMPARE(window.CounterFigures().TxCount, 0);
    QCOMPARE(Heard(*f.radio), QByteArray());
  }

  void stoppedMidwayAfterTheCharacterInFlight() {
    WindowFixture f;
    SteppedRadio line(f);
    MainWindow& window = f.Start(f.radio->Endpoint());
    // Line ending 1 makes Enter send CR LF once no file send runs, which the end of this test
    // relies on.
    window.Options().lineEnding = 1;
    const QString path = Path("ten.bin");
    WriteFile(path, "0123456789");
    window.FileChoosers().AnswerNext(path);
    auto* button = f.SendFileButton();
    QTest::mouseClick(button, Qt::LeftButton);
    // After three steps "0", "1" and "2" have left the line, progress reads 30%, and "3" has been
    // handed to it.
    for (int i = 0; i < 3; ++i) line.SendStep(window);
    QCOMPARE(window.PanelText(StatusPanel::Progress), QString("30%"));
    // Stopping here cannot call back "3": it still reaches the far end, so the stop notice counts
    // 4 of 10 while the percentage stays at 30%.
    QTest::mouseClick(button, Qt::LeftButton);  // "3" is in flight
    // Five character times give room for any further byte; only "0123" is heard.
    for (int i = 0; i < 5; ++i) line.CharacterTime();
    QTest::qWait(50);
    QCOMPARE(Heard(*f.radio), QByteArray("0123"));
    QCOMPARE(window.PanelText(StatusPanel::Progress), QString("30%"));
    QVERIFY2(f.TransmitPane()->toPlainText().endsWith(
                 "\nПередача файла " + path + " остановлена: передано 4 из 10 байт\n"),
             qPrintable(f.TransmitPane()->toPlainText()));
    QCOMPARE(PaneColour(f.TransmitPane()), QPalette().color(QPalette::Base));
    // Enter is the operator's again: it sends the chosen line ending.
    f.Type("\r");
    line.CharacterTime();
    line.CharacterTime();
    QTRY_COMPARE(Heard(*f.radio), QByteArray("0123\r\n"));
  }

  void lineEndingsInTheFileGoUnchanged_data() {
    QTest::addColumn<int>("lineEnding");
    // One row per line-ending setting, 0 to 3; none of them may change the file's bytes.
    for (int mode : {0, 1, 2, 3}) QTest::addRow("line ending %d", mode) << mode;
  }
  void lineEndingsInTheFileGoUnchanged() {
    QFETCH(int, lineEnding);
    WindowFixture f;
    // No manual clock here: the radio runs at its own pace and QTRY waits for the send to finish.
    MainWindow& window = f.StartOnRadio();  // at the line's own pace
    window.Options().lineEnding = lineEnding;
    // CR LF, CR alone and LF alone all appear, so any rewriting of line endings would change the
    // heard bytes or the count.
    const QByteArray content("a\r\nb\rc\nd\r\n");
    const QString path = Path("lines.txt");
    WriteFile(path, content);
    window.FileChoosers().AnswerNext(path);
    QTest::mouseClick(f.SendFileButton(), Qt::LeftButton);
    QTRY_VERIFY(!f.SendFileButton()->isChecked());
    QTRY_COMPARE(Heard(*f.radio), content);
    QCOMPARE(window.CounterFigures().TxCount, content.size());
  }

  void enterDuringASendIsOneCarriageReturn() {
    WindowFixture f;
    SteppedRadio line(f);
    MainWindow& window = f.Start(f.radio->Endpoint());
    window.Options().lineEnding = 1;  // CR LF when no send runs
    const QString path = Path("five.bin");
    WriteFile(path, "ABCDE");
    window.FileChoosers().AnswerNext(path);
    QTest::mouseClick(f.SendFileButton(), Qt::LeftButton);
    // After one character time "A" has left and "B" is on the line, so progress reads 20% before
    // Enter is typed.
    line.CharacterTime();
    QTRY_COMPARE(window.PanelText(StatusPanel::Progress), QString("20%"));
    // The CR from Enter shares the transmitter with the file bytes, so a later SendStep may need
    // more than one character time.
    f.Type("\r");
    for (const char* percent : {"40%", "60%", "80%", "100%"}) {
      line.SendStep(window);
      QCOMPARE(window.PanelText(StatusPanel::Progress), QString(percent));
    }
    QVERIFY(!f.SendFileButton()->isChecked());
    // Three more character times let the CR through if it is still waiting behind the file's last
    // byte; the total is five file bytes and one CR, with no LF.
    for (int i = 0; i < 3; ++i) line.CharacterTime();
    QTest::qWait(20);
    const QByteArray heard = Heard(*f.radio);
    QCOMPARE(heard.count('\r'), 1);
    QCOMPARE(heard.count('\n'), 0);
    QCOMPARE(heard.size(), 6);
    QCOMPARE(window.CounterFigures().TxCount, 6);
  }

  void rtsDropsAtEachTransmitEmptyInRtsCtsMode() {
    WindowFixture f;
    MainWindow& window = f.StartOnRadio();
    // Mode 1 is the RTS/CTS setting under which RTS is raised for each byte and dropped at its
    // transmit-empty, as the expected history shows.
    window.Options().rtsCtsMode = 1;
    // RTS changes before the send are recorded here and cut off with mid, so only the send's own
    // changes are compared.
    const QString before = RtsHistory(*f.radio);
    const QString path = Path("three.bin");
    WriteFile(path, "xyz");
    window.FileChoosers().AnswerNext(path);
    QTest::mouseClick(f.SendFileButton(), Qt::LeftButton);
    QTRY_VERIFY(!f.SendFileButton()->isChecked());
    QTRY_COMPARE(Heard(*f.radio), QByteArray("xyz"));
    // One raise and one drop per byte: three bytes give "+-+-+-".
    QCOMPARE(RtsHistory(*f.radio).mid(before.size()), QString("+-+-+-"));
    // No byte reached the radio while RTS was down.
    QCOMPARE(f.radio->LostWhileUnkeyed(), size_t(0));
  }

  void fileOfTwoGibibytesOrMoreIsRefusedWhole() {
    WindowFixture f;
    SteppedRadio line(f);
    MainWindow& window = f.Start(f.radio->Endpoint());
    const QString path = Path("huge.bin");
    {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      // INT_MAX + 1 bytes is the smallest size over the limit that SendPercent's rows stop at.
      QVERIFY(file.resize(qint64(INT_MAX) + 1));  // sparse: no disk used
    }
    window.FileChoosers().AnswerNext(path);
    QTest::mouseClick(f.SendFileButton(), Qt::LeftButton);
    // The whole file is refused before any byte goes, with a read error notice and the button left
    // down.
    QCOMPARE(f.TransmitPane()->toPlainText(), "Ошибка при чтении файла " + path + "\n");
    QCOMPARE(window.CounterFigures().TxCount, 0);
    QVERIFY(f.SendFileButton()->isChecked());
    line.CharacterTime();
    QTest::qWait(20);
    QCOMPARE(Heard(*f.radio), QByteArray());
  }

  void missingFileReportsTheSystemsError() {
    WindowFixture f;
    MainWindow& window = f.StartOnRadio();
    window.FileChoosers().AnswerNext(Path("missing.txt"));
    QTest::mouseClick(f.SendFileButton(), Qt::LeftButton);
    // Error 2 is the system's ENOENT with its standard text, shown in a message box, and the
    // transmit pane gets no notice.
    QCOMPARE(f.displayed, QStringList{"System Error.  Code: 2.\r\nNo such file or directory"});
    QCOMPARE(window.CounterFigures().TxCount, 0);
    QCOMPARE(f.TransmitPane()->toPlainText(), QString());
  }

  void cancelledChoiceLeavesEverythingAsItWas() {
    WindowFixture f;
    MainWindow& window = f.StartOnRadio();
    // One empty answer per chooser: an empty path stands for the operator cancelling, for both the
    // send and the capture.
    window.FileChoosers().AnswerNext(QString());
    window.FileChoosers().AnswerNext(QString());
    QTest::mouseClick(f.SendFileButton(), Qt::LeftButton);
    QTest::mouseClick(f.CaptureButton(), Qt::LeftButton);
    QVERIFY(!f.SendFileButton()->isChecked());
    QVERIFY(!f.CaptureButton()->isChecked());
    QCOMPARE(f.TransmitPane()->toPlainText(), QString());
    QCOMPARE(f.ReceivedText(), QString());
    QVERIFY(f.ViewFileButton()->isEnabled());
  }

  // The far end goes away in the middle of a send: the loss is reported once, the send ends
  // with the panes and buttons as they were, and nothing waits for a transmit-empty that will
  // never come.
  void deviceLostInTheMiddleOfASendEndsIt() {
    WindowFixture f;
    test::PtyPair pty;
    // The settings file points the first port at the pseudo-terminal's slave, so the window talks
    // to the test through a real tty.
    f.WriteSettings(QByteArray("[ComPort1]\nPort=") + pty.SlavePath().c_str() + "\n");
    MainWindow& window = f.Start();
    const QString path = Path("big.bin");
    // 256 KiB is far more than goes out before the far end is closed, so the loss comes in the
    // middle of the send.
    WriteFile(path, QByteArray(256 * 1024, 'z'));
    window.FileChoosers().AnswerNext(path);
    auto* button = f.SendFileButton();
    QTest::mouseClick(button, Qt::LeftButton);
    // At least 100 bytes out shows the send under way before the device goes.
    QTRY_VERIFY(window.CounterFigures().TxCount >= 100);
    // Closing the master and the test's own hold on the slave takes the device away from the
    // window.
    pty.CloseMaster();
    pty.CloseSlaveKeeper();
    QTRY_VERIFY(!button->isChecked());
    QTRY_VERIFY(!window.Port().Connected());
    QVERIFY(f.displayed.isEmpty());  // the loss is told in the window, without a box
    // Fewer bytes were counted than the file holds: the send ended early rather than running on.
    QVERIFY(window.CounterFigures().TxCount < 256 * 1024);
    QCOMPARE(PaneColour(f.TransmitPane()), QPalette().color(QPalette::Base));
    QVERIFY(f.ViewFileButton()->isEnabled());
    QVERIFY(window.PanelText(StatusPanel::Progress).endsWith('%'));
    QVERIFY2(f.TransmitPane()->toPlainText().contains("Передача файла " + path + " остановлена: передано "),
             qPrintable(f.TransmitPane()->toPlainText().right(200)));
  }

  // --- capture ----------------------------------------------------------------------------

  void captureAppendsWhatArrivesWhileThePaneStays_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("mode");  // the display mode button: ASCII, Hex, Bin
    QTest::addColumn<QByteArray>("captured");
    QTest::newRow("new file, ASCII") << QByteArray() << 0 << QByteArray("12");
    QTest::newRow("existing file, appended") << QByteArray("old\n") << 0 << QByteArray("old\n12");
    // In Hex mode the capture gets each byte as two hex digits and a dot, "1" and "2" as 31 and
    // 32.
    QTest::newRow("hex") << QByteArray() << 1 << QByteArray("31.32.");
    // Bin mode writes eight binary digits and a dot per byte.
    QTest::newRow("bin") << QByteArray() << 2 << QByteArray("00110001.00110010.");
  }
  void captureAppendsWhatArrivesWhileThePaneStays() {
    QFETCH(QByteArray, before);
    QFETCH(int, mode);
    QFETCH(QByteArray, captured);
    WindowFixture f;
    test::PtyPair pty;
    f.WriteSettings(QByteArray("[ComPort1]\nPort=") + pty.SlavePath().c_str() + "\n");
    MainWindow& window = f.Start();
    const QString path = Path("capture.txt");
    if (!before.isEmpty()) WriteFile(path, before);
    // The display mode is chosen before the capture starts; the file receives bytes in that mode's
    // form.
    QTest::mouseClick(f.ModeButtons()[mode], Qt::LeftButton);
    // "A" arrives before the capture, so it stays in the pane and never reaches the file.
    pty.Write("A");
    QTRY_COMPARE(window.CounterFigures().RxCount, 1);
    const QString earlier = f.ReceivedText();

    window.FileChoosers().AnswerNext(path);
    QTest::mouseClick(f.CaptureButton(), Qt::LeftButton);
    // The start notice goes on a new line after whatever the pane already showed.
    const QString started = earlier + "\nИдет запись принятой информации в файл " + path + "\n";
    QCOMPARE(f.ReceivedText(), started);
    QCOMPARE(PaneColour(f.ReceiveView()), QPalette().color(QPalette::Button));
    for (QWidget* control : HeldWhileBusy(f))
      QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));

    pty.Write("1");
    QTRY_COMPARE(window.CounterFigures().RxCount, 2);
    pty.Write("2");
    QTRY_COMPARE(window.CounterFigures().RxCount, 3);
    QCOMPARE(window.PanelText(StatusPanel::Rx), QString("Rx: 3"));
    // Read while the capture is still running: each chunk is on disk as it arrives.
    QCOMPARE(ReadFile(path), captured);  // on disk at once, chunk by chunk
    // During the capture received data goes to the file only; the pane keeps its text unchanged.
    QCOMPARE(f.ReceivedText(), started);

    QTest::mouseClick(f.CaptureButton(), Qt::LeftButton);
    QCOMPARE(PaneColour(f.ReceiveView()), QPalette().color(QPalette::Base));
    QVERIFY(f.ViewFileButton()->isEnabled());
    pty.Write("3");
    QTRY_COMPARE(window.CounterFigures().RxCount, 4);
    // "3" came after the capture stopped, so the file is as before and the pane shows it instead.
    QCOMPARE(ReadFile(path), captured);  // closed: the pane has it again
    QVERIFY(f.ReceivedText().endsWith(mode == 0 ? "3" : mode == 1 ? "33." : "00110011."));
    QVERIFY(f.displayed.isEmpty());
  }

  void failingCaptureWriteIsReportedOnceAndTheCaptureGoesOn() {
    WindowFixture f;
    test::PtyPair pty;
    f.WriteSettings(QByteArray("[ComPort1]\nPort=") + pty.SlavePath().c_str() + "\n");
    MainWindow& window = f.Start();
    // Every write to /dev/full fails, while opening it succeeds, so the capture starts and then
    // cannot write.
    window.FileChoosers().AnswerNext("/dev/full");
    QTest::mouseClick(f.CaptureButton(), Qt::LeftButton);
    for (int i = 1; i <= 3; ++i) {
      pty.Write("x");
      QTRY_COMPARE(window.CounterFigures().RxCount, i);
    }
    // Three failed writes, one notice: the error is told once per capture.
    QCOMPARE(f.ReceivedText(), "Идет запись принятой информации в файл /dev/full\n"
                               "Ошибка при записи файла /dev/full\n");
    QVERIFY(f.CaptureButton()->isChecked());
    // A new capture may fail again, and says so again.
    window.FileChoosers().AnswerNext("/dev/full");
    // This press stops the failing capture; the next starts a new one with the queued answer,
    // which fails at its first byte and adds a second notice.
    QTest::mouseClick(f.CaptureButton(), Qt::LeftButton);
    QTest::mouseClick(f.CaptureButton(), Qt::LeftButton);
    pty.Write("y");
    QTRY_COMPARE(window.CounterFigures().RxCount, 4);
    QCOMPARE(f.ReceivedText().count("Ошибка при записи файла /dev/full"), 2);
    QVERIFY(f.displayed.isEmpty());
  }

  void captureFileThatCannotBeOpened() {
    WindowFixture f;
    MainWindow& window = f.StartOnRadio();
    // The folder does not exist, so the open fails.
    const QString path = Path("no such folder/capture.txt");
    window.FileChoosers().AnswerNext(path);
    auto* button = f.CaptureButton();
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(f.ReceivedText(), "Ошибка при открытии файла " + path + "\n");
    // The button stays down after the failed open, and the viewer stays available.
    QVERIFY(button->isChecked());
    QVERIFY(f.ViewFileButton()->isEnabled());
    // The next press puts the button up; the close of a file never opened reports itself.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->isChecked());
    // Putting the button up closes a file that was never opened, and that close adds its own save
    // error notice.
    QCOMPARE(f.ReceivedText(), "Ошибка при открытии файла " + path + "\nОшибка при сохранении файла " +
                                   path + "\n");
  }

  // Run as root in a folder others may write, a capture must not append to whatever file a
  // link someone else placed there leads to, nor create one through it. The operator's own link
  // to a file is followed.
  void captureFollowsOnlyTheOperatorsOwnLinksToFiles_data() {
    QTest::addColumn<bool>("ownLink");
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<bool>("opens");
    QTest::newRow("own link to a file") << true << true << true;
    QTest::newRow("own link to nowhere") << true << false << false;
    QTest::newRow("another user's link to a file") << false << true << false;
    QTest::newRow("another user's link to nowhere") << false << false << false;
  }
  void captureFollowsOnlyTheOperatorsOwnLinksToFiles() {
    QFETCH(bool, ownLink);
    QFETCH(bool, targetExists);
    QFETCH(bool, opens);
    // Changing a link's owner to another user needs root, so these rows are skipped otherwise.
    if (!ownLink && ::geteuid() != 0) QSKIP("only root can give a link to another user");
    WindowFixture f;
    test::PtyPair pty;
    f.WriteSettings(QByteArray("[ComPort1]\nPort=") + pty.SlavePath().c_str() + "\n");
    MainWindow& window = f.Start();
    const QString target = Path("target.txt");
    const QString link = Path("capture.txt");
    if (targetExists) WriteFile(target, "kept\n");
    QVERIFY(QFile::link(target, link));
    // lchown changes the owner of the link itself, not of its target.
    if (!ownLink) QCOMPARE(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);

    window.FileChoosers().AnswerNext(link);
    auto* button = f.CaptureButton();
    QTest::mouseClick(button, Qt::LeftButton);
    pty.Write("z");
    QTRY_COMPARE(window.CounterFigures().RxCount, 1);
    // The capture is stopped before the checks, so the file, if opened, has been closed.
    QTest::mouseClick(button, Qt::LeftButton);
    if (opens) {
      QCOMPARE(f.ReceivedText(), "Идет запись принятой информации в файл " + link + "\n");
      QCOMPARE(ReadFile(target), QByteArray("kept\nz"));
    } else {
      QVERIFY2(f.ReceivedText().startsWith("Ошибка при открытии файла " + link + "\n"),
               qPrintable(f.ReceivedText()));
      // A refused open must not create the target through the link.
      QCOMPARE(QFileInfo::exists(target), targetExists);
      if (targetExists) QCOMPARE(ReadFile(target), QByteArray("kept\n"));
    }
    // Whatever the outcome, the link is still a link: the capture did not replace it with a file.
    QVERIFY(QFileInfo(link).isSymLink());
  }

  // A FIFO pipes the capture into another program. With no program reading, the open fails at
  // once instead of holding the window until one comes.
  void captureIntoAFifoNeverHoldsTheWindow() {
    WindowFixture f;
    test::PtyPair pty;
    f.WriteSettings(QByteArray("[ComPort1]\nPort=") + pty.SlavePath().c_str() + "\n");
    MainWindow& window = f.Start();
    const QString fifo = Path("pipe");
    // The FIFO starts with no reader; the first open must fail at once.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    auto* button = f.CaptureButton();
    {
      const test::Watchdog bound(std::chrono::seconds(10), "a capture into a FIFO nobody reads");
      window.FileChoosers().AnswerNext(fifo);
      QTest::mouseClick(button, Qt::LeftButton);
    }
    // The open fails and the window returns within the watchdog's bound.
    QCOMPARE(f.ReceivedText(), "Ошибка при открытии файла " + fifo + "\n");
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->isChecked());

    // Opening the read end without blocking succeeds with no writer, and gives the window's next
    // open a reader, so the second capture starts.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    window.FileChoosers().AnswerNext(fifo);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY2(f.ReceivedText().endsWith("Идет запись принятой информации в файл " + fifo + "\n"),
             qPrintable(f.ReceivedText()));
    pty.Write("abc");
    QTRY_COMPARE(window.CounterFigures().RxCount, 3);
    char piped[8] = {};
    // The three received bytes come out of the pipe as written, in ASCII mode.
    QCOMPARE(::read(reader, piped, sizeof piped), ssize_t(3));
    QCOMPARE(QByteArray(piped, 3), QByteArray("abc"));
    QTest::mouseClick(button, Qt::LeftButton);
    ::close(reader);
    QVERIFY(f.displayed.isEmpty());
  }

  // Deleted while the capture runs, the file would swallow everything that follows unseen.
  void deletedCaptureFileIsToldOnce() {
    WindowFixture f;
    test::PtyPair pty;
    f.WriteSettings(QByteArray("[ComPort1]\nPort=") + pty.SlavePath().c_str() + "\n");
    MainWindow& window = f.Start();
    const QString path = Path("capture.txt");
    window.FileChoosers().AnswerNext(path);
    QTest::mouseClick(f.CaptureButton(), Qt::LeftButton);
    pty.Write("1");
    QTRY_COMPARE(window.CounterFigures().RxCount, 1);
    // The file is removed while the capture still holds it open; later writes go to the unlinked
    // file.
    QVERIFY(QFile::remove(path));
    for (int i = 2; i <= 4; ++i) {
      pty.Write("x");
      QTRY_COMPARE(window.CounterFigures().RxCount, i);
    }
    // Three bytes arrive after the removal, but the removal is told once.
    QCOMPARE(f.ReceivedText(), "Идет запись принятой информации в файл " + path + "\nФайл " + path +
                                   " удален: принятые данные в него больше не попадают\n");
    QVERIFY(f.CaptureButton()->isChecked());  // the capture goes on
    QVERIFY(f.displayed.isEmpty());
  }

  // The save dialog itself, as the operator fills it: ".txt" goes only to a name not there yet.
  void captureDialogAddsTxtOnlyToANewName_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("new name") << "fresh" << false << "fresh.txt";
    QTest::newRow("existing file without suffix") << "log" << true << "log";
    QTest::newRow("new name with a suffix") << "data.cap" << false << "data.cap";
  }
  void captureDialogAddsTxtOnlyToANewName() {
    QFETCH(QString, typed);
    QFETCH(bool, exists);
    QFETCH(QString, chosen);
    if (exists) WriteFile(Path(typed), "old\n");
    WindowFixture f;
    f.StartOnRadio();
    // The handler runs when the window shows its QFileDialog, filling it in as the operator would
    // instead of queuing an answer.
    dialogs::testing::WhenShown<QFileDialog>([&](QFileDialog& dialog) {
      dialog.selectFile(Path(typed));
      static_cast<QDialog&>(dialog).accept();  // QFileDialog's own, as its Save button
    });
    QTest::mouseClick(f.CaptureButton(), Qt::LeftButton);
    // The chosen name comes out with ".txt" only when typed without a suffix and not existing yet.
    QCOMPARE(f.ReceivedText(), "Идет запись принятой информации в файл " + Path(chosen) + "\n");
    QTest::mouseClick(f.CaptureButton(), Qt::LeftButton);
    QVERIFY(QFileInfo::exists(Path(chosen)));
    // Starting and stopping with nothing received leaves an existing file's content as it was.
    if (exists) QCOMPARE(ReadFile(Path(chosen)), QByteArray("old\n"));
  }

  // --- view -------------------------------------------------------------------------------

  // A name that starts like an option reaches the viewer as a file all the same: "+cmd" would
  // make vi run a command, "-" names read as the viewer's options.
  void viewerNeverTakesTheNameForAnOption_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("argument");
    // A name starting with "-" reaches the viewer as "./-R.txt", so it cannot be read as an
    // option.
    QTest::newRow("dash") << "-R.txt" << "./-R.txt";
    QTest::newRow("plus") << "+!touch x.txt" << "./+!touch x.txt";
    // A plain name goes as it is, with no "./" added.
    QTest::newRow("plain") << "log.txt" << "log.txt";
  }
  void viewerNeverTakesTheNameForAnOption() {
    QFETCH(QString, name);
    QFETCH(QString, argument);
    WindowFixture f;
    MainWindow& window = f.StartOnRadio();
    const QString record = Path("viewer record");
    // The viewer is the recording script, so what it writes shows how it was called.
    window.Options().viewerPath = RecordingProgram("viewer", record);
    window.FileChoosers().AnswerNext(Path(name));
    // The capture is started and stopped only to set the file the View button opens.
    QTest::mouseClick(f.CaptureButton(), Qt::LeftButton);
    QTest::mouseClick(f.CaptureButton(), Qt::LeftButton);
    QTest::mouseClick(f.ViewFileButton(), Qt::LeftButton);
    QTRY_VERIFY(QFile::exists(record));
    // The record holds the working folder, then one bracketed line per argument: the viewer runs
    // in the file's folder and gets the name alone.
    QCOMPARE(ReadFile(record), QFile::encodeName(folder_->path()) + "\n[" + argument.toUtf8() + "]\n");
  }

  void viewerGetsTheNameAsOneArgumentInTheFilesFolder() {
    WindowFixture f;
    MainWindow& window = f.StartOnRadio();
    const QString record = Path("viewer record");
    // A space in the viewer's own name checks it runs as one program path.
    const QString viewer = RecordingProgram("my viewer", record);
    window.Options().viewerPath = viewer;

    // With no capture file chosen yet, View does nothing; after 100 ms the script has still not
    // run.
    QTest::mouseClick(f.ViewFileButton(), Qt::LeftButton);  // no capture file yet
    QTest::qWait(100);
    QVERIFY(!QFile::exists(record));

    QVERIFY(QDir(folder_->path()).mkpath("my data"));
    const QString capture = Path("my data/log file.txt");
    window.FileChoosers().AnswerNext(capture);
    QTest::mouseClick(f.CaptureButton(), Qt::LeftButton);
    QTest::mouseClick(f.CaptureButton(), Qt::LeftButton);
    QTest::mouseClick(f.ViewFileButton(), Qt::LeftButton);
    QTRY_VERIFY(QFile::exists(record));
    // The folder with a space becomes the working folder and "log file.txt" arrives as a single
    // argument.
    QCOMPARE(ReadFile(record), QFile::encodeName(Path("my data")) + "\n[log file.txt]\n");
    // Focus returns to the transmit pane, a check that only holds when the window is active.
    QVERIFY(f.TransmitPane()->hasFocus() || !window.isActiveWindow());
  }

  void withNoViewerChosenTheDesktopOpens() {
    WindowFixture f;
    MainWindow& window = f.StartOnRadio();
    const QString record = Path("opener record");
    const QString bin = Path("bin");
    QVERIFY(QDir().mkpath(bin));
    // A recording script named xdg-open in the test's bin folder, put first on PATH, records the
    // desktop open.
    RecordingProgram("bin/xdg-open", record);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ":" + path);
    // With no viewer path the View button goes to xdg-open.
    window.Options().viewerPath.clear();
    window.FileChoosers().AnswerNext(Path("capture.txt"));
    QTest::mouseClick(f.CaptureButton(), Qt::LeftButton);
    QTest::mouseClick(f.CaptureButton(), Qt::LeftButton);
    QTest::mouseClick(f.ViewFileButton(), Qt::LeftButton);
    // PATH is restored right after the click; the script's record is then waited for.
    qputenv("PATH", path);
    QTRY_VERIFY(QFile::exists(record));
    QCOMPARE(ReadFile(record), QFile::encodeName(folder_->path()) + "\n[capture.txt]\n");
  }

 private:
  // Every file a test makes lives in this test's own temporary folder.
  QString Path(const QString& name) const { return folder_->path() + "/" + name; }

  // A script that writes its working folder and its arguments, one per line in brackets.
  QString RecordingProgram(const QString& name, const QString& record) {
    const QString program = Path(name);
    const QByteArray target = QFile::encodeName(record);
    // The script writes to a ".part" file and renames it, so QTRY_VERIFY on the record's existence
    // never sees it half written.
    WriteFile(program, "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > '" +
                           target + ".part'\nmv '" + target + ".part' '" + target + "'\n");
    // Owner read, write and execute only: enough for the window to run the script.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return program;
  }

  // Replaced in init before each test, so no file outlives the test that made it.
  std::unique_ptr<QTemporaryDir> folder_;
};

// The window needs widgets, so this test makes a full QApplication.
QTEST_MAIN(TestFileCommands)
#include "test_file_commands.moc"
