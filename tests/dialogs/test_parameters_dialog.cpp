// The parameters dialog as the operator meets it: shown by ExecuteParamBox, driven by keys and
// clicks on its controls, closed with OK, Cancel or Esc.
#include "dialogs/param_box.h"

#include <cerrno>
#include <memory>

#include <QButtonGroup>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include "dialogs/keying_group.h"
#include "dialogs/parameters_dialog.h"
#include "dialogs/program_file_dialog.h"
#include "port/qt/com_combo_box.h"
#include "port/ecomport.h"
#include "tests/dialogs/dialog_roles.h"
#include "tests/dialogs/modal_driver.h"
#include "tests/support/fake_device.h"

using namespace velmora;
using dialogs::ParametersDialog;
using dialogs::testing::ParametersForm;
using dialogs::testing::WhenShown;
using port::TComComboBox;
using test::FakeDevice;

namespace {

// A port on recording devices: GOOD opens, OTHER opens, BAD refuses with EACCES. No line
// events, so the record holds exactly what the dialog caused.
struct PortUnderTest {
  // Three recording devices, held here as well as in the directory so that a test can read back
  // the calls each one received after the port has used it.
  std::shared_ptr<FakeDevice> good = std::make_shared<FakeDevice>();
  std::shared_ptr<FakeDevice> other = std::make_shared<FakeDevice>();
  std::shared_ptr<FakeDevice> bad = std::make_shared<FakeDevice>();
  // The port finds a device by looking its name up in this directory, so only GOOD, OTHER and BAD
  // can be opened; any other name reaches no device.
  std::shared_ptr<platform::DeviceDirectory> directory = std::make_shared<platform::DeviceDirectory>();
  // The constructor only names the port and gives it the directory; a test that needs it connected
  // calls OpenPort itself.
  port::TComPort port{"ComPort1"};

  PortUnderTest() {
    directory->Add("GOOD", good);
    directory->Add("OTHER", other);
    directory->Add("BAD", bad);
    // Every Open on BAD fails with EACCES; the failing-reopen test expects this code back as the
    // EComPort's WinErrorCode.
    bad->Fail("Open", EACCES);
    port.SetDeviceDirectory(directory);
    port.SetPort("GOOD");
    port.SetEvents({});
  }
};

// The values ExecuteParamBox reads and writes through references, with the defaults each test
// starts from. Tests copy it into `before` and compare field by field afterwards.
struct Options {
  int32_t txDelay = 0;
  int32_t rtsCtsMode = 0;
  int32_t crLfMode = 0;
  QString editorPath = QStringLiteral("/usr/bin/less");
  // Built with a TypeWriter hint and fixed pitch, which the dialog never edits; the font test
  // checks that both survive a new family and size.
  QFont font = [] {
    QFont f(QStringLiteral("Courier New"), 10);
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    return f;
  }();
};

// The drive is handed to WhenShown before the call, because ExecuteParamBox does not return until
// the dialog is closed. Every drive must therefore close it with OK, Cancel or Esc. The result is
// true after OK, false after Cancel or Esc.
bool Run(PortUnderTest& p, Options& o, std::function<void(ParametersDialog&)> drive, bool allowEdit = true) {
  WhenShown<ParametersDialog>(std::move(drive));
  return dialogs::ExecuteParamBox(p.port, o.txDelay, o.rtsCtsMode, o.crLfMode, o.editorPath, o.font,
                                  allowEdit);
}

// The operator's keyboard on a closed drop-down list: Home, then Down to the item.
void Pick(TComComboBox& box, const QString& text) {
  // For an item at index 3 this sends Home and then three Down presses. An unknown text fails at
  // once with the text as message, and QVERIFY2 returns before any key is sent.
  const int index = box.findText(text);
  QVERIFY2(index >= 0, qPrintable(text));
  box.setFocus();
  QTest::keyClick(&box, Qt::Key_Home);
  for (int i = 0; i < index; ++i) QTest::keyClick(&box, Qt::Key_Down);
  // Confirms that the keys landed on the item, so a list that skips or wraps fails here rather
  // than later.
  QCOMPARE(box.currentText(), text);
}

// ParametersForm keeps only a reference to `d`, so making one for each click is cheap.
void ClickOk(QWidget& d) { QTest::mouseClick(&ParametersForm(d).OkButton(), Qt::LeftButton); }
void ClickCancel(QWidget& d) { QTest::mouseClick(&ParametersForm(d).CancelButton(), Qt::LeftButton); }

// Each matching entry adds 1 through the bool, so {"SetupComm", "SetCommState", "SetCommState"}
// counted for "SetCommState" gives 2.
int CountCalls(const FakeDevice& device, const std::string& name) {
  int n = 0;
  for (const std::string& call : device.CallNames()) n += call == name;
  return n;
}

// Chooses `font` in the font dialog the next click on "Выбрать" opens; `opened` gets the font
// the dialog started with.
void ChooseInFontDialog(QWidget& d, const QFont& font, QFont* opened = nullptr, bool confirm = true) {
  // Set up before the click because the font dialog is modal. It records the starting font, sets
  // `font`, then accepts or rejects; only an accepted choice reaches the font field.
  WhenShown<QFontDialog>([=](QFontDialog& fonts) {
    if (opened) *opened = fonts.currentFont();
    fonts.setCurrentFont(font);
    confirm ? fonts.accept() : fonts.reject();
  });
  QTest::mouseClick(&ParametersForm(d).ChooseFontButton(), Qt::LeftButton);
}

}  // namespace

