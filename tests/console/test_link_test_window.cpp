// The link test as the operator runs it: the menu item, the dialog "Проверка канала" on the
// simulated radio and on a pseudo-terminal whose far end echoes, Stop and Esc in the middle, the
// CSV, and the console left as it was.
#include "dialogs/link_test_dialog.h"

#include <unistd.h>

#include <QComboBox>
#include <QMenu>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QtTest>

#include "console/main_window.h"
#include "platform/sim/sim_devices.h"
#include "tests/dialogs/modal_driver.h"
#include "tests/support/pty_pair.h"
#include "window_fixture.h"

using namespace velmora;
using namespace std::chrono_literals;
using console::MainWindow;
using console::testing::Heard;
using console::testing::RtsHistory;
using console::testing::WindowFixture;
using dialogs::LinkTestDialog;
using dialogs::testing::WhenModal;

namespace {

QAction* LinkTestAction(MainWindow& window) { return window.findChild<QAction*>("LinkTestAction"); }

template <typename T>
T* Field(QDialog* dialog, const char* name) {
  T* field = dialog->findChild<T*>(QString::fromLatin1(name));
  if (!field) qFatal("no field %s", name);
  return field;
}

void SetUp(QDialog* dialog, int count, int length, int pauseMs, int timeoutMs) {
  Field<QSpinBox>(dialog, "LinkTestBurstCount")->setValue(count);
  Field<QSpinBox>(dialog, "LinkTestBurstLength")->setValue(length);
  Field<QSpinBox>(dialog, "LinkTestPause")->setValue(pauseMs);
  Field<QSpinBox>(dialog, "LinkTestTimeout")->setValue(timeoutMs);
}

// The fields of one CSV record as RFC 4180 reads them (quoted fields, doubled quotes inside).
QStringList CsvFields(const QString& line) {
  QStringList fields(1);
  bool quoted = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (quoted && c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
      fields.last() += c;
      ++i;
    } else if (c == u'"') {
      quoted = !quoted;
    } else if (c == u',' && !quoted) {
      fields << QString();
    } else {
      fields.last() += c;
    }
  }
  return fields;
}

QStringList CsvLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
}

}  // namespace

class TestLinkTestWindow : public QObject {
  Q_OBJECT

 private slots:
  void menuItemStandsUnderTheStatistics() {
    WindowFixture f;
    MainWindow& window = f.Start();
    QAction* item = LinkTestAction(window);
    QVERIFY(item);
    QCOMPARE(item->text(), QString("&Проверка канала..."));
    QMenu* menu = nullptr;
    for (QObject* o : f.StatisticsAction()->associatedObjects())
      if (auto* m = qobject_cast<QMenu*>(o)) menu = m;
    QVERIFY(menu);
    QCOMPARE(menu->title(), QString("&Файл"));
    const QList<QAction*> file = menu->actions();
    QCOMPARE(file.indexOf(item), file.indexOf(f.StatisticsAction()) + 1);
  }

