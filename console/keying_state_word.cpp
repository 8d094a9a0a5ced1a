/*
 * Turns the keyer's state, the RTS/CTS mode, an unseen time-out and the time left into the state
 * panel's word. Counting formats a countdown and says when its figure next drops.
 * KeyingStateWordFor picks the word for each waiting state. When no countdown fits, it falls back
 * to the red time-out word, or to nothing.
 */
#include "console/keying_state_word.h"

#include <algorithm>

namespace velmora::console {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

const QString kTimeoutWord = QStringLiteral("ТАЙМАУТ ПРД");

// Tenths of a second below ten seconds, whole seconds above; the moment the shown figure drops.
KeyingStateWord Counting(const QString& word, nanoseconds left, bool alarm = false) {
  // Zero or negative time left still reads "0,1 с", never zero.
  left = std::max(left, nanoseconds(1));
  const bool tenths = left <= std::chrono::seconds(10);
  const nanoseconds unit = tenths ? nanoseconds(milliseconds(100)) : nanoseconds(std::chrono::seconds(1));
  // Ceiling division: 2.05 s left gives 21 tenths ("2,1"), and the drop comes 50 ms later, so
  // nextChange is 51 ms.
  const int64_t units = (left.count() + unit.count() - 1) / unit.count();
  const QString figure = tenths ? QStringLiteral("%1,%2").arg(units / 10).arg(units % 10) : QString::number(units);
  // A millisecond past the drop: a timer that wakes on it finds the new figure.
  const nanoseconds untilDrop = left - (units - 1) * unit;
  return {word + u' ' + figure + QStringLiteral(" с"), alarm,
          std::chrono::ceil<milliseconds>(untilDrop) + milliseconds(1)};
}

}  // namespace

std::optional<KeyingStateWord> KeyingStateWordFor(Keyer::State state, bool rtsCtsMode, bool timeoutToSee,
                                                  std::optional<nanoseconds> left) {
  if (left) {
    switch (state) {
      case Keyer::State::Lockout:
        // With a time-out still unseen, the lock-out shows the red time-out word instead of a
        // countdown.
        if (!timeoutToSee) return Counting(QStringLiteral("ПАУЗА"), *left);
        break;
      case Keyer::State::Busy:
        return Counting(QStringLiteral("ЗАНЯТ"), *left);
      case Keyer::State::Backoff:
        return Counting(QStringLiteral("ОТСРОЧКА"), *left);
      case Keyer::State::Lead:
        if (rtsCtsMode) return Counting(QStringLiteral("УПРЕЖД."), *left);
        break;
      case Keyer::State::Cts:
        return Counting(QStringLiteral("ЖДУ CTS"), *left);
      default:
        break;
    }
  }
  // Reached with no time left, or in a state that has no countdown here.
  if (timeoutToSee) return KeyingStateWord{kTimeoutWord, true, std::nullopt};
  return std::nullopt;
}

}  // namespace velmora::console
