// The send line, the frames on F1–F12 and their repeats, from the operator's side: the real
// window on a pseudo-terminal whose far end the test plays, and on the simulated radio.
#include "console/send_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>

#include "console/poll_repeater.h"
#include "console/send_history.h"
#include "tests/console/window_fixture.h"
#include "tests/support/pty_pair.h"

using namespace velmora;
using console::CheckKind;
using console::MainWindow;
using console::SendMode;
using console::StatusPanel;
using console::testing::Heard;
using console::testing::RtsHistory;
using console::testing::WindowFixture;

Q_DECLARE_METATYPE(velmora::console::SendMode)
Q_DECLARE_METATYPE(velmora::console::CheckKind)

namespace {

QLineEdit* Entry(MainWindow& window) { return window.SendLineEntry().Entry(); }

// The settings file of a console on the pty's slave, with `extra` lines after the port's.
void WriteSettingsForPty(WindowFixture& f, const test::PtyPair& pty, const QByteArray& extra = {}) {
  f.WriteSettings(QByteArray("[ComPort1]\nPort=") + pty.SlavePath().c_str() + "\nBaudRate=115200\n" + extra);
}

void ShowAndWait(MainWindow& window) {
  window.show();
  QVERIFY(QTest::qWaitForWindowActive(&window));
}

// Types `line` into the send line as keys and presses Enter there.
void EnterLine(MainWindow& window, const QString& line) {
  Entry(window)->setFocus();
  Entry(window)->clear();
  QTest::keyClicks(Entry(window), line);
  QTest::keyClick(Entry(window), Qt::Key_Return);
}

// What the far end has received so far, without blocking the window's event loop.
QByteArray Drain(test::PtyPair& pty) { return QByteArray::fromStdString(pty.Read(4096, 0)); }

// The bytes the sent frames' lines of the frame view counted ("→ 131  55 55 …").
int SentInFrameLines(const QStringList& lines) {
  static const QRegularExpression sent(QStringLiteral("→ +(\\d+) "));
  int total = 0;
  for (const QString& line : lines)
    if (const QRegularExpressionMatch m = sent.match(line); m.hasMatch()) total += m.captured(1).toInt();
  return total;
}

}  // namespace

class SendLineTest : public QObject {
  Q_OBJECT

 private slots:
  void hexLineWithCrcReachesTheFarEndByteForByte() {
    WindowFixture f;
    test::PtyPair pty;
    WriteSettingsForPty(f, pty, "[Velmora]\nSendMode=hex\nSendCheck=crc16\n");
    MainWindow& window = f.Start();
    ShowAndWait(window);
    QVERIFY(f.boxes.isEmpty());
    // Alt+С takes the focus to the line from the transmit pane.
    window.FocusTransmitPane();
    QTest::sendKeyEvent(QTest::Click, f.TransmitPane(), static_cast<Qt::Key>(QChar(u'С').unicode()),
                        QStringLiteral("с"), Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), Entry(window));
    QTest::keyClicks(Entry(window), "01 03 00 00 00 01");
    QTest::keyClick(Entry(window), Qt::Key_Return);
    QCOMPARE(QByteArray::fromStdString(pty.Read(8)), QByteArray::fromHex("010300000001840A"));
    QCOMPARE(window.CounterFigures().TxCount, 8);
    QCOMPARE(Entry(window)->text(), QString("01 03 00 00 00 01"));  // kept for editing
    // Keys typed in the line are the line's: none reached the transmit pane or the port alone.
    QCOMPARE(f.TransmitPane()->toPlainText(), QString());
    QTRY_VERIFY(!window.RtsRaised());

