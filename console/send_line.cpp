/*
 * Builds the send line's row (caption, entry, mode and check boxes) with an error label beneath
 * it, and takes the entry's keys through an event filter. SubmitLine parses the line with the
 * current mode and check, keeps it in a bounded history without repeating the last one, and emits
 * the bytes. Recall walks recallIndex_ over history_, where history_.size() stands for the
 * operator's own draft. Every refusal is shown or cleared through ShowError.
 */
#include "console/send_line.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace velmora::console {

SendLine::SendLine(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 0, 4, 3);
  column->setSpacing(2);
  auto* row = new QHBoxLayout;
  row->setSpacing(4);
  column->addLayout(row);

  auto* caption = new QLabel(QStringLiteral("&Строка"), this);
  caption->setMinimumWidth(64);
  entry_ = new QLineEdit(this);
  entry_->setObjectName(QStringLiteral("SendLineEdit"));
  entry_->setToolTip(QStringLiteral("Текст с \\r \\n \\t \\\\ \\xNN или байты в hex; Enter — передать, "
                                    "↑/↓ — прежние строки, Esc — в окно передачи"));
  caption->setBuddy(entry_);
  modeBox_ = new QComboBox(this);
  modeBox_->setObjectName(QStringLiteral("SendLineMode"));
  modeBox_->addItems(SendModeCaptions());
  modeBox_->setToolTip(QStringLiteral("Как читать строку"));
  checkBox_ = new QComboBox(this);
  checkBox_->setObjectName(QStringLiteral("SendLineCheck"));
  checkBox_->addItems(CheckKindCaptions());
  checkBox_->setToolTip(QStringLiteral("Контрольная сумма в конце кадра"));
  row->addWidget(caption);
  row->addWidget(entry_, 1);
  row->addWidget(modeBox_);
  row->addWidget(checkBox_);

  errorLabel_ = new QLabel(this);
  errorLabel_->setObjectName(QStringLiteral("SendLineError"));
  errorLabel_->setStyleSheet(QStringLiteral("color: #b00000"));
  errorLabel_->setWordWrap(true);
  errorLabel_->hide();
  column->addWidget(errorLabel_);

  // The filter sees the entry's key presses before the line edit does, which is how Up, Down, Esc
  // and an oversized paste are taken from it.
  entry_->installEventFilter(this);
  connect(entry_, &QLineEdit::returnPressed, this, &SendLine::SubmitLine);
  // A line changed after its error was shown is a new line: the old reason no longer applies.
  connect(entry_, &QLineEdit::textEdited, this, [this] { ShowError({}); });
  // QComboBox::activated comes only from the operator's choice, so SetMode and SetCheck from the
  // settings emit no ChoiceChanged.
  for (QComboBox* box : {modeBox_, checkBox_})
    connect(box, &QComboBox::activated, this, [this] {
      ShowError({});
      emit ChoiceChanged();
    });
}

// The box's index is cast straight to the enum and back, so the captions must stand in the enum's
// order.
SendMode SendLine::Mode() const { return static_cast<SendMode>(modeBox_->currentIndex()); }
void SendLine::SetMode(SendMode mode) { modeBox_->setCurrentIndex(static_cast<int>(mode)); }
CheckKind SendLine::Check() const { return static_cast<CheckKind>(checkBox_->currentIndex()); }
void SendLine::SetCheck(CheckKind check) { checkBox_->setCurrentIndex(static_cast<int>(check)); }
QString SendLine::ErrorText() const { return errorLabel_->isHidden() ? QString() : errorLabel_->text(); }

void SendLine::SetHistory(QStringList lines) {
  // Keeps the newest kHistoryLength lines: of 130 lines read, mid(30) leaves the last 100.
  if (lines.size() > kHistoryLength) lines = lines.mid(lines.size() - kHistoryLength);
  history_ = std::move(lines);
  recallIndex_ = history_.size();
}

void SendLine::SubmitLine() {
  const QString line = entry_->text();
  const ParsedLine parsed = ParseFrame(line, Mode(), Check());
  if (!parsed.Ok()) {
    ShowError(parsed.error);
    return;
  }
  ShowError({});
  // An empty line that reads is neither kept nor sent, but its old error is still cleared.
  if (line.isEmpty()) return;
  // The same line sent again and again is one line to recall.
  if (history_.isEmpty() || history_.back() != line) {
    history_.append(line);
    if (history_.size() > kHistoryLength) history_.removeFirst();
  }
  recallIndex_ = history_.size();
  // A line that reads yet gives no bytes is kept in the history but nothing is sent.
  if (!parsed.bytes.empty()) emit SendRequested(parsed.bytes);
}

bool SendLine::eventFilter(QObject* watched, QEvent* event) {
  if (watched == entry_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // A letter with Alt or Meta is an access key left to the window, never typed into the line.
    if ((key->modifiers() & (Qt::AltModifier | Qt::MetaModifier)) && !key->text().isEmpty() &&
        key->text()[0].isPrint()) {
      // Returning true keeps the key from the entry, while ignore() leaves it unaccepted.
      key->ignore();
      return true;
    }
    if (key->matches(QKeySequence::Paste) && !PasteFits()) {
      ShowError(TooLongText(QStringLiteral("Вставляемый текст"), QStringLiteral("не вставлен")));
      return true;
    }
    // Only keys without modifiers (the keypad flag aside) are taken below, so Shift+Up or Ctrl+Up
    // keep the line edit's own meaning.
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    switch (key->key()) {
      case Qt::Key_Up:
        Recall(-1);
        return true;
      case Qt::Key_Down:
        Recall(+1);
        return true;
      case Qt::Key_Escape:
        emit LeaveRequested();
        return true;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void SendLine::Recall(int step) {
  const qsizetype target = recallIndex_ + step;
  // With three lines kept and recallIndex_ at 3 (the draft), Up goes to 2, the newest; Down at 3
  // would go to 4 and Up at 0 to -1, and both are ignored.
  if (target < 0 || target > history_.size()) return;
  // The draft is saved only on leaving it, so stepping Down past the newest line brings back what
  // was being typed.
  if (recallIndex_ == history_.size()) draft_ = entry_->text();
  recallIndex_ = target;
  const QString& line = recallIndex_ == history_.size() ? draft_ : history_[recallIndex_];
  if (line.size() > entry_->maxLength()) {
    // The field would keep the line's beginning, and Enter would send that as if it were all.
    entry_->clear();
    ShowError(TooLongText(QStringLiteral("Строка из истории"), QStringLiteral("не подставлена")));
    return;
  }
  entry_->setText(line);
  ShowError({});
}

QString SendLine::TooLongText(const QString& what, const QString& outcome) const {
  return QStringLiteral("%1 длиннее %2 символов: в поле строки не помещается и %3")
      .arg(what)
      .arg(entry_->maxLength())
      .arg(outcome);
}

bool SendLine::PasteFits() const {
  const QString pasted = QGuiApplication::clipboard()->text();
  // A paste replaces the selection: with maxLength 10, 8 characters typed and 3 of them selected,
  // a 5-character paste gives 8 - 3 + 5 = 10, which fits.
  return entry_->text().size() - entry_->selectedText().size() + pasted.size() <= entry_->maxLength();
}

void SendLine::ShowError(const QString& text) {
  errorLabel_->setText(text);
  // An empty text hides the label, so ErrorText reads empty too.
  errorLabel_->setVisible(!text.isEmpty());
}

}  // namespace velmora::console
