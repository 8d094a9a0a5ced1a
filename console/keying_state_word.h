#pragma once
// What the state panel shows while the keyer waits, or while its time-out is still to be seen:
// the wait's word and the time left, short enough for the panel's width (the bar must fit an
// 800-pixel screen with the port's name in view):
//
//   lead (RTS/CTS mode)    "УПРЕЖД. t"
//   CTS wait               "ЖДУ CTS t"
//   busy channel           "ЗАНЯТ t"     (t: until the burst is given up)
//   back-off               "ОТСРОЧКА t"
//   time-out               "ТАЙМАУТ ПРД" in red: through the lock-out, or without one until the
//                          operator's next key or the next keying
//   lock-out, once the operator has acted   "ПАУЗА t"
//
// The delay mode's keying delay shows nothing of its own: the word stays "ПЕРЕДАЧА", as it
// always has. t is tenths of a second up to ten seconds ("2,1 с"), whole seconds above
// ("12 с"), rounded up, so that it never reads zero while the wait runs.
//
// Pure: no clock, no Qt widgets.

#include <chrono>
#include <optional>

#include <QString>

#include "console/keyer.h"

namespace velmora::console {

struct KeyingStateWord {
  QString text;
  bool alarm = false;  // shown in red
  // When the text next changes as the time runs down; none: it does not count down.
  std::optional<std::chrono::milliseconds> nextChange;
};

// `left`: the time left of the state's wait (Keyer::PhaseEnd less now); `timeoutToSee`: a
// time-out has happened and the operator has not acted since.
std::optional<KeyingStateWord> KeyingStateWordFor(Keyer::State state, bool rtsCtsMode, bool timeoutToSee,
                                                  std::optional<std::chrono::nanoseconds> left);

}  // namespace velmora::console