  void runOnTheRadioCountsTheEchoesAndLeavesTheConsoleAsItWas() {
    WindowFixture f;
    f.radio = platform::sim::RadioLink::Create();
    f.radio->SetTurnaround(20ms);
    f.radio->SetNoise({0, 0.3, 0ms, 4});
    MainWindow& window = f.Start(f.radio->Endpoint());
    window.SendBurst("ab");
    QTRY_VERIFY(!window.RtsRaised());
    QTRY_COMPARE(Heard(*f.radio).size(), qsizetype(2));
    QTRY_COMPARE(f.ReceivedText(), QString("ab"));  // its own echo, as ever
    const auto before = window.CounterFigures();
    const QString historyBefore = RtsHistory(*f.radio);
    QStringList summaries;
    connect(&window, &MainWindow::LinkTestEnded, this, [&](const QString& s) { summaries << s; });
    const QString csv = QDir(f.ConfigHome()).filePath("link.csv");

    WhenModal([&](QDialog* d) {
      auto* dialog = qobject_cast<LinkTestDialog*>(d);
      QVERIFY(dialog);
      QCOMPARE(dialog->windowTitle(), QString("Проверка канала"));
      SetUp(dialog, 12, 32, 0, 300);
      QTest::mouseClick(Field<QPushButton>(dialog, "LinkTestStart"), Qt::LeftButton);
      QVERIFY(dialog->Running());
      QTRY_VERIFY_WITH_TIMEOUT(dialog->Run()->Finished(), 15000);
      const console::LinkTestSummary s = dialog->Run()->Summary();
      QCOMPARE(s.sent, size_t(12));
      QCOMPARE(s.damaged, size_t(0));
      QVERIFY(s.lost > 0);
      QCOMPARE(s.whole + s.lost, size_t(12));
      QCOMPARE(s.roundTrip.count, s.whole);
      QVERIFY(s.roundTrip.least >= 20ms);
      QCOMPARE(Field<QLabel>(dialog, "LinkTestFigures")->text(), dialog->SummaryText());
      dialog->SetCsvPathChooser([csv] { return csv; });
      QTest::mouseClick(Field<QPushButton>(dialog, "LinkTestSave"), Qt::LeftButton);
      QVERIFY(Field<QLabel>(dialog, "LinkTestStatus")->text().contains(csv));
      QTest::mouseClick(Field<QPushButton>(dialog, "LinkTestClose"), Qt::LeftButton);
    });
    LinkTestAction(window)->trigger();

    QCOMPARE(Heard(*f.radio).size(), qsizetype(2 + 12 * 32));
    // One keying per burst.
    QCOMPARE(RtsHistory(*f.radio).mid(historyBefore.size()), QString("+-").repeated(12));
    QVERIFY(!window.RtsRaised());
    QCOMPARE(window.CounterFigures().RxCount, before.RxCount);
    QCOMPARE(window.CounterFigures().TxCount, before.TxCount);
    QCOMPARE(window.CounterFigures().ComErrorCount, before.ComErrorCount);
    QCOMPARE(f.ReceivedText(), QString("ab"));  // the echoes stay out of the receive pane
    QCOMPARE(summaries.size(), 1);
    QVERIFY(summaries[0].startsWith("Пачек отправлено: 12;"));

    const QStringList lines = CsvLines(csv);
    QVERIFY(lines.size() > 14);
    QVERIFY(lines[0].startsWith("пачка,"));
    for (int i = 1; i <= 12; ++i) QVERIFY2(lines[i].startsWith(QString::number(i) + ','), qPrintable(lines[i]));
    QVERIFY(lines[12 + 1].isEmpty());
    QVERIFY(lines.contains("пачек отправлено,12"));

    // Received bytes reach the pane again once the dialog is gone.
    f.radio->InjectReceived("z");
    QTRY_COMPARE(f.ReceivedText(), QString("abz"));
  }

  // Esc pressed out of habit after a run has ended keeps its results until they are saved or the
  // dialog is closed by its button. The CSV reads back with a CSV reader: labels with commas in
  // them are one field each.
  void escapeAfterARunKeepsItsResultsAndTheCsvReadsBackWhole() {
    WindowFixture f;
    f.radio = platform::sim::RadioLink::Create();
    f.radio->SetTurnaround(5ms);
    MainWindow& window = f.Start(f.radio->Endpoint());
    const QString csv = QDir(f.ConfigHome()).filePath("kept.csv");
    bool closedByEscape = false;
    WhenModal([&](QDialog* d) {
      auto* dialog = qobject_cast<LinkTestDialog*>(d);
      SetUp(dialog, 3, 16, 0, 500);
      QTest::mouseClick(Field<QPushButton>(dialog, "LinkTestStart"), Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(dialog->Run()->Finished(), 10000);
      for (int press = 0; press < 2; ++press) {
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->Run()->Bursts().size(), size_t(3));
        QVERIFY2(Field<QLabel>(dialog, "LinkTestStatus")->text().startsWith("Результаты не сохранены"),
                 qPrintable(Field<QLabel>(dialog, "LinkTestStatus")->text()));
      }
      dialog->SetCsvPathChooser([csv] { return csv; });
      QTest::mouseClick(Field<QPushButton>(dialog, "LinkTestSave"), Qt::LeftButton);
      QTest::keyClick(dialog, Qt::Key_Escape);  // saved: nothing to lose
      closedByEscape = !dialog->isVisible();
      if (!closedByEscape) dialog->close();
    });
    LinkTestAction(window)->trigger();
    QVERIFY(closedByEscape);

    const QStringList lines = CsvLines(csv);
    const qsizetype summary = lines.indexOf(QString("итог,значение"));
    QVERIFY(summary > 0);
    QCOMPARE(CsvFields(lines[0]).size(), qsizetype(9));
    for (qsizetype i = 1; i < summary - 1; ++i) QCOMPARE(CsvFields(lines[i]).size(), qsizetype(9));
    qsizetype labelsWithCommas = 0;
    for (qsizetype i = summary + 1; i < lines.size() && !lines[i].isEmpty(); ++i) {
      const QStringList fields = CsvFields(lines[i]);
      QVERIFY2(fields.size() == 2, qPrintable(lines[i]));
      labelsWithCommas += fields[0].contains(u',');
    }
    QCOMPARE(labelsWithCommas, qsizetype(4));
    QVERIFY(lines.contains("\"частота ошибок на бит, нижняя граница 95 %\",0.00e+00"));
  }

