/*
 * Checks how ReadCommandLine turns the program's arguments into a reply: whether the window
 * starts, what goes to standard output or to the error text, and with which exit code.
 * initTestCase fixes the application name and version first, and the expected lines below are
 * built from those two values. The data-driven slots pair argument lists with the first printed
 * line or with the word the refusal must quote. Two more slots read the help text and the manual
 * source and require every settings key, state word and section to appear. The last slot checks
 * that ArgumentsOf keeps every argv word, empty and Cyrillic ones included.
 */
#include "console/command_line.h"

#include <QFile>
#include <QtTest>

#include "console/settings_values.h"

using namespace velmora::console;

// Every word the state panel can show.
constexpr const char* kStateWords[] = {"ОЖИДАНИЕ", "ПЕРЕДАЧА", "ПРИЕМ", "ТАЙМАУТ", "ОШИБКА", "НЕТ ПОРТА",
                                       "ВОССТАНОВЛЕН", "НЕ ТОТ ПОРТ", "НЕТ CTS", "КАНАЛ ЗАНЯТ", "ТАЙМАУТ ПРД",
                                       "ОПРОС F1", "УПРЕЖД.", "ЖДУ CTS", "ЗАНЯТ", "ОТСРОЧКА", "ПАУЗА"};

class TestCommandLine : public QObject {
  Q_OBJECT

 private slots:
  // The rows below expect "velmora 9.8.7" and "Usage: velmora", so these must be set before any
  // ReadCommandLine call.
  void initTestCase() {
    QCoreApplication::setApplicationName(QStringLiteral("velmora"));
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
  }

  void noArgumentsStartTheWindow() {
    // The list holds only argv[0], a full path: no option at all means the window starts and
    // nothing is printed.
    const CommandLineReply reply = ReadCommandLine({QStringLiteral("/usr/bin/velmora")});
    QVERIFY(reply.startWindow);
    QVERIFY(reply.output.isEmpty());
    QVERIFY(reply.error.isEmpty());
  }

