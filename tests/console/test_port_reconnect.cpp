// A lost device through the real window, on pseudo-terminals made by the test: the far end goes
// away during a flood or during typing, comes back at the same path (or another adapter does, as
// a stand-in sysfs tree tells), and the process is stopped by SIGTERM at those moments.
#include "console/main_window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "dialogs/parameters_dialog.h"
#include "platform/posix/uucp_lock.h"
#include "platform/sim/sim_devices.h"
#include "port/qt/com_combo_box.h"
#include "tests/dialogs/dialog_roles.h"
#include "tests/dialogs/modal_driver.h"
#include "tests/support/child_process.h"
#include "tests/support/process_cpu.h"
#include "tests/support/pty_pair.h"
#include "tests/support/fake_device.h"
#include "window_fixture.h"

namespace velmora::console {
namespace {

using namespace std::chrono_literals;
using testing::WindowFixture;

const std::string kMissingDevice = "/dev/ttyVELMORA_NONE";

// Generous: only a spinning thread comes near it.
constexpr auto kIdleCpuAllowance = 100ms;

std::chrono::microseconds CpuOver(std::chrono::milliseconds span) {
  const auto before = test::ProcessCpuTime();
  QTest::qWait(static_cast<int>(span.count()));
  return test::ProcessCpuTime() - before;
}

// Points `link` at `target` the way `ln -sf` does: a new link renamed over the old one.
bool PointLink(const QString& link, const std::string& target) {
  const QByteArray staging = (link + ".new").toLocal8Bit();
  ::unlink(staging.constData());
  return ::symlink(target.c_str(), staging.constData()) == 0 &&
         ::rename(staging.constData(), link.toLocal8Bit().constData()) == 0;
}

QByteArray SettingsFor(const QString& port) {
  return "[ComPort1]\nPort=" + port.toLocal8Bit() + "\nBaudRate=115200\n[Velmora]\nRTS/CTS=1\nCRLF=0\n";
}

// Bytes into the far end for `span`, as fast as the window takes them.
size_t Flood(test::PtyPair& pty, std::chrono::milliseconds span) {
  const std::string chunk(4096, 'F');
  size_t written = 0;
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    written += pty.WriteWhatFits(chunk);
    QCoreApplication::processEvents();
  }
  return written;
}

// The transmit pane's lines that contain `text`.
int LinesWith(const WindowFixture& f, const QString& text) {
  return int(f.TransmitPane()->toPlainText().split(u'\n').filter(text).size());
}

// The name sysfs knows a pseudo-terminal by, as it would know /dev/ttyUSB0 as ttyUSB0.
std::string NodeName(const test::PtyPair& pty) {
  return std::filesystem::path(pty.SlavePath()).filename().string();
}

// The window on a link in a temporary folder that points at a pseudo-terminal made here;
// `serial`, when given, makes that terminal a USB adapter (0403:6001) with this serial number in
// the window's stand-in sysfs tree; `cheapAdapterSocket` makes it one without a serial number
// (1a86:7523, a CH340) in that USB socket.
struct LinkedWindow {
  explicit LinkedWindow(const std::string& serial = {}, const std::string& cheapAdapterSocket = {})
      : link(folder.path() + "/modem") {
    pty.emplace();
    if (!serial.empty()) f.sysfs.PlugUsbAdapter(NodeName(*pty), "0403", "6001", serial);
    if (!cheapAdapterSocket.empty())
      f.sysfs.PlugUsbAdapter(NodeName(*pty), "1a86", "7523", "", cheapAdapterSocket);
    if (!PointLink(link, pty->SlavePath())) throw std::runtime_error("no link");
    f.WriteSettings(SettingsFor(link));
    f.Start();
  }
  WindowFixture f;
  QTemporaryDir folder;
  QString link;
  std::optional<test::PtyPair> pty;
};

}  // namespace

class TestPortReconnect : public QObject {
  Q_OBJECT