  // A noise setting the simulated radio could not read is in view in the dialog, so a clean run
  // is not taken for a run through the noise asked for.
  void aRefusedRadioNoiseIsToldInTheDialog() {
    WindowFixture f;
    qputenv("VELMORA_RADIO_NOISE", "ber=0,01");
    f.directory = platform::DeviceDirectory::Standard();
    qunsetenv("VELMORA_RADIO_NOISE");
    f.WriteSettings("[ComPort1]\nPort=RADIO\n");
    MainWindow& window = f.Start();
    QVERIFY(window.Port().Connected());
    QString notice;
    WhenModal([&](QDialog* d) {
      auto* label = Field<QLabel>(d, "LinkTestDeviceNotice");
      if (!label->isHidden()) notice = label->text();
      d->reject();
    });
    LinkTestAction(window)->trigger();
    QVERIFY2(notice.startsWith("Переменная окружения VELMORA_RADIO_NOISE=\"ber=0,01\" не принята: после запятой "
                               "стоит «01»") &&
                 notice.endsWith("RADIO работает без шума."),
             qPrintable(notice));
  }

  void stopInTheMiddleOfAKeyingDropsRtsAtOnceAndSendsNothingMore() {
    WindowFixture f;
    f.radio = platform::sim::RadioLink::Create();
    MainWindow& window = f.Start(f.radio->Endpoint());
    window.Options().rtsCtsMode = 0;
    window.Options().keyingDelayMs = 300;
    WhenModal([&](QDialog* d) {
      auto* dialog = qobject_cast<LinkTestDialog*>(d);
      SetUp(dialog, 5, 16, 0, 500);
      QTest::mouseClick(Field<QPushButton>(dialog, "LinkTestStart"), Qt::LeftButton);
      QVERIFY(window.RtsRaised());
      // Line errors while the run is under way are the run's, not the console's.
      f.radio->InjectFrameError('x');
      f.radio->InjectBreak();
      QTRY_VERIFY(dialog->Run()->Summary().lineErrors >= 1);
      QTest::mouseClick(Field<QPushButton>(dialog, "LinkTestStop"), Qt::LeftButton);
      QVERIFY(!window.RtsRaised());
      QVERIFY(!f.radio->Rts());
      QVERIFY(!dialog->Running());
      QVERIFY(dialog->Run()->Summary().stopped);
      QVERIFY(dialog->isVisible());  // the results stay shown
      QTest::qWait(400);  // past the keying delay: the held burst must not go out
      QCOMPARE(Heard(*f.radio), QByteArray());
      QCOMPARE(f.radio->LostWhileUnkeyed(), size_t(0));  // nor unkeyed
      QTest::mouseClick(Field<QPushButton>(dialog, "LinkTestClose"), Qt::LeftButton);
    });
    LinkTestAction(window)->trigger();
    QVERIFY(!window.RtsRaised());
    QCOMPARE(window.CounterFigures().TxCount, 0);
    QCOMPARE(window.CounterFigures().ComErrorCount, 0);
    QVERIFY(!f.TransmitPane()->toPlainText().contains("<Framing Error>"));
    QCOMPARE(window.Options().keyingDelayMs, 300);
  }