  void printingOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");  // the first line of what is printed
    QTest::newRow("--version") << QStringList{"--version"} << "velmora 9.8.7";
    QTest::newRow("-v") << QStringList{"-v"} << "velmora 9.8.7";
    QTest::newRow("--help") << QStringList{"--help"} << "Usage: velmora [-h | --help] [-v | --version]";
    QTest::newRow("-h") << QStringList{"-h"} << "Usage: velmora [-h | --help] [-v | --version]";
    // -v comes first here, so help wins by kind, not by position.
    QTest::newRow("help wins over version")
        << QStringList{"-v", "--help"} << "Usage: velmora [-h | --help] [-v | --version]";
    // Repeating a known option is not an error; the version is printed once like a single -v.
    QTest::newRow("option repeated") << QStringList{"--version", "--version"} << "velmora 9.8.7";
  }
  void printingOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    // ReadCommandLine takes the whole argv, program name first, so the rows' arguments are
    // appended after it.
    const CommandLineReply reply = ReadCommandLine(QStringList{"velmora"} + arguments);
    QVERIFY(!reply.startWindow);
    QCOMPARE(reply.exitCode, 0);
    // Only the text up to the first newline is compared, so the rest of the help may change
    // without breaking these rows.
    QCOMPARE(reply.output.section(QLatin1Char('\n'), 0, 0), output);
    QVERIFY(reply.output.endsWith(QLatin1Char('\n')));
    QVERIFY(reply.error.isEmpty());
  }

  void helpNamesOptionsAndSettingsFile() {
    const QString help = ReadCommandLine({"velmora", "--help"}).output;
    QVERIFY(help.contains("--version"));
    QVERIFY(help.contains("ZORVA.INI"));
    QVERIFY(help.contains("velmora(1)"));
    QVERIFY2(!help.contains("--help-all"), "Qt's own options are refused, so help must not offer them");
    // What a new operator trips over: Enter sends nothing until a line ending is chosen, the
    // file is written at close, and the state words, the lost device's two included.
    QVERIFY(help.contains("После ENTER посылать"));
    QVERIFY(help.contains("window closes"));
    for (const char* word : kStateWords) QVERIFY2(help.contains(QString::fromUtf8(word)), word);
    // The features beyond typing, each by the name the window gives it.
    for (const char* feature : {"Alt+С", "F1-F12", "Кадры для передачи", "Esc stops every poll", "Ctrl+F",
                                "Кадры", "Проверка канала", "session log"})
      QVERIFY2(help.contains(QString::fromUtf8(feature)), feature);
  }

  // The manual is where an operator looks up a key of the settings file or a word of the state
  // panel: every one the console reads or shows is there.
  void manualNamesEverySettingAndStateWord() {
    // The macro must expand to a string literal naming the manual's source; if the file cannot be
    // opened the slot fails here.
    QFile source(QStringLiteral(VELMORA_MANUAL_SOURCE));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QString manual = QString::fromUtf8(source.readAll());
    QStringList keys{"RTS/CTS", "TxDelay", "CRLF", "Editor", "SendMode", "SendCheck", "SessionLog", "FrameGap",
                     "SendHistory.txt", "VELMORA_RADIO_NOISE"};
    // Every keyer key from settings_values.h joins the list, so a key added there fails this slot
    // until the manual names it.
    for (const KeyerKey& key : kKeyerKeys) keys << QString::fromLatin1(key.name);
    for (const QString& key : keys) QVERIFY2(manual.contains(key), qPrintable(key));
    QVERIFY(manual.contains(QStringLiteral("F1=name;mode;check;period;line")));
    for (const char* word : kStateWords) QVERIFY2(manual.contains(QString::fromUtf8(word)), word);
    // The manual is roff source, so each required section is looked for as its .SH heading line.
    for (const char* section : {".SH FRAME VIEW", ".SH SEND LINE", ".SH STORED FRAMES", ".SH LINK TEST",
                                ".SH RADIO KEYING", ".SH SESSION LOG"})
      QVERIFY2(manual.contains(QString::fromLatin1(section)), section);
  }

  void otherArgumentsRefused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");  // what the message must quote
    QTest::newRow("unknown long option") << QStringList{"--bogus"} << "bogus";
    QTest::newRow("unknown short option") << QStringList{"-x"} << "x";
    QTest::newRow("a file name") << QStringList{"capture.txt"} << "capture.txt";
    // A Qt platform option is refused like any other, and the message quotes the name as
    // 'platform'.
    QTest::newRow("Qt's platform option") << QStringList{"-platform", "offscreen"} << "'platform'";
    // Short options are not split: -hv is one unknown word, not -h and -v.
    QTest::newRow("short options run together") << QStringList{"-hv"} << "'hv'";
    QTest::newRow("value given to a switch") << QStringList{"--version=2"} << "version";
    QTest::newRow("known option, then a stray word") << QStringList{"--version", "now"} << "now";
    QTest::newRow("stray word, then a known option") << QStringList{"now", "--help"} << "now";
    // A bare double dash is refused rather than taken as the end of options, and so is anything
    // after it.
    QTest::newRow("bare double dash") << QStringList{"--"} << "--";
    QTest::newRow("an option after double dash") << QStringList{"--", "--help"} << "--help";
    // An empty argument is still an argument; the message shows it as a pair of quotes.
    QTest::newRow("empty argument") << QStringList{""} << "''";
    QTest::newRow("Cyrillic word") << QStringList{"порт"} << "порт";
  }
  void otherArgumentsRefused() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    const CommandLineReply reply = ReadCommandLine(QStringList{"velmora"} + arguments);
    QVERIFY(!reply.startWindow);
    // Refusals exit with 2, printing options with 0, and neither starts the window.
    QCOMPARE(reply.exitCode, 2);
    QVERIFY(reply.output.isEmpty());
    QVERIFY2(reply.error.startsWith("velmora: "), qPrintable(reply.error));
    QVERIFY2(reply.error.contains(named), qPrintable(reply.error));
    QVERIFY2(reply.error.contains("Usage: velmora [-h | --help] [-v | --version]"), qPrintable(reply.error));
    // Exactly one newline: the complaint and the usage line share one line of error text.
    QCOMPARE(reply.error.count(QLatin1Char('\n')), 1);
    QVERIFY(reply.error.endsWith(QLatin1Char('\n')));
  }

  void argumentsOfKeepsEveryWord() {
    // Four words, the last empty: ArgumentsOf must keep it and decode the Cyrillic one from UTF-8.
    const char* argv[] = {"velmora", "--help", "порт", ""};
    QCOMPARE(ArgumentsOf(4, argv), (QStringList{"velmora", "--help", "порт", ""}));
  }
};

// The command line needs no widgets, so only a QCoreApplication is made.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