 private slots:
  void farEndGoneDuringFloodThenBackAtTheSamePath() {
    LinkedWindow lw;
    WindowFixture& f = lw.f;
    const QString& link = lw.link;
    std::optional<test::PtyPair>& first = lw.pty;
    MainWindow& window = *f.window;
    QVERIFY(window.Port().Connected());
    f.StateTimer()->stop();  // so the state words stay to be read

    QVERIFY(Flood(*first, 300ms) > 0);
    QVERIFY(window.CounterFigures().RxCount > 0);
    first->CloseMaster();
    first->CloseSlaveKeeper();

    // One report naming the device, in the transmit pane and without a box; the status bar in
    // its closed state.
    QTRY_VERIFY(!window.Port().Connected());
    QCOMPARE(LinesWith(f, "пропало"), 1);
    QVERIFY2(LinesWith(f, "Устройство " + link + " пропало") == 1,
             qPrintable(f.TransmitPane()->toPlainText()));
    QVERIFY(f.displayed.isEmpty());
    QVERIFY(f.boxes.isEmpty());
    QCOMPARE(window.PanelText(StatusPanel::State), QString("НЕТ ПОРТА"));
    QCOMPARE(window.PanelText(StatusPanel::Cts), QString());
    QCOMPARE(window.PanelText(StatusPanel::Dsr), QString());
    QCOMPARE(window.PanelText(StatusPanel::Rts), QString());
    QVERIFY(window.WaitingForDeviceReturn());
    QVERIFY(CpuOver(500ms) < kIdleCpuAllowance);
    QCOMPARE(LinesWith(f, "пропало"), 1);
    // The window is usable.
    QTest::mouseClick(f.ClearReceiveButton(), Qt::LeftButton);
    QCOMPARE(f.ReceivedText(), QString());

    // A new far end at the same path: the console reopens it by itself.
    test::PtyPair second;
    QVERIFY(PointLink(link, second.SlavePath()));
    QTRY_VERIFY(window.Port().Connected());
    QVERIFY(!window.WaitingForDeviceReturn());
    QCOMPARE(window.PanelText(StatusPanel::State), QString("ВОССТАНОВЛЕН"));
    QVERIFY(!window.RtsRaised());
    QCOMPARE(window.Port().BaudRate(), port::br115200);
    QCOMPARE(LinesWith(f, "вернулось"), 1);
    QVERIFY(f.displayed.isEmpty());
    QVERIFY(f.boxes.isEmpty());

    second.Write("back");
    QTRY_COMPARE(f.ReceivedText(), QString("back"));
    f.Type("k");
    QCOMPARE(QByteArray::fromStdString(second.Read(1)), QByteArray("k"));
  }

  void theLinkRemovedAndMadeAgain() {
    LinkedWindow lw;
    MainWindow& window = *lw.f.window;
    QVERIFY(window.Port().Connected());
    lw.pty.reset();
    QVERIFY(QFile::remove(lw.link));
    QTRY_VERIFY(window.WaitingForDeviceReturn());

    test::PtyPair second;
    QVERIFY(::symlink(second.SlavePath().c_str(), lw.link.toLocal8Bit().constData()) == 0);
    QTRY_VERIFY(window.Port().Connected());
    QVERIFY(lw.f.displayed.isEmpty());

    // The return stays in view however many ticks pass, until the operator does something.
    for (int tick = 0; tick < 3; ++tick) window.OnIdleTick();
    QCOMPARE(window.PanelText(StatusPanel::State), QString("ВОССТАНОВЛЕН"));
    QTest::mouseClick(lw.f.ClearReceiveButton(), Qt::LeftButton);
    window.OnIdleTick();
    QCOMPARE(window.PanelText(StatusPanel::State), QString("ОЖИДАНИЕ"));
    second.Write("x");
    QTRY_COMPARE(lw.f.ReceivedText(), QString("x"));
  }