  // A burst longer than the transmitter time-out is cut there by the keyer, as any keying: RTS
  // never stays up longer, and the run goes on with the burst counted as not come back whole.
  void aBurstLongerThanTheTransmitterTimeOutIsCutThere() {
    WindowFixture f;
    f.radio = platform::sim::RadioLink::Create();
    MainWindow& window = f.Start(f.radio->Endpoint());  // 9600 baud: 1500 bytes take 1.56 s
    window.Options().txTimeoutS = 1;
    WhenModal([&](QDialog* d) {
      auto* dialog = qobject_cast<LinkTestDialog*>(d);
      SetUp(dialog, 1, 1500, 0, 3000);
      QTest::mouseClick(Field<QPushButton>(dialog, "LinkTestStart"), Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(dialog->Run()->Finished(), 10000);
      QCOMPARE(dialog->Run()->Summary().whole, size_t(0));
      QTest::mouseClick(Field<QPushButton>(dialog, "LinkTestClose"), Qt::LeftButton);
    });
    LinkTestAction(window)->trigger();
    QCOMPARE(RtsHistory(*f.radio), QString("+-"));
    std::vector<platform::sim::LineChange> rts;
    for (const platform::sim::LineChange& change : f.radio->LineLog())
      if (change.line == platform::sim::LineChange::Rts) rts.push_back(change);
    QCOMPARE(rts.size(), size_t(2));
    const auto keyed = std::chrono::duration_cast<std::chrono::milliseconds>(rts[1].at - rts[0].at);
    // Well short of the 1.56 s the burst needs (how close to 1 s is measured by the benchmark).
    QVERIFY2(keyed >= 1000ms && keyed < 1300ms, qPrintable(QString::number(keyed.count())));
    QVERIFY(Heard(*f.radio).size() < 1500);
    QVERIFY(f.TransmitPane()->toPlainText().contains("Таймаут передатчика"));
    QCOMPARE(window.Options().txTimeoutS, 1);
  }

  // The stored frame comes from whoever keeps the send line's frames; with none the run does
  // not start and says why.
  void storedFramePatternSendsTheFrameTheWindowIsGiven() {
    WindowFixture f;
    f.radio = platform::sim::RadioLink::Create();
    f.radio->SetTurnaround(5ms);
    MainWindow& window = f.Start(f.radio->Endpoint());
    std::optional<std::string> frame;
    window.SetLinkTestFrameSource([&frame] { return frame; });
    WhenModal([&](QDialog* d) {
      auto* dialog = qobject_cast<LinkTestDialog*>(d);
      SetUp(dialog, 2, 64, 0, 500);
      auto* pattern = Field<QComboBox>(dialog, "LinkTestPattern");
      pattern->setCurrentIndex(pattern->findText("Сохраненный кадр строки передачи"));
      auto* start = Field<QPushButton>(dialog, "LinkTestStart");
      QTest::mouseClick(start, Qt::LeftButton);
      QVERIFY(!dialog->Run());
      QVERIFY(Field<QLabel>(dialog, "LinkTestStatus")->text().startsWith("Нет сохраненного кадра"));
      frame = "POLL 7\r";
      QTest::mouseClick(start, Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(dialog->Run()->Finished(), 10000);
      QCOMPARE(dialog->Run()->Summary().whole, size_t(2));
      QTest::mouseClick(Field<QPushButton>(dialog, "LinkTestClose"), Qt::LeftButton);
    });
    LinkTestAction(window)->trigger();
    QCOMPARE(Heard(*f.radio), QByteArray("POLL 7\rPOLL 7\r"));
  }

  // A far end that echoes on a pseudo-terminal, as a modem in loopback does: a run, Esc in the
  // middle, the CSV; the settings file and the options untouched.
  void runAndEscapeOnAPseudoTerminalWithAnEchoingFarEnd() {
    WindowFixture f;
    test::PtyPair pty;
    f.WriteSettings(QByteArray("[ComPort1]\nPort=") + pty.SlavePath().c_str() + "\n");
    MainWindow& window = f.Start();
    QVERIFY(window.Port().Connected());
    QSocketNotifier echo(pty.Master(), QSocketNotifier::Read);
    connect(&echo, &QSocketNotifier::activated, this, [&pty] {
      char buffer[512];
      const ssize_t n = ::read(pty.Master(), buffer, sizeof buffer);
      if (n > 0) pty.Write(std::string_view(buffer, static_cast<size_t>(n)));
    });
    window.SaveSettingsFile();
    const QByteArray settings = f.ReadSettings();
    const QString csv = QDir(f.ConfigHome()).filePath("pty.csv");

    WhenModal([&](QDialog* d) {
      auto* dialog = qobject_cast<LinkTestDialog*>(d);
      SetUp(dialog, 100000, 64, 10, 1000);
      QTest::mouseClick(Field<QPushButton>(dialog, "LinkTestStart"), Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(dialog->Run()->Bursts().size() >= 5, 15000);
      QTest::keyClick(dialog, Qt::Key_Escape);
      QVERIFY(!dialog->Running());
      QVERIFY(!window.RtsRaised());
      QVERIFY(dialog->isVisible());  // Esc during a run stops it and leaves the results
      const console::LinkTestSummary s = dialog->Run()->Summary();
      QVERIFY(s.stopped);
      QCOMPARE(s.whole, s.sent);
      QCOMPARE(s.bitsInError, uint64_t(0));
      QCOMPARE(s.roundTrip.count, s.sent);
      dialog->SetCsvPathChooser([csv] { return csv; });
      QTest::mouseClick(Field<QPushButton>(dialog, "LinkTestSave"), Qt::LeftButton);
      QCOMPARE(CsvLines(csv).filter(QRegularExpression(",цела,")).size(), qsizetype(s.sent));
      QTest::keyClick(dialog, Qt::Key_Escape);
      QVERIFY(!dialog->isVisible());  // Esc with no run closes the dialog
    });
    LinkTestAction(window)->trigger();
    QCOMPARE(window.CounterFigures().TxCount, 0);
    QCOMPARE(window.CounterFigures().RxCount, 0);
    window.SaveSettingsFile();
    QCOMPARE(f.ReadSettings(), settings);
  }

  // Not while a file goes out: its bursts would land in the middle of the file.
  void notOpenedWhileAFileIsSent() {
    WindowFixture f;
    test::PtyPair pty;
    f.WriteSettings(QByteArray("[ComPort1]\nPort=") + pty.SlavePath().c_str() + "\n");
    MainWindow& window = f.Start();
    const QString path = QDir(f.ConfigHome()).filePath("file.bin");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'z'));
    file.close();
    window.FileChoosers().AnswerNext(path);
    QTest::mouseClick(f.SendFileButton(), Qt::LeftButton);
    QVERIFY(f.SendFileButton()->isChecked());
    bool opened = false;
    QTimer::singleShot(100, &window, [&opened] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        opened = true;
        dialog->reject();
      }
    });
    LinkTestAction(window)->trigger();
    QTest::qWait(150);
    QVERIFY(!opened);
    QVERIFY(f.TransmitPane()->toPlainText().contains("Идет передача файла: проверка канала"));
  }

  // The adapter pulled out in the middle of a run: the run stops at once and says why, without a
  // box, rather than sending burst after burst into a closed port until its end.
  void aLostDeviceStopsTheRun() {
    WindowFixture f;
    test::PtyPair pty;
    f.WriteSettings(QByteArray("[ComPort1]\nPort=") + pty.SlavePath().c_str() + "\n");
    MainWindow& window = f.Start();
    QSocketNotifier echo(pty.Master(), QSocketNotifier::Read);
    connect(&echo, &QSocketNotifier::activated, this, [&pty] {
      char buffer[512];
      const ssize_t n = ::read(pty.Master(), buffer, sizeof buffer);
      if (n > 0) pty.Write(std::string_view(buffer, static_cast<size_t>(n)));
    });
    WhenModal([&](QDialog* d) {
      auto* dialog = qobject_cast<LinkTestDialog*>(d);
      SetUp(dialog, 100000, 64, 10, 1000);
      QTest::mouseClick(Field<QPushButton>(dialog, "LinkTestStart"), Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(dialog->Run()->Bursts().size() >= 3, 15000);
      echo.setEnabled(false);
      pty.CloseMaster();
      pty.CloseSlaveKeeper();
      QTRY_VERIFY(!window.Port().Connected());
      QTRY_VERIFY(!dialog->Running());
      QVERIFY(dialog->Run()->Summary().stopped);
      const QString status = Field<QLabel>(dialog, "LinkTestStatus")->text();
      QVERIFY2(status.startsWith("Проверка остановлена: ") && status.contains(QString::fromStdString(pty.SlavePath())),
               qPrintable(status));
      QTest::mouseClick(Field<QPushButton>(dialog, "LinkTestClose"), Qt::LeftButton);
    });
    LinkTestAction(window)->trigger();
    QVERIFY2(f.displayed.isEmpty(), qPrintable(f.displayed.join(" | ")));
  }
};

QTEST_MAIN(TestLinkTestWindow)
#include "test_link_test_window.moc"