// Qt Test runs each private slot as one test; a slot ending in _data supplies the rows for the
// slot of the same name.
class TestParametersDialog : public QObject {
  Q_OBJECT

 private slots:
  void formHasItsCaptionControlsAndPlaces() {
    PortUnderTest p;
    Options o;
    Run(p, o, [&](ParametersDialog& d) {
      QCOMPARE(d.windowTitle(), QString("Параметры"));
      // A minimum size equal to the maximum fixes the size, so the operator cannot resize the
      // form.
      QCOMPARE(d.minimumSize(), d.maximumSize());  // not resizable
      // Lower bounds only, so a platform whose fonts need a larger form still passes.
      QVERIFY(d.width() >= 617 && d.height() >= 310);
      QCOMPARE(d.font().pointSize(), 8);
      const ParametersForm form(d);
      // Compared exactly, including the leading space the second note line starts with.
      const std::pair<QLabel*, QString> captions[] = {
          {&form.PortLabel(), "Номер СОМ порта"}, {&form.BaudLabel(), "Скорость обмена"},
          {&form.DataBitsLabel(), "Биты данных"}, {&form.ParityLabel(), "Четность"},
          {&form.StopBitsLabel(), "Стоповые биты"}, {&form.FlowLabel(), "Управление потоком"},
          {&form.KeyingDelayLabel(), "Задержка (0..100), мс"},
          {&form.KeyingNoteFirstLine(), "Примечание. Сигнал RTS снимается нажатием"},
          {&form.KeyingNoteSecondLine(), " клавиши ENTER (конец передачи)"}};
      for (const auto& [label, text] : captions) QCOMPARE(label->text(), text);
      QCOMPARE(ParametersForm(d).RtsCtsKeying().text(), QString("Управление RTS/CTS (RTS переключаемый)"));
      QCOMPARE(ParametersForm(d).DelayedKeying().text(), QString("Задержка передачи после активизации RTS"));
      QCOMPARE(ParametersForm(d).OkButton().text(), QString("&OK"));
      QCOMPARE(ParametersForm(d).CancelButton().text(), QString("&Отмена"));
      QCOMPARE(ParametersForm(d).ChooseViewerButton().text(), QString("..."));
      QCOMPARE(ParametersForm(d).ChooseFontButton().text(), QString("Выбрать"));
      QVERIFY(!ParametersForm(d).OkButton().isDefault());
      // The baud list offers 16 rates; the pick tests choose among them by their text.
      QCOMPARE(ParametersForm(d).BaudBox().count(), 16);
      QCOMPARE(ParametersForm(d).FlowBox().ComProperty(), port::cpFlowControl);
      // Editable so that a path missing from the list can be typed; the baud list allows only its
      // own items.
      QVERIFY(ParametersForm(d).PortBox().isEditable());  // any path can be typed
      QVERIFY(!ParametersForm(d).BaudBox().isEditable());

      // Two pages, the form first and shown.
      QCOMPARE(form.Pages().count(), 2);
      // The `&` marks the letter for Alt: С on the first tab, Д on the second.
      QCOMPARE(form.Pages().tabText(0), QString("О&сновные"));
      QCOMPARE(form.Pages().tabText(1), QString("&Дополнительно"));
      QCOMPARE(form.Pages().currentIndex(), 0);

      // The groups and buttons keep the form's arrangement: left to right, top to bottom, no
      // two overlapping, and every caption as wide as its text needs.
      const auto place = [&d](const QWidget& w) { return QRect(w.mapTo(&d, QPoint(0, 0)), w.size()); };
      const QWidget* places[] = {&form.ConnectionGroup(), &form.KeyingGroup(), &form.EnterSendsGroup(),
                                 &form.FontGroup(),       &form.ViewerGroup(), &form.OkButton(),
                                 &form.CancelButton()};
      // Every ordered pair is checked, the widget against itself skipped; a failure names the
      // first widget's object name.
      for (const QWidget* a : places)
        for (const QWidget* b : places)
          if (a != b) QVERIFY2(!place(*a).intersects(place(*b)), qPrintable(a->objectName()));
      QVERIFY(place(form.ConnectionGroup()).x() < place(form.KeyingGroup()).x());
      QVERIFY(place(form.EnterSendsGroup()).x() < place(form.FontGroup()).x());
      QVERIFY(place(form.ConnectionGroup()).y() < place(form.EnterSendsGroup()).y());
      QVERIFY(place(form.ViewerGroup()).bottom() < place(form.OkButton()).y());
      QVERIFY(place(form.KeyingGroup()).x() < place(form.OkButton()).x());
      // Taken on the first page; the loop below requires the same rectangle on the second page
      // too, so the buttons do not move when the page turns.
      const QRect buttonsOnTheForm = place(form.OkButton()) | place(form.CancelButton());
      for (int page : {0, 1}) {
        form.Pages().setCurrentIndex(page);
        for (QWidget* w : d.findChildren<QWidget*>()) {
          // Skips widgets of other top-level windows and those hidden with the current page, so
          // each pass checks only what that page shows.
          if (w->window() != &d || !w->isVisibleTo(&d)) continue;
          // OK and Cancel stand where the form has them on both pages, over nothing of the page.
          const bool onAPage = w->parentWidget() == &form.MainPage() || w->parentWidget() == &form.AdditionsPage() ||
                               form.MainPage().isAncestorOf(w->parentWidget()) ||
                               form.AdditionsPage().isAncestorOf(w->parentWidget());
          if (onAPage)
            QVERIFY2(!place(*w).intersects(buttonsOnTheForm), qPrintable(w->objectName()));
          QString caption;
          // Room needed beyond the text: 20 for a radio button's indicator, 4 for a push button, 8
          // for a group box title.
          int besides = 0;  // what the control draws beside its caption
          if (auto* label = qobject_cast<QLabel*>(w)) caption = label->text();
          if (auto* radio = qobject_cast<QRadioButton*>(w)) caption = radio->text(), besides = 20;
          if (auto* push = qobject_cast<QPushButton*>(w)) caption = push->text(), besides = 4;
          if (auto* group = qobject_cast<QGroupBox*>(w)) caption = group->title(), besides = 8;
          if (caption.isEmpty()) continue;
          // The `&` is dropped because it is not drawn, so "&OK" is measured as "OK" plus 4.
          const int needed = w->fontMetrics().horizontalAdvance(QString(caption).remove(u'&')) + besides;
          QVERIFY2(w->width() >= needed, qPrintable(w->objectName()));
          // Also requires each captioned widget to lie wholly inside its parent, so no caption is
          // clipped by its group or page.
          QVERIFY2(w->parentWidget()->rect().contains(w->geometry()), qPrintable(w->objectName()));
        }
        QVERIFY(form.OkButton().isVisible() && form.CancelButton().isVisible());
        QCOMPARE(place(form.OkButton()) | place(form.CancelButton()), buttonsOnTheForm);
        // The connection group is seen only on the first page and the session log group only on
        // the second.
        QCOMPARE(form.ConnectionGroup().isVisible(), page == 0);
        QCOMPARE(form.SessionLogGroup().isVisible(), page == 1);
      }
      ClickCancel(d);
    });
  }

