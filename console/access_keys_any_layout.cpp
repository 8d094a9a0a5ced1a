#include "console/access_keys_any_layout.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

// QtGui's own way of putting a key through the shortcuts, the one QTest presses keys with: the
// object with the focus may claim the key first, then the application's shortcuts are matched
// in their contexts. Exported by QtGui throughout Qt 6; no public call matches a key that the
// keyboard did not send.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);
QT_END_NAMESPACE

namespace velmora::console {

namespace {

struct KeyLetter {
  int key;
  char16_t letter;
};

// ЙЦУКЕН over the US keys, row by row.
constexpr KeyLetter kRussianLayout[] = {
    {Qt::Key_QuoteLeft, u'ё'},
    {Qt::Key_Q, u'й'},         {Qt::Key_W, u'ц'},         {Qt::Key_E, u'у'},     {Qt::Key_R, u'к'},
    {Qt::Key_T, u'е'},         {Qt::Key_Y, u'н'},         {Qt::Key_U, u'г'},     {Qt::Key_I, u'ш'},
    {Qt::Key_O, u'щ'},         {Qt::Key_P, u'з'},         {Qt::Key_BracketLeft, u'х'},
    {Qt::Key_BracketRight, u'ъ'},
    {Qt::Key_A, u'ф'},         {Qt::Key_S, u'ы'},         {Qt::Key_D, u'в'},     {Qt::Key_F, u'а'},
    {Qt::Key_G, u'п'},         {Qt::Key_H, u'р'},         {Qt::Key_J, u'о'},     {Qt::Key_K, u'л'},
    {Qt::Key_L, u'д'},         {Qt::Key_Semicolon, u'ж'}, {Qt::Key_Apostrophe, u'э'},
    {Qt::Key_Z, u'я'},         {Qt::Key_X, u'ч'},         {Qt::Key_C, u'с'},     {Qt::Key_V, u'м'},
    {Qt::Key_B, u'и'},         {Qt::Key_N, u'т'},         {Qt::Key_M, u'ь'},     {Qt::Key_Comma, u'б'},
    {Qt::Key_Period, u'ю'},
};

}  // namespace

AccessKeysInAnyLayout::AccessKeysInAnyLayout(QObject* owner) : QObject(owner) {
  // The application's filter: a key reaches whichever widget has the focus, in any window.
  qApp->installEventFilter(this);
}

QChar AccessKeysInAnyLayout::RussianLetterOnKey(int qtKey) {
  for (const KeyLetter& place : kRussianLayout)
    if (place.key == qtKey) return QChar(place.letter);
  return {};
}

bool AccessKeysInAnyLayout::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::AltModifier) return false;
  // A key press reaches the widget with the focus and then, unless taken, its parents: only the
  // first delivery is looked at. A press reaches a widget at all only when no shortcut took it,
  // so a Latin access key on this key has had its turn.
  auto* widget = qobject_cast<QWidget*>(watched);
  QWidget* focus = QApplication::focusWidget();
  if (!widget || (focus ? widget != focus : !widget->isWindow())) return false;
  const QChar letter = RussianLetterOnKey(key->key());
  if (letter.isNull()) return false;
  const bool opened = qt_sendShortcutOverrideEvent(widget, key->timestamp(), letter.toUpper().unicode(),
                                                   key->modifiers(), QString(letter), key->isAutoRepeat(),
                                                   static_cast<ushort>(key->count()));
  // Taken by an access key: the letter goes no further. Otherwise the press goes on as it came.
  return opened;
}

}  // namespace velmora::console