    // Esc goes back to the transmit pane, which sends key by key, control characters included.
    QTest::keyClick(Entry(window), Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.TransmitPane()));
    f.Key(Qt::Key_B, QStringLiteral("\x02"), Qt::ControlModifier);
    QCOMPARE(QByteArray::fromStdString(pty.Read(1)), QByteArray("\x02"));
  }

  // A frame given while a file goes out would land in the middle of the file on the line (and,
  // keyed, end the file's keying with its own): it is refused and the pane says why.
  void aFrameIsNotMixedIntoAFileBeingSent() {
    WindowFixture f;
    test::PtyPair pty;
    WriteSettingsForPty(f, pty, "[Velmora]\nSendMode=text\n[Frames]\nF2=poll;text;none;0;POLL\n");
    MainWindow& window = f.Start();
    ShowAndWait(window);
    const QString path = QDir(f.ConfigHome()).filePath("file.bin");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(64 * 1024, 'z'));
    file.close();
    window.FileChoosers().AnswerNext(path);
    QTest::mouseClick(f.SendFileButton(), Qt::LeftButton);
    QByteArray heard;
    QTRY_VERIFY((heard += Drain(pty), heard.size() >= 100));
    EnterLine(window, "LINE");
    QTest::keyClick(Entry(window), Qt::Key_F2);
    QTRY_VERIFY_WITH_TIMEOUT((heard += Drain(pty), !f.SendFileButton()->isChecked()), 20000);
    QTRY_VERIFY((heard += Drain(pty), heard.size() >= 64 * 1024));
    QTest::qWait(50);
    heard += Drain(pty);
    QCOMPARE(heard.size(), 64 * 1024);
    QCOMPARE(heard.count('z'), 64 * 1024);
    QCOMPARE(f.TransmitPane()->toPlainText().count("Идет передача файла: кадр не отправлен"), 2);
  }

  void aLineThatDoesNotReadIsShownAndNotSent() {
    WindowFixture f;
    test::PtyPair pty;
    WriteSettingsForPty(f, pty);
    MainWindow& window = f.Start();
    ShowAndWait(window);
    window.SendLineEntry().SetMode(SendMode::kText);
    EnterLine(window, R"(AT\q)");
    QVERIFY2(window.SendLineEntry().ErrorText().contains(R"(\q (позиция 3))"),
             qPrintable(window.SendLineEntry().ErrorText()));
    QCOMPARE(window.CounterFigures().TxCount, 0);
    QVERIFY(!window.RtsRaised());
    QVERIFY(window.SendLineEntry().History().isEmpty());
    // Editing the line takes the old reason away; the mended line goes out.
    QTest::keyClick(Entry(window), Qt::Key_Backspace);
    QVERIFY(window.SendLineEntry().ErrorText().isEmpty());
    QTest::keyClicks(Entry(window), "r");
    QTest::keyClick(Entry(window), Qt::Key_Return);
    QCOMPARE(QByteArray::fromStdString(pty.Read(3)), QByteArray("AT\r"));
    QCOMPARE(Drain(pty), QByteArray());
  }

  void choicesAndHistoryLastAcrossARestart() {
    WindowFixture f;
    test::PtyPair pty;
    WriteSettingsForPty(f, pty);
    {
      MainWindow& window = f.Start();
      QCOMPARE(window.SendLineEntry().Mode(), SendMode::kText);  // the keys' absence
      QCOMPARE(window.SendLineEntry().Check(), CheckKind::kNone);
      ShowAndWait(window);
      // Chosen as the operator does, in the switches.
      auto* check = window.SendLineEntry().findChild<QComboBox*>("SendLineCheck");
      check->setCurrentIndex(static_cast<int>(CheckKind::kXor));
      emit check->activated(check->currentIndex());
      EnterLine(window, "first");
      EnterLine(window, "second");
      EnterLine(window, "second");  // the same line again is one to recall
      QCOMPARE(QByteArray::fromStdString(pty.Read(20)), QByteArray("firstzsecond\x10second\x10"));
      window.close();
    }
    const QByteArray stored = f.ReadSettings();
    QVERIFY2(stored.contains("SendMode=text\n") && stored.contains("SendCheck=xor\n"), stored.constData());
    f.window.reset();

    MainWindow& window = f.Start();
    QCOMPARE(window.SendLineEntry().Check(), CheckKind::kXor);
    ShowAndWait(window);
    Entry(window)->setFocus();
    QTest::keyClicks(Entry(window), "draft");
    QTest::keyClick(Entry(window), Qt::Key_Up);
    QCOMPARE(Entry(window)->text(), QString("second"));
    QTest::keyClick(Entry(window), Qt::Key_Up);
    QCOMPARE(Entry(window)->text(), QString("first"));
    QTest::keyClick(Entry(window), Qt::Key_Up);  // the oldest stays
    QCOMPARE(Entry(window)->text(), QString("first"));
    QTest::keyClick(Entry(window), Qt::Key_Down);
    QTest::keyClick(Entry(window), Qt::Key_Down);
    QCOMPARE(Entry(window)->text(), QString("draft"));  // back to the line being written
  }

  // A hand-edited file: what does not read is named and changes nothing it should not.
  void unreadableSettingsAreNamed() {
    WindowFixture f;
    f.WriteSettings("[ComPort1]\nPort=COM1\n[Velmora]\nSendMode=binary\nSendCheck=crc32\n"
                    "[Frames]\nF2=a;hex;none;0;01 0G\nF3=b;hex;xor;0;01\n");
    const auto loopback = platform::sim::LoopbackPlug::Create();
    MainWindow& window = f.Start(loopback->Endpoint());
    QCOMPARE(window.SendLineEntry().Mode(), SendMode::kText);
    QCOMPARE(window.SendLineEntry().Check(), CheckKind::kNone);
    QVERIFY(window.StoredFramesOnKeys()[1].Empty());
    QCOMPARE(window.StoredFramesOnKeys()[2].line, QString("01"));
    const QString boxes = f.boxes.join("\n");
    for (const char* says : {"Ключ SendMode: значение «binary» не text и не hex; оставлено text",
                             "Ключ SendCheck: значение «crc32»", "Ключ F2 раздела [Frames]: «a;hex;none;0;01 0G»"})
      QVERIFY2(boxes.contains(QString::fromUtf8(says)), qPrintable(boxes));
  }

  void historyKeepsTheLastHundred() {
    console::SendLine line;
    QStringList many;
    for (int i = 0; i < 105; ++i) many << QString::number(i);
    line.SetHistory(many);
    QCOMPARE(line.History().size(), 100);
    QCOMPARE(line.History().front(), QString("5"));
    line.Entry()->setText("new");
    line.SubmitLine();
    QCOMPARE(line.History().size(), 100);
    QCOMPARE(line.History().front(), QString("6"));
    QCOMPARE(line.History().back(), QString("new"));
  }

  // The history file is the console's own: a link in its place is neither read nor written
  // through (the file it names keeps all its lines), and the operator is told why the history
  // was not kept.
  void historyIsNeverWrittenThroughALink() {
    WindowFixture f;
    test::PtyPair pty;
    WriteSettingsForPty(f, pty);
    const QString notes = f.ConfigHome() + "/notes.txt";
    QByteArray lines;
    for (int i = 0; i < 153; ++i) lines += "note " + QByteArray::number(i) + "\n";
    {
      QFile file(notes);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(lines);
    }
    const QString history = f.ConfigHome() + "/Velmora/SendHistory.txt";
    QVERIFY(QFile::link(notes, history));
    {
      MainWindow& window = f.Start();
      QVERIFY(window.SendLineEntry().History().isEmpty());
      ShowAndWait(window);
      EnterLine(window, "sent");
      window.close();
    }
    QVERIFY(QFileInfo(history).isSymLink());
    QFile file(notes);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), lines);
    QCOMPARE(f.boxes.size(), 1);
    QVERIFY2(f.boxes[0].contains("Не удалось записать историю строки передачи в файл " + history +
                                 ": на его месте символическая ссылка"),
             qPrintable(f.boxes[0]));
  }

  // A console run as root leaves a user's history the user's, as it does the settings file.
  void historyWrittenAsRootKeepsItsOwner() {
    if (::geteuid() != 0) QSKIP("only root may give a file to another user");
    QTemporaryDir folder;
    const QString path = folder.path() + "/SendHistory.txt";
    {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("old\n");
    }
    const QByteArray name = QFile::encodeName(path);
    QVERIFY(::chmod(name.constData(), 0600) == 0);
    QVERIFY(::chown(name.constData(), 65534, 65534) == 0);
    QCOMPARE(console::SaveSendHistory(path, {"old", "Опрос"}), QString());
    struct stat st {};
    QVERIFY(::stat(name.constData(), &st) == 0);
    QCOMPARE(st.st_uid, 65534u);
    QCOMPARE(st.st_gid, 65534u);
    QCOMPARE(st.st_mode & 07777, 0600u);
    QCOMPARE(console::ReadSendHistory(path), QStringList({"old", "Опрос"}));
  }

  void functionKeysSendTheirFramesFromAnyPane() {
    WindowFixture f;
    test::PtyPair pty;
    WriteSettingsForPty(f, pty,
                        "[Frames]\nF1=Модем;text;none;0;AT;E0\\r\nF12=Опрос;hex;crc16;0;01 03 00 00 00 01\n");
    MainWindow& window = f.Start();
    ShowAndWait(window);
    QVERIFY(f.boxes.isEmpty());
    QTest::keyClick(f.ReceiveView(), Qt::Key_F1);
    QCOMPARE(QByteArray::fromStdString(pty.Read(6)), QByteArray("AT;E0\r"));
    QTRY_VERIFY(!window.RtsRaised());
    QTest::keyClick(f.TransmitPane(), Qt::Key_F12);
    QCOMPARE(QByteArray::fromStdString(pty.Read(8)), QByteArray::fromHex("010300000001840A"));
    QTRY_VERIFY(!window.RtsRaised());
    EnterLine(window, "x");
    QCOMPARE(QByteArray::fromStdString(pty.Read(1)), QByteArray("x"));
    QTest::keyClick(Entry(window), Qt::Key_F1);
    QCOMPARE(QByteArray::fromStdString(pty.Read(6)), QByteArray("AT;E0\r"));
    // A widget of the window that takes a function key for itself (a search bar's F3) keeps it.
    auto* search = new QLineEdit(&window);
    int searched = 0;
    auto* next = new QShortcut(QKeySequence(Qt::Key_F1), search, nullptr, nullptr, Qt::WidgetShortcut);
    connect(next, &QShortcut::activated, [&] { ++searched; });
    search->show();
    search->setFocus();
    QTest::keyClick(search, Qt::Key_F1);
    QCOMPARE(searched, 1);
    delete search;
    QTest::keyClick(f.TransmitPane(), Qt::Key_F5);  // a free key sends nothing
    QTest::qWait(50);
    QCOMPARE(Drain(pty), QByteArray());
    QCOMPARE(f.TransmitPane()->toPlainText(), QString());
  }

  void aPollRepeatsUntilEscOrItsKey() {
    WindowFixture f;
    test::PtyPair pty;
    constexpr int kPeriod = 100;
    WriteSettingsForPty(f, pty, "[Frames]\nF2=Опрос;hex;none;100;55 AA\n");
    MainWindow& window = f.Start();
    ShowAndWait(window);
    window.FocusTransmitPane();
    QTest::keyClick(f.TransmitPane(), Qt::Key_F2);
    QVERIFY(window.Polls().Running(1));
    QTRY_COMPARE(window.PanelText(StatusPanel::State), QString("ОПРОС F2"));

    // Arrival times of whole frames at the far end, from a frame boundary on.
    QTRY_VERIFY(!window.RtsRaised());
    QTest::qWait(20);
    Drain(pty);
    QList<qint64> arrivals;
    QByteArray pending;
    QElapsedTimer clock;
    clock.start();
    while (arrivals.size() < 5 && clock.elapsed() < 5000) {
      QTest::qWait(5);
      pending += Drain(pty);
      while (pending.startsWith("\x55\xAA")) {
        arrivals << clock.elapsed();
        pending.remove(0, 2);
      }
    }
    QCOMPARE(arrivals.size(), 5);
    QCOMPARE(pending, QByteArray());  // whole frames, nothing else
    // The period is a spacing, not a rate to catch up: no two polls come close together.
    for (int i = 1; i < arrivals.size(); ++i)
      QVERIFY2(arrivals[i] - arrivals[i - 1] >= kPeriod / 2,
               qPrintable(QString("%1 ms apart").arg(arrivals[i] - arrivals[i - 1])));

    QTest::keyClick(f.TransmitPane(), Qt::Key_Escape);
    QVERIFY(!window.Polls().AnyRunning());
    QTRY_VERIFY(!window.RtsRaised());
    QTest::qWait(20);
    Drain(pty);
    QTest::qWait(3 * kPeriod);
    QCOMPARE(Drain(pty), QByteArray());
    QTRY_COMPARE(window.PanelText(StatusPanel::State), QString("ОЖИДАНИЕ"));
    QCOMPARE(f.TransmitPane()->toPlainText(), QString());  // Esc stopped it, and was not typed

    // The same key starts and stops it; Esc with nothing repeating is the pane's character again.
    QTest::keyClick(f.ReceiveView(), Qt::Key_F2);
    QVERIFY(window.Polls().Running(1));
    QTest::keyClick(f.ReceiveView(), Qt::Key_F2);
    QVERIFY(!window.Polls().AnyRunning());
    QTRY_VERIFY(!window.RtsRaised());
    QTest::qWait(20);
    Drain(pty);
    QTest::keyClick(f.TransmitPane(), Qt::Key_Escape);
    QCOMPARE(QByteArray::fromStdString(pty.Read(1)), QByteArray("\x1B"));
  }

  // On the radio: one keying per frame, and a repeat never keys into a transmission.
  void aFrameKeysOnceAndARepeatWaitsForTheLine() {
    WindowFixture f;
    f.WriteSettings("[ComPort1]\nPort=COM1\n[Velmora]\nTxDelay=30\nCRLF=2\n[Frames]\nF1=p;text;none;20;P\n");
    MainWindow& window = f.StartOnRadio();
    QVERIFY(f.boxes.isEmpty());
    const QString before = RtsHistory(*f.radio);
    window.SendLineEntry().Entry()->setText("hello");
    window.SendLineEntry().SubmitLine();
    QVERIFY(window.RtsRaised());
    QTRY_VERIFY(!window.RtsRaised());
    QCOMPARE(Heard(*f.radio), QByteArray("hello"));
    QCOMPARE(RtsHistory(*f.radio).mid(before.size()), QString("+-"));
    QCOMPARE(f.radio->LostWhileUnkeyed(), size_t(0));

    // The operator keys a transmission of his own (delay mode holds RTS until Enter); a repeat
    // started meanwhile waits for it.
    f.Type("a");
    QTRY_COMPARE(Heard(*f.radio), QByteArray("helloa"));
    QVERIFY(window.RtsRaised());
    window.OnFrameKey(0);
    QVERIFY(window.Polls().Running(0));
    QTest::qWait(150);
    QCOMPARE(Heard(*f.radio), QByteArray("helloa"));  // nothing polled into it
    QCOMPARE(RtsHistory(*f.radio).mid(before.size()), QString("+-+"));
    // Once the operator ends it, the polls go, each in a keying of its own.
    f.Type("\r");
    QTRY_VERIFY(Heard(*f.radio).count('P') >= 3);
    window.StopPolls();
    QTRY_VERIFY(!window.RtsRaised());
    const QByteArray heard = Heard(*f.radio);
    QVERIFY2(heard.startsWith("helloa\rP"), heard.constData());
    const QString keyings = RtsHistory(*f.radio).mid(before.size() + 4);
    QCOMPARE(keyings, QString("+-").repeated(heard.count('P')));
    QCOMPARE(f.radio->LostWhileUnkeyed(), size_t(0));
  }

  // A blank line with a check chosen is no frame: the check of nothing is not sent either.
  void aBlankLineSendsNothing_data() {
    QTest::addColumn<SendMode>("mode");
    QTest::addColumn<CheckKind>("check");
    QTest::addColumn<QString>("line");
    QTest::newRow("hex, blanks, CRC-16") << SendMode::kHex << CheckKind::kCrc16Modbus << "   ";
    QTest::newRow("hex, empty, XOR") << SendMode::kHex << CheckKind::kXor << "";
    QTest::newRow("text, empty, CRC-16") << SendMode::kText << CheckKind::kCrc16Modbus << "";
  }
  void aBlankLineSendsNothing() {
    QFETCH(SendMode, mode);
    QFETCH(CheckKind, check);
    QFETCH(QString, line);
    WindowFixture f;
    test::PtyPair pty;
    WriteSettingsForPty(f, pty);
    MainWindow& window = f.Start();
    ShowAndWait(window);
    window.SendLineEntry().SetMode(mode);
    window.SendLineEntry().SetCheck(check);
    Entry(window)->setFocus();
    Entry(window)->setText(line);
    QTest::keyClick(Entry(window), Qt::Key_Return);
    QCOMPARE(QByteArray::fromStdString(pty.Read(1, 200)), QByteArray());
    QCOMPARE(window.CounterFigures().TxCount, 0);
    QVERIFY(!window.RtsRaised());
    QCOMPARE(window.SendLineEntry().ErrorText(), QString());
  }

  // A poll's period may be long: its first frame goes when the key is pressed.
  void aPollsFirstFrameGoesAtOnce() {
    WindowFixture f;
    test::PtyPair pty;
    WriteSettingsForPty(f, pty, "[Frames]\nF2=Опрос;hex;none;600000;55 AA\n");
    MainWindow& window = f.Start();
    ShowAndWait(window);
    QTest::keyClick(f.TransmitPane(), Qt::Key_F2);
    QVERIFY(window.Polls().Running(1));
    QCOMPARE(QByteArray::fromStdString(pty.Read(2, 2000)), QByteArray("\x55\xAA"));
    window.StopPolls();
  }

  // A poll started while the operator keeps the radio keyed sends its first frame as soon as he
  // ends his transmission, not a period (here ten minutes) later.
  void aPollStartedOnABusyLineSendsItsFirstFrameOnceTheLineIsFree() {
    WindowFixture f;
    f.WriteSettings("[ComPort1]\nPort=COM1\n[Velmora]\nCRLF=2\n[Frames]\nF1=p;text;none;600000;P\n");
    MainWindow& window = f.StartOnRadio();
    f.Type("a");
    QTRY_COMPARE(Heard(*f.radio), QByteArray("a"));
    window.OnFrameKey(0);
    QVERIFY(window.Polls().Running(0));
    QTest::qWait(100);
    QCOMPARE(Heard(*f.radio), QByteArray("a"));
    f.Type("\r");
    QTRY_COMPARE_WITH_TIMEOUT(Heard(*f.radio), QByteArray("a\rP"), 3000);
    window.StopPolls();
  }

  // The field holds 32 767 characters: a longer line from the history, or a paste that would
  // make one, is refused with a word, never cut short and sent as if whole.
  void aLineTheFieldCannotHoldIsRefused() {
    console::SendLine line;
    const int most = line.Entry()->maxLength();
    line.SetHistory({QString(most, u'a'), QString(1'000'000, u'b')});
    line.show();
    line.Entry()->setFocus();
    QTest::keyClick(line.Entry(), Qt::Key_Up);
    QCOMPARE(line.Entry()->text(), QString());
    QCOMPARE(line.ErrorText(),
             QString("Строка из истории длиннее 32767 символов: в поле строки не помещается и не подставлена"));
    QTest::keyClick(line.Entry(), Qt::Key_Up);  // the next one fits exactly
    QCOMPARE(line.Entry()->text().size(), most);
    QCOMPARE(line.ErrorText(), QString());
    QTest::keyClick(line.Entry(), Qt::Key_Down);
    QVERIFY(line.ErrorText().startsWith("Строка из истории длиннее"));

    QSignalSpy asked(&line, &console::SendLine::SendRequested);
    line.Entry()->setText("ab");
    line.Entry()->setCursorPosition(2);
    QGuiApplication::clipboard()->setText(QString(most - 1, u'c'));
    QTest::keySequence(line.Entry(), QKeySequence::Paste);
    QCOMPARE(line.Entry()->text(), QString("ab"));
    QCOMPARE(line.ErrorText(),
             QString("Вставляемый текст длиннее 32767 символов: в поле строки не помещается и не вставлен"));
    line.Entry()->setText("a");
    line.Entry()->setCursorPosition(1);
    QTest::keySequence(line.Entry(), QKeySequence::Paste);  // fits exactly
    QCOMPARE(line.Entry()->text().size(), most);
    QCOMPARE(asked.size(), 0);
  }

  // A long frame is counted as the line takes it, and Esc stops it as the button stops a file:
  // what is with the device goes out, the rest does not, and the pane says how much went.
  void aLongFrameCountsAsItGoesAndEscStopsIt() {
    WindowFixture f;
    f.WriteSettings("[ComPort1]\nPort=COM1\n[Velmora]\nRTS/CTS=1\n");
    MainWindow& window = f.StartOnRadio();  // 9600 baud: the frame needs over four seconds
    ShowAndWait(window);
    window.SendLineEntry().SetMode(SendMode::kText);
    Entry(window)->setFocus();
    Entry(window)->setText(QString(4000, u'x'));
    QTest::keyClick(Entry(window), Qt::Key_Return);
    QVERIFY(window.RtsRaised());
    QTRY_VERIFY_WITH_TIMEOUT(window.CounterFigures().TxCount >= 100, 3000);
    QVERIFY(window.RtsRaised());
    QTest::keyClick(Entry(window), Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.TransmitPane()));
    QTRY_VERIFY_WITH_TIMEOUT(!window.RtsRaised(), 3000);
    const qsizetype heard = Heard(*f.radio).size();
    QVERIFY2(heard < 1000, qPrintable(QString::number(heard)));
    QCOMPARE(Heard(*f.radio), QByteArray(heard, 'x'));
    QCOMPARE(qsizetype(window.CounterFigures().TxCount), heard);
    QVERIFY2(f.TransmitPane()->toPlainText().endsWith(
                 QString("Передача кадра остановлена: передано %1 из 4000 байт\n").arg(heard)),
             qPrintable(f.TransmitPane()->toPlainText()));
    QCOMPARE(f.radio->LostWhileUnkeyed(), size_t(0));
    // Esc is the pane's character again.
    f.Key(Qt::Key_Escape, QStringLiteral("\x1B"));
    QTRY_COMPARE(Heard(*f.radio).right(1), QByteArray("\x1B"));
  }

  // The transmitter's time-out cuts a frame: the line says how much did not go, Tx counts what
  // the line took, and the frame view shows only that.
  void aTimeOutCountsWhatTheLineTookOfAFrame() {
    WindowFixture f;
    f.WriteSettings("[ComPort1]\nPort=COM1\nBaudRate=1200\n"
                    "[Velmora]\nRTS/CTS=1\nTxLead=50\nTxTail=30\nTxTimeout=1\n");
    MainWindow& window = f.StartOnRadio();
    QVERIFY(f.boxes.isEmpty());
    window.Frames().SetLinesWanted(true);
    QStringList frameLines;
    connect(&window.Frames(), &console::FrameView::FrameLine, [&](const QString& line) { frameLines << line; });
    window.SendLineEntry().SetMode(SendMode::kText);
    Entry(window)->setText(QString(300, u'U'));  // 2.5 s at 1200 baud
    window.SendLineEntry().SubmitLine();
    QTRY_VERIFY_WITH_TIMEOUT(f.TransmitPane()->toPlainText().contains("Таймаут передатчика"), 4000);
    QVERIFY(!window.RtsRaised());
    const QRegularExpressionMatch told =
        QRegularExpression("не отправлено символов: (\\d+)\\.").match(f.TransmitPane()->toPlainText());
    QVERIFY2(told.hasMatch(), qPrintable(f.TransmitPane()->toPlainText()));
    const int notSent = told.captured(1).toInt();
    const int sent = static_cast<int>(window.CounterFigures().TxCount);
    QVERIFY2(sent > 50 && sent < 250, qPrintable(QString::number(sent)));
    QCOMPARE(notSent + sent, 300);
    QTest::qWait(300);  // nothing more goes, and the view's last frame is told
    QCOMPARE(static_cast<int>(window.CounterFigures().TxCount), sent);
    QCOMPARE(SentInFrameLines(frameLines), sent);
    // RTS drops at the time-out with what the UART holds still on its way: the far station hears
    // the rest of it unkeyed, lost (the FIFO's 16 and the character being shifted out).
    const qsizetype heard = Heard(*f.radio).size();
    QVERIFY2(heard <= sent && sent - heard <= 17, qPrintable(QString("%1 heard of %2").arg(heard).arg(sent)));
  }
};

QTEST_MAIN(SendLineTest)
#include "test_send_line.moc"