  void focusStartsOnThePortAndTabFollowsTheForm() {
    PortUnderTest p;
    Options o;
    QVERIFY(Run(p, o, [&](ParametersDialog& d) {
      d.activateWindow();
      // Activation arrives through the event loop, so QTRY retries until the focus reaches the
      // port list.
      QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(&ParametersForm(d).PortBox()));
      QStringList order;
      // Sixteen Tabs go round the whole form once: from the port list to the font button, through
      // the page tabs, and back to the port list and beyond.
      for (int i = 0; i < 16; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
      }
      // The flow control list is disabled and skipped; a group of radio buttons is one stop
      // (arrows move inside).
      const ParametersForm form(d);
      QStringList expected;
      // Listed after the first Tab. With the tab bar inserted before the port list the list holds
      // 17 names, so resize(16) drops the final data bits list.
      for (const QWidget* w : std::initializer_list<const QWidget*>{
               &form.BaudBox(), &form.DataBitsBox(), &form.ParityBox(), &form.StopBitsBox(), &form.OkButton(),
               &form.CancelButton(), &form.KeyingDelay(), &form.RtsCtsKeying(), &form.EnterSends(0),
               &form.ViewerField(), &form.ChooseViewerButton(), &form.FontField(), &form.ChooseFontButton(),
               &form.PortBox(), &form.BaudBox(), &form.DataBitsBox()}) {
        // The page tabs follow the font; what the other page holds is not visited.
        if (w == &form.PortBox()) expected << form.Pages().objectName();
        expected << w->objectName();
      }
      expected.resize(16);
      QCOMPARE(order, expected);
      // Enter presses OK only while OK has the focus.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      QVERIFY(d.isVisible());
      // With OK focused, Return closes the dialog, and the enclosing QVERIFY sees Run return true.
      form.OkButton().setFocus();
      QTest::keyClick(&form.OkButton(), Qt::Key_Return);
      QVERIFY(!d.isVisible());
    }));
  }

  // Each row gives the modes passed in, whether OK is pressed, and what the caller's variables
  // hold afterwards.
  void fillingAndOkReturnTheOptions_data() {
    QTest::addColumn<int>("crLfIn");
    QTest::addColumn<int>("txDelayIn");
    QTest::addColumn<int>("rtsIn");
    QTest::addColumn<bool>("pressOk");
    QTest::addColumn<int>("crLfOut");
    QTest::addColumn<int>("txDelayOut");
    QTest::addColumn<int>("rtsOut");
    QTest::newRow("CR LF, delay 40, delayed keying") << 1 << 40 << 0 << true << 1 << 40 << 0;
    // 7 lies above the highest choice 3; the dialog sets it to 0 while filling, so the caller sees
    // 0 even after Cancel.
    QTest::newRow("CrLfMode 7 is 0 at once and after Cancel") << 7 << 0 << 0 << false << 0 << 0 << 0;
    // -1 is not above 3, so it is left as passed; no Enter choice has index -1, so none is
    // checked.
    QTest::newRow("CrLfMode -1 shows no choice and comes back") << -1 << 0 << 0 << true << -1 << 0 << 0;
    QTest::newRow("TxDelay 250 shows and returns 100") << 3 << 250 << 0 << true << 3 << 100 << 0;
    QTest::newRow("TxDelay -5 shows and returns 0") << 2 << -5 << 0 << true << 2 << 0 << 0;
    QTest::newRow("RtsCtsMode 5 is RTS/CTS keying, returns 1") << 0 << 20 << 5 << true << 0 << 20 << 1;
  }
  void fillingAndOkReturnTheOptions() {
    QFETCH(int, crLfIn);
    QFETCH(int, txDelayIn);
    QFETCH(int, rtsIn);
    QFETCH(bool, pressOk);
    QFETCH(int, crLfOut);
    QFETCH(int, txDelayOut);
    QFETCH(int, rtsOut);
    PortUnderTest p;
    Options o;
    o.crLfMode = crLfIn;
    o.txDelay = txDelayIn;
    o.rtsCtsMode = rtsIn;
    const bool result = Run(p, o, [&](ParametersDialog& d) {
      // Filling has already corrected an out-of-range mode in the caller's variable.
      QCOMPARE(o.crLfMode, crLfIn > 3 ? 0 : crLfIn);
      const int shownChoice = crLfIn > 3 ? 0 : crLfIn;
      for (int i = 0; i < 4; ++i)
        QCOMPARE(ParametersForm(d).EnterSends(i).isChecked(), i == shownChoice);
      // The spin box shows the delay kept within 0..100, so 250 shows as 100 and -5 as 0.
      QCOMPARE(ParametersForm(d).KeyingDelay().value(), txDelayOut);
      QCOMPARE(ParametersForm(d).RtsCtsKeying().isChecked(), rtsIn != 0);
      QCOMPARE(ParametersForm(d).DelayedKeying().isChecked(), rtsIn == 0);
      QCOMPARE(ParametersForm(d).KeyingDelay().isEnabled(), rtsIn == 0);
      QCOMPARE(ParametersForm(d).KeyingDelayLabel().isEnabled(), rtsIn == 0);
      QCOMPARE(ParametersForm(d).ViewerField().text(), QString("/usr/bin/less"));
      QCOMPARE(ParametersForm(d).FontField().text(), QString("Courier New,10"));
      pressOk ? ClickOk(d) : ClickCancel(d);
    });
    QCOMPARE(result, pressOk);
    QCOMPARE(o.crLfMode, crLfOut);
    // After Cancel the delay and keying mode stay as passed, for example 250 rather than 100; only
    // the Enter mode was changed by filling.
    QCOMPARE(o.txDelay, pressOk ? txDelayOut : txDelayIn);
    QCOMPARE(o.rtsCtsMode, pressOk ? rtsOut : rtsIn);
  }

  // The first run checks that the delay and its label follow the keying choice while the flow list
  // stays disabled. The second shows the form with allowEdit false.
  void keyingModeEnablesTheDelayAndAllowEditTheLineSettings() {
    PortUnderTest p;
    Options o;
    Run(p, o, [&](ParametersDialog& d) {
      QTest::mouseClick(&ParametersForm(d).RtsCtsKeying(), Qt::LeftButton);
      QVERIFY(!ParametersForm(d).KeyingDelay().isEnabled() && !ParametersForm(d).KeyingDelayLabel().isEnabled());
      QTest::mouseClick(&ParametersForm(d).DelayedKeying(), Qt::LeftButton);
      QVERIFY(ParametersForm(d).KeyingDelay().isEnabled() && ParametersForm(d).KeyingDelayLabel().isEnabled());
      QVERIFY(!ParametersForm(d).FlowBox().isEnabled() && !ParametersForm(d).FlowLabel().isEnabled());
      ClickCancel(d);
    });
    Run(p, o, [&](ParametersDialog& d) {
      const ParametersForm form(d);
      // With allowEdit false the line settings, flow control, viewer and whole keying group are
      // disabled; the port, the Enter choice, the font and both buttons remain usable.
      for (const QWidget* w : std::initializer_list<const QWidget*>{
               &form.BaudBox(), &form.DataBitsBox(), &form.ParityBox(), &form.StopBitsBox(), &form.FlowBox(),
               &form.BaudLabel(), &form.DataBitsLabel(), &form.ParityLabel(), &form.StopBitsLabel(),
               &form.FlowLabel(), &form.ViewerField(), &form.ChooseViewerButton(), &form.KeyingGroup()})
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
      QVERIFY(!form.KeyingDelay().isEnabled());
      for (const QWidget* w : std::initializer_list<const QWidget*>{
               &form.PortBox(), &form.PortLabel(), &form.EnterSendsGroup(), &form.FontField(),
               &form.ChooseFontButton(), &form.OkButton(), &form.CancelButton()})
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
      ClickCancel(d);
    }, /*allowEdit=*/false);
  }

  // What the console added stands on the second page; OK and Cancel close both pages, OK takes
  // what either holds, Cancel neither.
  void additionsHaveAPageOfTheirOwnClosedWithTheForm_data() {
    QTest::addColumn<bool>("pressOk");
    QTest::newRow("OK") << true;
    QTest::newRow("Cancel") << false;
  }
  // Calls ExecuteParamBox directly because Run passes none of the extra pointers: log folder,
  // keying extras and frame gap.
  void additionsHaveAPageOfTheirOwnClosedWithTheForm() {
    QFETCH(bool, pressOk);
    PortUnderTest p;
    Options o;
    QString logFolder = "/var/log/velmora";
    dialogs::KeyingExtras extras;
    extras.timeoutS = 30;
    int32_t frameGapMs = 0;
    WhenShown<ParametersDialog>([&](ParametersDialog& d) {
      const ParametersForm form(d);
      d.activateWindow();
      QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(&form.PortBox()));
      QVERIFY(form.KeyingGroup().isVisible());
      for (const QWidget* w : std::initializer_list<const QWidget*>{
               &form.SessionLogGroup(), &form.FrameGapGroup(), &form.KeyingExtrasGroup()})
        QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
      // Changed on the first page before turning pages, so OK is seen to take what both pages
      // hold.
      form.KeyingDelay().setValue(55);
      // Ctrl+Tab turns the page, Ctrl+Page Up turns back, a click on a tab turns to it.
      QTest::keyClick(&form.PortBox(), Qt::Key_Tab, Qt::ControlModifier);
      QCOMPARE(form.Pages().currentIndex(), 1);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
      QCOMPARE(form.Pages().currentIndex(), 0);
      QTest::mouseClick(&form.Pages(), Qt::LeftButton, {}, form.Pages().tabRect(1).center());
      QCOMPARE(form.Pages().currentIndex(), 1);
      for (const QWidget* w : std::initializer_list<const QWidget*>{
               &form.SessionLogGroup(), &form.FrameGapGroup(), &form.KeyingExtrasGroup(), &form.OkButton(),
               &form.CancelButton()})
        QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
      QVERIFY(!form.KeyingGroup().isVisible());
      QCOMPARE(form.TransmitterTimeout().value(), 30);
      form.FrameGap().setValue(12);
      form.TransmitterTimeout().setValue(45);
      pressOk ? ClickOk(d) : ClickCancel(d);
      QVERIFY(!d.isVisible());
    });
    QCOMPARE(dialogs::ExecuteParamBox(p.port, o.txDelay, o.rtsCtsMode, o.crLfMode, o.editorPath, o.font, true,
                                      &logFolder, &extras, &frameGapMs),
             pressOk);
    QCOMPARE(o.txDelay, pressOk ? 55 : 0);
    QCOMPARE(frameGapMs, pressOk ? 12 : 0);
    QCOMPARE(extras.timeoutS, pressOk ? 45 : 30);
    // Unchanged either way, since nothing in the drive edits the log folder.
    QCOMPARE(logFolder, QString("/var/log/velmora"));
  }

  void okWithoutChangesReappliesTheSameSettingsOnceAndReopensNothing() {
    PortUnderTest p;
    p.port.SetBaudRate(port::br19200);
    p.port.OpenPort();
    // Clearing after the open leaves only the calls the dialog causes in the record.
    p.good->ClearCalls();
    Options o;
    const Options before = o;
    QVERIFY(Run(p, o, [&](ParametersDialog& d) { ClickOk(d); }));
    // Exactly these three calls: the settings are applied once more, and the device is neither
    // closed nor reopened.
    QCOMPARE(p.good->CallNames(), (std::vector<std::string>{"SetupComm", "SetCommState", "SetCommTimeouts"}));
    QVERIFY(p.port.Connected());
    QCOMPARE(p.port.Port(), std::string("GOOD"));
    QCOMPARE(p.port.BaudRate(), port::br19200);
    QCOMPARE(o.txDelay, before.txDelay);
    QCOMPARE(o.crLfMode, before.crLfMode);
    QCOMPARE(o.rtsCtsMode, before.rtsCtsMode);
    QCOMPARE(o.editorPath, before.editorPath);
    QCOMPARE(o.font, before.font);
  }

  void okAppliesThePickedSettingsInOneUpdate() {
    PortUnderTest p;
    p.port.OpenPort();
    p.good->ClearCalls();
    Options o;
    QVERIFY(Run(p, o, [&](ParametersDialog& d) {
      Pick(ParametersForm(d).BaudBox(), "57600");
      Pick(ParametersForm(d).DataBitsBox(), "7");
      Pick(ParametersForm(d).ParityBox(), "Even");
      Pick(ParametersForm(d).StopBitsBox(), "2");
      // 9600 is what the port still holds while the dialog is open; the picks stay in the form
      // until OK.
      QCOMPARE(p.port.BaudRate(), port::br9600);  // nothing reaches the port before OK
      ClickOk(d);
    }));
    QCOMPARE(p.port.BaudRate(), port::br57600);
    QCOMPARE(p.port.DataBits(), port::dbSeven);
    QCOMPARE(p.port.Parity().Bits(), port::prEven);
    QCOMPARE(p.port.StopBits(), port::sbTwoStopBits);
    // One SetCommState for four changed settings shows they were applied in a single update.
    QCOMPARE(CountCalls(*p.good, "SetCommState"), 1);
    // The last device control block the fake received; it must carry the picked rate and data
    // bits.
    const auto dcb = p.good->LastDcb();
    QVERIFY(dcb.has_value());
    QCOMPARE(dcb->BaudRate, 57600u);
    QCOMPARE(int(dcb->ByteSize), 7);
  }

  void cancelAfterChangesLeavesPortDeviceAndFontAsTheyWere() {
    PortUnderTest p;
    p.port.OpenPort();
    p.good->ClearCalls();
    Options o;
    const Options before = o;
    QVERIFY(!Run(p, o, [&](ParametersDialog& d) {
      Pick(ParametersForm(d).PortBox(), "OTHER");
      Pick(ParametersForm(d).BaudBox(), "115200");
      QFont serif(QStringLiteral("DejaVu Serif"), 14);
      ChooseInFontDialog(d, serif);
      QCOMPARE(ParametersForm(d).FontField().text(), QString("DejaVu Serif,14"));
      QTest::mouseClick(&ParametersForm(d).RtsCtsKeying(), Qt::LeftButton);
      ClickCancel(d);
    }));
    QCOMPARE(p.port.Port(), std::string("GOOD"));
    QVERIFY(p.port.Connected());
    QCOMPARE(p.port.BaudRate(), port::br9600);
    // No calls on either device: Cancel neither reconfigured GOOD nor opened OTHER.
    QVERIFY(p.good->CallNames().empty());
    QVERIFY(p.other->CallNames().empty());
    QCOMPARE(o.font, before.font);
    QCOMPARE(o.rtsCtsMode, before.rtsCtsMode);

    // Esc is Cancel too.
    QVERIFY(!Run(p, o, [&](ParametersDialog& d) {
      Pick(ParametersForm(d).BaudBox(), "300");
      // Esc on the closed baud list closes the dialog as Cancel; the rate stays 9600.
      QTest::keyClick(&ParametersForm(d).BaudBox(), Qt::Key_Escape);
      QVERIFY(!d.isVisible());
    }));
    QCOMPARE(p.port.BaudRate(), port::br9600);
    QVERIFY(p.good->CallNames().empty());
  }

  void aFailingReopenUnderANewNamePassesOutOnceEverythingElseIsTaken() {
    PortUnderTest p;
    p.port.OpenPort();
    Options o;
    // The EComPort escapes from Run, so QFAIL is reached only if OK returned normally.
    try {
      Run(p, o, [&](ParametersDialog& d) {
        Pick(ParametersForm(d).PortBox(), "BAD");
        Pick(ParametersForm(d).BaudBox(), "1200");
        ParametersForm(d).KeyingDelay().setValue(55);
        ParametersForm(d).EnterSends(2).click();
        ChooseInFontDialog(d, QFont(QStringLiteral("DejaVu Serif"), 12));
        ClickOk(d);
      });
      QFAIL("OK with a port that cannot be opened returned normally");
    } catch (const port::EComPort& e) {
      // kErrOpen with the EACCES that Fail set on BAD.
      QCOMPARE(e.ErrorNumber(), port::kErrOpen);
      QCOMPARE(e.WinErrorCode(), EACCES);
    }
    QCOMPARE(p.port.Port(), std::string("BAD"));
    QVERIFY(!p.port.Connected());
    // The failed open leaves the port closed under the new name, with UpdateCount at 0.
    QCOMPARE(p.port.UpdateCount(), 0);
    // The operator's other choices are taken all the same: only the port stays closed.
    QCOMPARE(p.port.BaudRate(), port::br1200);
    QCOMPARE(o.txDelay, 55);
    QCOMPARE(o.crLfMode, 2);
    QCOMPARE(o.font.family(), QString("DejaVu Serif"));
    // No ParametersDialog is left among the top-level widgets, so the dialog is gone even though
    // OK ended in an exception.
    for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!qobject_cast<ParametersDialog*>(w));
  }

  void aPortNameNotInTheListSurvivesOk() {
    PortUnderTest p;
    p.port.SetPort("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    Options o;
    QVERIFY(Run(p, o, [&](ParametersDialog& d) {
      // The path is not a list item, so the list shows no current index, yet OK must keep the
      // name.
      QCOMPARE(ParametersForm(d).PortBox().currentIndex(), -1);
      Pick(ParametersForm(d).BaudBox(), "4800");
      ClickOk(d);
    }));
    QCOMPARE(p.port.Port(), std::string("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
    QCOMPARE(p.port.BaudRate(), port::br4800);
  }

  // The port field shows the port in use even when the list lacks it, takes a typed name or
  // path, and leaves the port alone when nothing was typed or the field was emptied.
  void portFieldShowsThePortInUseAndTakesATypedPath_data() {
    // "-" stands for no typing, because an empty string is its own row: the field emptied.
    QTest::addColumn<QString>("typed");  // "-": nothing typed
    QTest::addColumn<QString>("portAfter");
    const QString inUse = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    QTest::newRow("left alone") << "-" << inUse;
    QTest::newRow("a typed path") << "/dev/pts/7" << "/dev/pts/7";
    QTest::newRow("a listed name typed") << "OTHER" << "OTHER";
    QTest::newRow("emptied") << "" << inUse;
    // Blanks around a typed path are trimmed before it becomes the port name.
    QTest::newRow("blanks around a path") << "  /dev/ttyS1 " << "/dev/ttyS1";
  }
  void portFieldShowsThePortInUseAndTakesATypedPath() {
    QFETCH(QString, typed);
    QFETCH(QString, portAfter);
    PortUnderTest p;
    p.port.SetPort("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    Options o;
    QVERIFY(Run(p, o, [&](ParametersDialog& d) {
      auto& box = ParametersForm(d).PortBox();
      QCOMPARE(box.currentText(), QString("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
      // Select all and Delete clear the field first; for the empty row nothing is typed after
      // that, so the field stays empty.
      if (typed != "-") {
        box.setFocus();
        box.lineEdit()->selectAll();
        QTest::keyClick(box.lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(box.lineEdit(), typed);
      }
      ClickOk(d);
    }));
    QCOMPARE(QString::fromStdString(p.port.Port()), portAfter);
  }

  // Picking OTHER and pressing OK closes GOOD and opens OTHER under the new name.
  void aPickedPortIsReopenedUnderItsName() {
    PortUnderTest p;
    p.port.OpenPort();
    Options o;
    QVERIFY(Run(p, o, [&](ParametersDialog& d) {
      Pick(ParametersForm(d).PortBox(), "OTHER");
      ClickOk(d);
    }));
    QCOMPARE(p.port.Port(), std::string("OTHER"));
    QVERIFY(p.port.Connected());
    QVERIFY(!p.good->IsOpen());
    QVERIFY(p.other->IsOpen());
  }

  void fontFieldShowsNameAndSizeAndTheFontDialogOpensAtThatFont() {
    PortUnderTest p;
    Options o;
    o.font.setFamily(QStringLiteral("DejaVu Sans Mono"));  // one the font dialog lists
    o.font.setPointSize(12);
    o.font.setBold(true);
    QFont opened;
    QVERIFY(Run(p, o, [&](ParametersDialog& d) {
      // The field shows family and size only, so bold does not appear.
      QCOMPARE(ParametersForm(d).FontField().text(), QString("DejaVu Sans Mono,12"));  // the style is not shown
      // Not confirmed: nothing changes, and the dialog opened at the pane's font.
      ChooseInFontDialog(d, QFont(QStringLiteral("DejaVu Sans"), 20), &opened, /*confirm=*/false);
      QCOMPARE(ParametersForm(d).FontField().text(), QString("DejaVu Sans Mono,12"));
      QCOMPARE(opened.family(), QString("DejaVu Sans Mono"));
      QCOMPARE(opened.pointSize(), 12);
      QVERIFY(opened.bold());
      QFont serif(QStringLiteral("DejaVu Serif"), 14);
      serif.setItalic(true);
      serif.setUnderline(true);
      ChooseInFontDialog(d, serif, &opened);
      // The rejected 20-point choice was not kept, so the dialog opened again at the pane's 12
      // points.
      QCOMPARE(opened.pointSize(), 12);  // a choice that was cancelled is not where it opens
      QCOMPARE(ParametersForm(d).FontField().text(), QString("DejaVu Serif,14"));
      // Opened again: at the font just chosen.
      ChooseInFontDialog(d, serif, &opened, /*confirm=*/false);
      QCOMPARE(opened.family(), QString("DejaVu Serif"));
      QCOMPARE(opened.pointSize(), 14);
      QVERIFY(opened.italic());
      ClickOk(d);
    }));
    QCOMPARE(o.font.family(), QString("DejaVu Serif"));
    QCOMPARE(o.font.pointSize(), 14);
    QVERIFY(o.font.italic());
    QVERIFY(o.font.underline());
    // Bold comes back false because the chosen font replaces the style, while the style hint and
    // fixed pitch below stay as the caller passed them.
    QVERIFY(!o.font.bold());
    // What the dialog does not edit stays the caller's.
    QCOMPARE(o.font.styleHint(), QFont::TypeWriter);
    QVERIFY(o.font.fixedPitch());
  }

  void viewerProgramIsChosenAmongExecutables() {
    QTemporaryDir folder;
    const QString viewer = folder.filePath("viewer");
    QFile file(viewer);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    // Executable by its owner, so the executables filter lists it.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    PortUnderTest p;
    Options o;
    // A path that does not exist, in the same folder; the file dialog opens in that folder.
    o.editorPath = folder.filePath("old-viewer");
    QVERIFY(Run(p, o, [&](ParametersDialog& d) {
      WhenShown<QFileDialog>([&](QFileDialog& files) {
        QCOMPARE(files.nameFilters(), QStringList({dialogs::ProgramFileDialog::ProgramsFilter(),
                                                   dialogs::ProgramFileDialog::ExecutablesFilter()}));
        QCOMPARE(files.selectedNameFilter(), dialogs::ProgramFileDialog::ExecutablesFilter());
        // Compared as canonical paths, so differing spellings of the same folder match.
        QCOMPARE(QDir(files.directory()).canonicalPath(), QDir(folder.path()).canonicalPath());
        files.reject();  // cancelled: nothing changes
      });
      QTest::mouseClick(&ParametersForm(d).ChooseViewerButton(), Qt::LeftButton);
      QCOMPARE(ParametersForm(d).ViewerField().text(), folder.filePath("old-viewer"));
      WhenShown<QFileDialog>([&](QFileDialog& files) {
        files.selectFile(viewer);
        static_cast<QDialog&>(files).accept();  // QFileDialog's own accept, as its Open button
      });
      QTest::mouseClick(&ParametersForm(d).ChooseViewerButton(), Qt::LeftButton);
      QCOMPARE(ParametersForm(d).ViewerField().text(), viewer);
      ClickOk(d);
    }));
    QCOMPARE(o.editorPath, viewer);
  }

  void executablesFilterHidesFilesThatCannotBeRun() {
    QTemporaryDir folder;
    for (const auto& [name, mode] : {std::pair{"viewer", QFile::ReadOwner | QFile::ExeOwner},
                                     std::pair{"notes.txt", QFile::ReadOwner | QFile::WriteOwner}}) {
      QFile file(folder.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.close();
      file.setPermissions(mode);
    }
    // Built without being shown; the test reads its proxy model directly to see which files the
    // filter lets through.
    dialogs::ProgramFileDialog files(nullptr, folder.filePath("viewer"));
    auto* proxy = files.proxyModel();
    auto* model = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
    QVERIFY(model);
    auto shown = [&] {
      QStringList names;
      // The folder's row is mapped from the file system model into the proxy, whose rows are those
      // the filter keeps.
      const QModelIndex root = proxy->mapFromSource(model->index(folder.path()));
      for (int i = 0; i < proxy->rowCount(root); ++i) names << proxy->index(i, 0, root).data().toString();
      names.sort();
      return names;
    };
    // QTRY because the file system model fills in its rows asynchronously.
    QTRY_COMPARE(shown(), QStringList({"viewer"}));
    files.selectNameFilter(dialogs::ProgramFileDialog::ProgramsFilter());
    // Emitted as the filter list does when the operator picks a filter, so the dialog reacts as to
    // that pick.
    emit files.filterSelected(dialogs::ProgramFileDialog::ProgramsFilter());
    QTRY_COMPARE(shown(), QStringList());  // neither ends in .exe or .com
  }
};

// QTEST_MAIN supplies main, creating the application and running each test slot; the moc include
// provides the Q_OBJECT code for the class defined in this file.
QTEST_MAIN(TestParametersDialog)
#include "test_parameters_dialog.moc"
