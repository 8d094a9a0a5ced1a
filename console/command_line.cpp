/*
 * Decides from the program's arguments, before any window exists, whether the window opens at all.
 * ArgumentsOf turns argc/argv into a list with the program's own name first, and ReadCommandLine
 * reads that list into a CommandLineReply: open the window, or stop with an exit code and text for
 * standard output or standard error. When the window is not to open, FinishWithoutWindow prints
 * that text and returns the code to exit with. Only -h/--help and -v/--version are accepted;
 * anything else is refused with the usage line.
 */
#include "console/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace velmora::console {

namespace {

// Read from QCoreApplication at each call, so every message carries the name the application has
// set by the time it is built.
QString Name() { return QCoreApplication::applicationName(); }

QString UsageLine() { return QStringLiteral("Usage: %1 [-h | --help] [-v | --version]").arg(Name()); }

QString HelpText() {
  return UsageLine() +
         QStringLiteral(
             "\n\n"
             "A serial line console for leased-line and half-duplex radio modems. Without options it\n"
             "opens its window; the port and the console's options are kept in\n"
             "$XDG_CONFIG_HOME/Velmora/ZORVA.INI (by default ~/.config/Velmora/ZORVA.INI).\n"
             "\n"
             "Keys: each character typed goes out of the port at once as one Windows-1251\n"
             "byte (Ctrl+B sends STX). Enter ends a transmission (RTS drops) and sends nothing\n"
             "until a line ending is chosen under \"После ENTER посылать\" in the parameters\n"
             "dialog. The settings file is written again when the window closes.\n"
             "\n"
             "The send line (Alt+С) sends a whole frame, as text with escapes or as hex bytes,\n"
             "with a check if chosen (CRC-16/Modbus, LRC, XOR, 8-bit sum). F1-F12 send the\n"
             "frames stored under Параметры > Кадры для передачи; a frame with a period is a\n"
             "poll that its key starts and stops, and Esc stops every poll. Ctrl+F searches\n"
             "the receive pane. The button Кадры shows both directions as one line per frame\n"
             "(time, silence before it, direction, bytes, check). Файл > Проверка канала\n"
             "runs a link test against a far end that echoes.\n"
             "\n"
             "Radio keying (parameters dialog, keys of [Velmora]): RTS/CTS, TxDelay, TxLead,\n"
             "TxTail, CtsWait, BusyWait, BusyBackoff, TxTimeout, TxLockout, RtsInvert. The\n"
             "session log (SessionLog, a folder) keeps one file a day of what happened on\n"
             "the line.\n"
             "\n"
             "State words in the status bar: ОЖИДАНИЕ (idle), ПЕРЕДАЧА (sending), ПРИЕМ\n"
             "(receiving), ТАЙМАУТ (line error), ОШИБКА (see the error box), НЕТ ПОРТА (the\n"
             "device went away; it is reopened when it returns), ВОССТАНОВЛЕН (it returned),\n"
             "НЕ ТОТ ПОРТ (another adapter at a lost one's name), НЕТ CTS (the radio gave no\n"
             "CTS), КАНАЛ ЗАНЯТ (DCD holds the keying), ТАЙМАУТ ПРД (the transmitter's\n"
             "time-out cut a transmission), ОПРОС F1 (a poll runs); while the keyer waits, the\n"
             "wait and its time left: УПРЕЖД., ЖДУ CTS, ЗАНЯТ, ОТСРОЧКА, ПАУЗА.\n"
             "\n"
             "Options:\n"
             "  -h, --help     Show this help and exit.\n"
             "  -v, --version  Show the version and exit.\n"
             "\n"
             "Port names, the simulated devices, every key of the settings file and device\n"
             "permissions: see velmora(1).\n");
}

CommandLineReply Refuse(const QString& reason) {
  // No window, nothing on standard output, and one line on standard error: the program's name, the
  // reason and the usage line, exiting with kUsageExitCode.
  return {false, kUsageExitCode, {}, QStringLiteral("%1: %2 %3\n").arg(Name(), reason, UsageLine())};
}

}  // namespace

CommandLineReply ReadCommandLine(const QStringList& arguments) {
  // Only the program's name, or an empty list: nothing is asked, so the window opens and the exit
  // code is 0.
  if (arguments.size() <= 1) return {true, 0, {}, {}};

  QCommandLineParser parser;
  // "-platform" is then one unknown option, not eight unknown letters.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  // Neither option takes a value, so "-v 3" leaves "3" as a positional argument and is refused
  // below.
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, {});
  parser.addOption(help);
  parser.addOption(version);
  // An unknown option, such as "-platform", fails the parse and is refused with the parser's own
  // error text.
  if (!parser.parse(arguments)) return Refuse(parser.errorText());
  if (!parser.positionalArguments().isEmpty())
    return Refuse(QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first()));
  // Help is checked before version, so "-h -v" prints only the help; either goes to standard
  // output with exit code 0 and no window.
  if (parser.isSet(help)) return {false, 0, HelpText(), {}};
  if (parser.isSet(version))
    return {false, 0, QStringLiteral("%1 %2\n").arg(Name(), QCoreApplication::applicationVersion()), {}};
  // Only a bare "--" is left: it asks for nothing.
  return Refuse(QStringLiteral("Unexpected argument '%1'.").arg(arguments.at(1)));
}

QStringList ArgumentsOf(int argc, const char* const* argv) {
  QStringList arguments;
  // Each argument is decoded with the locale's encoding; argv[0] is kept, which is why
  // ReadCommandLine treats a single element as no arguments.
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

int FinishWithoutWindow(const CommandLineReply& reply) {
  // Both texts are written; in each reply built above at least one of them is empty.
  std::fputs(reply.output.toLocal8Bit().constData(), stdout);
  std::fputs(reply.error.toLocal8Bit().constData(), stderr);
  std::fflush(stdout);
  return reply.exitCode;
}

}  // namespace velmora::console