  // The adapter was back before the loss reached the window, so the watch saw no change: the path
  // is looked at once the watch is set.
  void aDeviceBackBeforeTheWatchStartsIsReopened() {
    LinkedWindow lw;
    MainWindow& window = *lw.f.window;
    QVERIFY(window.Port().Connected());
    // Gone and back with no event handled in between.
    lw.pty.reset();
    test::PtyPair second;
    QVERIFY(PointLink(lw.link, second.SlavePath()));
    QTRY_COMPARE(LinesWith(lw.f, "пропало"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(window.Port().Connected(), 5000);
    QCOMPARE(LinesWith(lw.f, "вернулось"), 1);
    QCOMPARE(window.Port().Port(), lw.link.toStdString());
    second.Write("y");
    QTRY_COMPARE(lw.f.ReceivedText(), QString("y"));
  }

  // The first reopen is refused (the node is there before udev gave it its group, or another
  // program probes the new adapter): it is tried again, and the port is open within seconds
  // without another unplug.
  void aRefusedFirstReopenIsTriedAgain() {
    WindowFixture f;
    QTemporaryDir folder;
    const std::string path = folder.path().toStdString() + "/radio";
    auto device = std::make_shared<test::FakeDevice>();
    device->Fail("WaitCommEvent", EIO, 1);  // lost right after the first open
    f.directory->Add(path, device);
    f.WriteSettings(SettingsFor(QString::fromStdString(path)));
    MainWindow& window = f.Start();
    QTRY_VERIFY(window.WaitingForDeviceReturn());
    device->Fail("Open", EBUSY, 1);
    device->ClearCalls();
    QVERIFY(QFile(QString::fromStdString(path)).open(QIODevice::WriteOnly));  // the node is back
    QTRY_VERIFY_WITH_TIMEOUT(window.Port().Connected(), 5000);
    const std::vector<std::string> names = device->CallNames();
    QCOMPARE(std::count(names.begin(), names.end(), std::string("Open")), 2);
    QVERIFY(f.boxes.isEmpty());
    QVERIFY(f.displayed.isEmpty());
  }

  // Another adapter handed the lost one's name is not opened (opening a tty raises its lines): the
  // operator is told, and the lost adapter is still waited for and reopened when it comes back.
  void anotherAdapterAtTheNameIsLeftAlone() {
    LinkedWindow lw("RADIO1");
    WindowFixture& f = lw.f;
    MainWindow& window = *f.window;
    QVERIFY(window.Port().Connected());
    lw.pty.reset();
    QTRY_VERIFY(window.WaitingForDeviceReturn());

    test::PtyPair other;
    f.sysfs.PlugUsbAdapter(NodeName(other), "0403", "6001", "OTHER2");
    QVERIFY(PointLink(lw.link, other.SlavePath()));
    QTRY_COMPARE(window.PanelText(StatusPanel::State), QString("НЕ ТОТ ПОРТ"));
    const QString told = "другой адаптер (0403:6001, серийный номер OTHER2)";
    QVERIFY2(LinesWith(f, told) == 1, qPrintable(f.TransmitPane()->toPlainText()));
    QVERIFY(LinesWith(f, "(0403:6001, серийный номер RADIO1)") == 1);
    QTest::qWait(1500);  // past a retry
    QVERIFY(!window.Port().Connected());
    QVERIFY(window.WaitingForDeviceReturn());
    window.OnIdleTick();
    QCOMPARE(window.PanelText(StatusPanel::State), QString("НЕ ТОТ ПОРТ"));
    QCOMPARE(LinesWith(f, told), 1);
    // Nothing the operator types reaches the other adapter.
    f.Type("z");
    QCOMPARE(QByteArray::fromStdString(other.Read(1, 100)), QByteArray());
    QCOMPARE(LinesWith(f, "Порт закрыт, пока не вернётся устройство " + lw.link), 1);

    test::PtyPair back;
    f.sysfs.PlugUsbAdapter(NodeName(back), "0403", "6001", "RADIO1");
    QVERIFY(PointLink(lw.link, back.SlavePath()));
    QTRY_VERIFY(window.Port().Connected());
    QCOMPARE(window.PanelText(StatusPanel::State), QString("ВОССТАНОВЛЕН"));
    // Bytes that arrive take the state panel as always, and the tick is back to the idle word.
    back.Write("r");
    QTRY_COMPARE(f.ReceivedText(), QString("r"));
    window.OnIdleTick();
    QCOMPARE(window.PanelText(StatusPanel::State), QString("ОЖИДАНИЕ"));
    f.Type("k");
    QCOMPARE(QByteArray::fromStdString(back.Read(1)), QByteArray("k"));
    QVERIFY(f.boxes.isEmpty());
    QVERIFY(f.displayed.isEmpty());
  }

  // Two adapters of a make without serial numbers (two CH340): the other one, in another socket,
  // is handed the lost one's name and is left alone; the lost one back in its socket is reopened.
  void anotherAdapterWithoutASerialNumberIsToldByItsSocket() {
    LinkedWindow lw({}, "1-1");
    WindowFixture& f = lw.f;
    MainWindow& window = *f.window;
    QVERIFY(window.Port().Connected());
    const std::string lostName = NodeName(*lw.pty);
    lw.pty.reset();
    f.sysfs.Unplug(lostName);
    QTRY_VERIFY(window.WaitingForDeviceReturn());

    test::PtyPair other;
    f.sysfs.PlugUsbAdapter(NodeName(other), "1a86", "7523", "", "1-2");
    QVERIFY(PointLink(lw.link, other.SlavePath()));
    QTRY_COMPARE(window.PanelText(StatusPanel::State), QString("НЕ ТОТ ПОРТ"));
    QVERIFY2(LinesWith(f, "другой адаптер (1a86:7523, порт USB 1-2)") == 1,
             qPrintable(f.TransmitPane()->toPlainText()));
    QVERIFY(LinesWith(f, "прежний (1a86:7523, порт USB 1-1)") == 1);
    QTest::qWait(1500);  // past a retry
    QVERIFY(!window.Port().Connected());
    f.Type("z");
    QCOMPARE(QByteArray::fromStdString(other.Read(1, 100)), QByteArray());

    test::PtyPair back;
    f.sysfs.PlugUsbAdapter(NodeName(back), "1a86", "7523", "", "1-1");
    QVERIFY(PointLink(lw.link, back.SlavePath()));
    QTRY_VERIFY(window.Port().Connected());
    f.Type("k");
    QCOMPARE(QByteArray::fromStdString(back.Read(1)), QByteArray("k"));
    QVERIFY(f.boxes.isEmpty());
  }

  // A device at the watched name whose adapter cannot be read (its sysfs entry not there, or not
  // yet) is not opened: opening would raise its DTR and RTS, and it may be another adapter. Once it
  // reads as the lost one, it is.
  void aDeviceWhoseAdapterCannotBeReadIsNotOpened() {
    LinkedWindow lw("RADIO1");
    WindowFixture& f = lw.f;
    MainWindow& window = *f.window;
    QVERIFY(window.Port().Connected());
    const std::string lostName = NodeName(*lw.pty);
    lw.pty.reset();
    f.sysfs.Unplug(lostName);
    QTRY_VERIFY(window.WaitingForDeviceReturn());

    test::PtyPair unknown;  // nothing in sysfs says what it is
    QVERIFY(PointLink(lw.link, unknown.SlavePath()));
    QTest::qWait(1500);  // the change and a retry
    QVERIFY(!window.Port().Connected());
    QVERIFY(window.WaitingForDeviceReturn());

    f.sysfs.PlugUsbAdapter(NodeName(unknown), "0403", "6001", "RADIO1");
    QTRY_VERIFY_WITH_TIMEOUT(window.Port().Connected(), 5000);
    QVERIFY(f.boxes.isEmpty());
  }

  // A pseudo-terminal's number goes to whichever program asks for one next: the node coming back
  // would be someone else's terminal, so a port named by it is not watched.
  void aPseudoTerminalNumberIsNotWaitedFor() {
    WindowFixture f;
    std::optional<test::PtyPair> first;
    first.emplace();
    f.WriteSettings(SettingsFor(QString::fromStdString(first->SlavePath())));
    MainWindow& window = f.Start();
    QVERIFY(window.Port().Connected());
    first.reset();
    QTRY_VERIFY(!window.Port().Connected());
    QVERIFY(!window.WaitingForDeviceReturn());
    QCOMPARE(window.PanelText(StatusPanel::State), QString("НЕТ ПОРТА"));
    // Told once, with the way to open a port again.
    QVERIFY2(
        LinesWith(f, "пропало") == 1 && LinesWith(f, "Открыть порт снова: Параметры → Настройка порта") == 1,
        qPrintable(f.TransmitPane()->toPlainText()));
    QVERIFY(f.displayed.isEmpty());
  }

  void farEndGoneDuringTypingCostsNothingAndReportsOnce() {
    WindowFixture f;
    test::PtyPair pty;
    f.WriteSettings(SettingsFor(QString::fromStdString(pty.SlavePath())));
    MainWindow& window = f.Start();
    QVERIFY(window.Port().Connected());
    for (int i = 0; i < 20; ++i) {
      f.Type("t");
      QTest::qWait(2);
    }
    pty.CloseMaster();
    // The operator types on until the report comes (a box stops the typing in the real window).
    for (int i = 0; i < 2000 && window.Port().Connected(); ++i) {
      f.Type("t");
      QTest::qWait(2);
    }
    QVERIFY(!window.Port().Connected());
    QVERIFY2(f.displayed.isEmpty(), qPrintable(f.displayed.join("\n")));
    QVERIFY(CpuOver(1000ms) < kIdleCpuAllowance);
    QCOMPARE(LinesWith(f, "пропало"), 1);
    QVERIFY(f.displayed.isEmpty());
  }

  // What the reopen does to the lines, read from a recording stand-in for the device at a path:
  // DTR and RTS go down at once and RTS is never raised, so a radio's transmitter stays unkeyed.
  void theReopenDropsDtrAndRtsAndNeverRaisesThem() {
    WindowFixture f;
    QTemporaryDir folder;
    const std::string path = folder.path().toStdString() + "/radio";
    auto device = std::make_shared<test::FakeDevice>();
    device->Fail("WaitCommEvent", EIO, 1);  // lost right after the first open
    f.directory->Add(path, device);
    f.WriteSettings(SettingsFor(QString::fromStdString(path)));
    MainWindow& window = f.Start();
    QTRY_VERIFY(window.WaitingForDeviceReturn());
    QVERIFY(f.displayed.isEmpty());
    QVERIFY(!device->IsOpen());

    device->ClearCalls();
    QVERIFY(QFile(QString::fromStdString(path)).open(QIODevice::WriteOnly));  // the node is back
    QTRY_VERIFY(window.Port().Connected());
    std::vector<uint32_t> escapes;
    for (const test::DeviceCall& call : device->Calls()) {
      if (call.name == "SetCommState") {
        QCOMPARE(int(call.dcb.fDtrControl), 0);
        QCOMPARE(int(call.dcb.fRtsControl), 0);
      }
      if (call.name == "EscapeCommFunction") escapes.push_back(call.args.at(0));
    }
    QVERIFY(std::find(escapes.begin(), escapes.end(), uint32_t(platform::SETRTS)) == escapes.end());
    QVERIFY(std::find(escapes.begin(), escapes.end(), uint32_t(platform::SETDTR)) == escapes.end());
    QVERIFY(std::find(escapes.begin(), escapes.end(), uint32_t(platform::CLRDTR)) != escapes.end());
    QVERIFY(std::find(escapes.begin(), escapes.end(), uint32_t(platform::CLRRTS)) != escapes.end());
    QVERIFY(!window.RtsRaised());
    QVERIFY(f.displayed.isEmpty());
  }

  // The operator turns to another port while the lost one is waited for: the wait ends, and the
  // old path's return does not take the port back.
  void anotherPortChosenEndsTheWait_data() {
    QTest::addColumn<bool>("opened");
    QTest::newRow("chosen and opened") << true;
    QTest::newRow("chosen only") << false;
  }
  void anotherPortChosenEndsTheWait() {
    QFETCH(bool, opened);
    LinkedWindow lw;
    MainWindow& window = *lw.f.window;
    lw.pty.reset();
    QTRY_VERIFY(window.WaitingForDeviceReturn());

    test::PtyPair other;
    window.Port().SetPort(opened ? other.SlavePath() : kMissingDevice);
    if (opened) {
      window.Port().OpenPort();
      QVERIFY(!window.WaitingForDeviceReturn());
    }
    test::PtyPair back;
    QVERIFY(PointLink(lw.link, back.SlavePath()));
    QTRY_VERIFY(!window.WaitingForDeviceReturn());
    QTest::qWait(100);
    QCOMPARE(window.Port().Connected(), opened);
    QCOMPARE(window.Port().Port(), opened ? other.SlavePath() : kMissingDevice);
  }

  // While the lost device is waited for, the operator picks another port in the parameters
  // dialog: it opens, the wait ends, and the old path's return leaves it alone.
  void anotherPortPickedInTheParametersDialogOpensAndEndsTheWait() {
    LinkedWindow lw;
    MainWindow& window = *lw.f.window;
    auto loopback = platform::sim::LoopbackPlug::Create();
    lw.f.directory->Add("LOOP", loopback->Endpoint());
    lw.pty.reset();
    QTRY_VERIFY(window.WaitingForDeviceReturn());

    dialogs::testing::WhenShown<dialogs::ParametersDialog>([](dialogs::ParametersDialog& d) {
      const dialogs::testing::ParametersForm form(d);
      port::TComComboBox* box = &form.PortBox();
      const int index = box->findText(QStringLiteral("LOOP"));
      QVERIFY(index >= 0);
      box->setFocus();  // picked by keyboard, as the operator does
      QTest::keyClick(box, Qt::Key_Home);
      for (int i = 0; i < index; ++i) QTest::keyClick(box, Qt::Key_Down);
      QTest::mouseClick(&form.OkButton(), Qt::LeftButton);
    });
    lw.f.PortSettingsAction()->trigger();
    QVERIFY(window.Port().Connected());
    QVERIFY(loopback->IsOpen());
    QVERIFY(!window.WaitingForDeviceReturn());

    test::PtyPair back;
    QVERIFY(PointLink(lw.link, back.SlavePath()));
    QTest::qWait(200);
    QCOMPARE(window.Port().Port(), std::string("LOOP"));
    QVERIFY(lw.f.displayed.isEmpty());
  }

  // A program that opened the device plainly (no lock of any kind) is named in the link error box.
  void aDeviceHeldByAnotherProgramIsRefusedNamingIt() {
    WindowFixture f;
    test::PtyPair pty;
    test::ChildProcess cat({"cat", pty.SlavePath()});
    QVERIFY(cat.Started());
    // cat has the device open once the system shows it among cat's descriptors.
    const QString fdFolder = QStringLiteral("/proc/%1/fd").arg(cat.Pid());
    QTRY_VERIFY([&] {
      for (const QFileInfo& fd : QDir(fdFolder).entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == QString::fromStdString(pty.SlavePath())) return true;
      return false;
    }());
    f.WriteSettings(SettingsFor(QString::fromStdString(pty.SlavePath())));
    MainWindow& window = f.Start();
    QVERIFY(!window.Port().Connected());
    QCOMPARE(f.boxes.size(), 1);
    QVERIFY2(f.boxes.first().contains(QStringLiteral("cat (процесс %1)").arg(cat.Pid())), qPrintable(f.boxes.first()));
    QVERIFY2(f.boxes.first().contains(QString::fromStdString(pty.SlavePath())), qPrintable(f.boxes.first()));
  }

  // The program itself, stopped by SIGTERM: it runs its close sequence (the settings file is
  // written, the port closed and its lock file removed) and ends, whatever it was doing.
  void sigtermEndsTheProgramWithItsCloseSequence_data() {
    QTest::addColumn<QString>("moment");
    QTest::newRow("port open, idle") << "idle";
    QTest::newRow("during a flood") << "flood";
    QTest::newRow("device lost, waiting for it") << "lost";
    QTest::newRow("the port refused at start, its box shown") << "refused";
  }
  void sigtermEndsTheProgramWithItsCloseSequence() {
    QFETCH(QString, moment);
    QTemporaryDir configHome;
    test::PtyPair pty;
    const QString settings = configHome.path() + "/Velmora/ZORVA.INI";
    QDir().mkpath(configHome.path() + "/Velmora");
    {
      QFile file(settings);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(SettingsFor(QString::fromStdString(moment == "refused" ? kMissingDevice : pty.SlavePath())));
    }
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    test::ChildProcess console({VELMORA_EXECUTABLE});
    qunsetenv("XDG_CONFIG_HOME");
    QVERIFY(console.Started());

    // The console holds the device once its lock file names it.
    const std::string lockFile =
        std::string(platform::posix::kUucpLockFolder) + "/" + platform::posix::UucpLock::FileName(pty.SlavePath());
    if (moment == "refused") {
      QTest::qWait(1000);  // the link error box is up by now (a stop before it is handled too)
    } else {
      QTRY_COMPARE_WITH_TIMEOUT(platform::posix::UucpLock::ReadHolder(lockFile), console.Pid(), 10000);
    }

    if (moment == "flood") {
      QVERIFY(Flood(pty, 300ms) > 0);
    } else if (moment == "lost") {
      pty.CloseMaster();
      QTRY_VERIFY_WITH_TIMEOUT(platform::posix::UucpLock::ReadHolder(lockFile) == 0, 10000);
      QTest::qWait(200);  // the loss has been told
    }
    console.Signal(SIGTERM);
    const int status = console.WaitForExit(10s);
    QVERIFY2(status != -1, "the console did not end within 10 s of SIGTERM");
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    // The file is left in place (a console slow to start under load must still find it): the
    // keys the test did not write show that the close sequence saved it.
    QFile file(settings);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    QVERIFY2(saved.contains("TxDelay=") && saved.contains("StopBits="), "the close sequence saves the settings file");
    QVERIFY(saved.contains(QByteArray("Port=") + (moment == "refused" ? kMissingDevice : pty.SlavePath()).c_str()));
    QCOMPARE(platform::posix::UucpLock::ReadHolder(lockFile), 0);
  }
};

}  // namespace velmora::console

QTEST_MAIN(velmora::console::TestPortReconnect)
#include "test_port_reconnect.moc"
