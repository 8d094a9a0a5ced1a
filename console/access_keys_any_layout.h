#pragma once
// AccessKeysInAnyLayout: the window's access keys are Russian letters ("О&чистить", "&Кадры",
// "&Строка"), and an operator switches keyboard layouts all day. With the Latin layout active,
// Alt and a letter key that opens nothing of its own opens what Alt and the Russian letter on
// that key would open (the standard ЙЦУКЕН layout over the US keys: Alt+R is Alt+К, Alt+X is
// Alt+Ч). A Latin access key ("&ASCII", "&OK") keeps its key: only a key that opened nothing is
// looked at again. Keys with Ctrl, Shift or Meta and keys without a letter (Alt+Backspace) are
// left alone.
//
// Installed once by the main window, it watches the application's key presses (its dialogs
// included) for as long as the window lives. User-interface thread only.

#include <QChar>
#include <QObject>

namespace velmora::console {

class AccessKeysInAnyLayout : public QObject {
  Q_OBJECT

 public:
  explicit AccessKeysInAnyLayout(QObject* owner);

  // The lower-case Russian letter on the US keyboard's key `qtKey` (Qt::Key_R: "к"); a null
  // character for a key that carries none.
  static QChar RussianLetterOnKey(int qtKey);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace velmora::console
