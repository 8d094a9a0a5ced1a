/*
 * Builds a form whose fields `Plan()` reads back into a `console::LinkTestPlan`, and drives a
 * `console::LinkTest` made from that plan in `StartRun`, whose send and abandon callbacks go to
 * the given `Line`. Every event (the line's callbacks, the single-shot step timer, Stop) is passed
 * to the run with the current steady-clock time and then goes through `AfterEvent`. `AfterEvent`
 * refreshes the plot and figures, then either ends the run exactly once (`EndRun`, guarded by
 * `ended_`) or re-arms the timer for the run's next deadline. Results come out as six lines of
 * summary text for the dialog and the session log, or as a CSV table written whole through
 * `QSaveFile`. Esc, Stop and every close all pass through `StopRun`, so no run outlives the
 * dialog.
 */
#include "dialogs/link_test_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "dialogs/link_test_plot.h"

namespace velmora::dialogs {

namespace {

using console::BurstOutcome;
using console::LinkPattern;
using Clock = std::chrono::steady_clock;

// Fractional milliseconds: 1 500 000 ns gives 1.5.
double Milliseconds(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The switch names each outcome; the empty return after it covers a value outside them.
QString OutcomeWord(BurstOutcome outcome) {
  switch (outcome) {
    case BurstOutcome::Whole: return QStringLiteral("цела");
    case BurstOutcome::Damaged: return QStringLiteral("искажена");
    case BurstOutcome::Lost: return QStringLiteral("потеряна");
    case BurstOutcome::NotSent: return QStringLiteral("не отправлена");
  }
  return {};
}

// Scientific notation with two decimals: 0.000123 gives "1.23e-04".
QString Rate(double r) { return QString::number(r, 'e', 2); }

// A field as RFC 4180 writes it: in double quotes, its own quotes doubled, when it holds a comma,
// a quote or a line break; as it stands otherwise.
QString CsvField(const QString& text) {
  if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
    return text;
  // For example, say "hi" becomes "say ""hi""" inside outer quotes.
  QString quoted = text;
  quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
  return QStringLiteral("\"") + quoted + QStringLiteral("\"");
}

// A fraction shown as a percentage with one decimal: 0.042 gives "4.2".
QString Percent(double r) { return QString::number(100 * r, 'f', 1); }

// Created without a parent; the layout it joins reparents it to the dialog. The range is set
// before the value, so an out-of-range value from the plan is clamped into it.
QSpinBox* MakeSpin(const char* name, int least, int most, int value, const QString& suffix = {}) {
  auto* spin = new QSpinBox;
  spin->setObjectName(QString::fromLatin1(name));
  spin->setRange(least, most);
  spin->setValue(value);
  spin->setSuffix(suffix);
  return spin;
}

QPushButton* MakeButton(const char* name, const QString& caption) {
  auto* button = new QPushButton(caption);
  button->setObjectName(QString::fromLatin1(name));
  // Not auto-default, so Enter in a field does not press whichever button last had the focus.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

LinkTestDialog::LinkTestDialog(Line line, const console::LinkTestPlan& plan, QWidget* owner)
    : QDialog(owner), line_(std::move(line)) {
  setObjectName(QStringLiteral("LinkTestDialog"));
  setWindowTitle(QStringLiteral("Проверка канала"));

  pattern_ = new QComboBox;
  pattern_->setObjectName(QStringLiteral("LinkTestPattern"));
  pattern_->addItem(QStringLiteral("ПСП-9 (PRBS-9)"), static_cast<int>(LinkPattern::Prbs9));
  pattern_->addItem(QStringLiteral("Сохраненный кадр строки передачи"), static_cast<int>(LinkPattern::StoredFrame));
  pattern_->addItem(QStringLiteral("Случайные байты"), static_cast<int>(LinkPattern::RandomBytes));
  pattern_->setCurrentIndex(pattern_->findData(static_cast<int>(plan.pattern)));
  burstLength_ = MakeSpin("LinkTestBurstLength", 1, 4096, static_cast<int>(plan.burstLength));
  byCount_ = new QRadioButton(QStringLiteral("&Количество пачек:"));
  byCount_->setObjectName(QStringLiteral("LinkTestByCount"));
  // A plan with burstCount 0 means "by duration" (see Plan()), so the count field then starts at
  // 100 instead; the duration field likewise falls back to 60 s when the plan's duration is under
  // a second.
  burstCount_ = MakeSpin("LinkTestBurstCount", 1, 1000000, plan.burstCount > 0 ? static_cast<int>(plan.burstCount) : 100);
  byDuration_ = new QRadioButton(QStringLiteral("Д&лительность:"));
  byDuration_->setObjectName(QStringLiteral("LinkTestByDuration"));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(plan.duration).count();
  durationSeconds_ = MakeSpin("LinkTestDuration", 1, 86400, seconds > 0 ? static_cast<int>(seconds) : 60, QStringLiteral(" с"));
  (plan.burstCount > 0 ? byCount_ : byDuration_)->setChecked(true);
  // The plan's durations are truncated to whole milliseconds and clamped by the spin ranges; the
  // time-out cannot go below 10 ms.
  pauseMs_ = MakeSpin("LinkTestPause", 0, 600000,
                      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(plan.pause).count()),
                      QStringLiteral(" мс"));
  timeoutMs_ = MakeSpin("LinkTestTimeout", 10, 600000,
                        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(plan.timeout).count()),
                        QStringLiteral(" мс"));

  auto* setup = new QGroupBox(QStringLiteral("Параметры"));
  auto* form = new QFormLayout(setup);
  // The buddy lets the & access key in each caption move the focus to its field.
  const auto addRow = [form](const QString& caption, QWidget* field) {
    auto* label = new QLabel(caption);
    label->setBuddy(field);
    form->addRow(label, field);
  };
  addRow(QStringLiteral("&Образец:"), pattern_);
  addRow(QStringLiteral("&Длина пачки, байт:"), burstLength_);
  // The two radio buttons stand as their rows' labels and choose which of the two limits Plan()
  // uses.
  form->addRow(byCount_, burstCount_);
  form->addRow(byDuration_, durationSeconds_);
  addRow(QStringLiteral("Па&уза между пачками:"), pauseMs_);
  addRow(QStringLiteral("&Таймаут пачки:"), timeoutMs_);

  figures_ = new QLabel;
  figures_->setObjectName(QStringLiteral("LinkTestFigures"));
  figures_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  figures_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Reserves room for the six lines SummaryText always produces, even before the first run.
  figures_->setMinimumHeight(figures_->fontMetrics().lineSpacing() * 6);
  plot_ = new LinkTestPlot;
  plot_->setObjectName(QStringLiteral("LinkTestPlot"));
  status_ = new QLabel;
  status_->setObjectName(QStringLiteral("LinkTestStatus"));
  status_->setWordWrap(true);
  deviceNotice_ = new QLabel;
  deviceNotice_->setObjectName(QStringLiteral("LinkTestDeviceNotice"));
  deviceNotice_->setWordWrap(true);
  deviceNotice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  deviceNotice_->hide();

  startButton_ = MakeButton("LinkTestStart", QStringLiteral("&Начать"));
  stopButton_ = MakeButton("LinkTestStop", QStringLiteral("&Стоп"));
  saveButton_ = MakeButton("LinkTestSave", QStringLiteral("Со&хранить..."));
  closeButton_ = MakeButton("LinkTestClose", QStringLiteral("&Закрыть"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(startButton_);
  buttons->addWidget(stopButton_);
  buttons->addWidget(saveButton_);
  buttons->addStretch(1);
  buttons->addWidget(closeButton_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(setup);
  layout->addWidget(figures_);
  // Stretch 1: the plot takes the window's spare height.
  layout->addWidget(plot_, 1);
  layout->addWidget(deviceNotice_);
  layout->addWidget(status_);
  layout->addLayout(buttons);

  // Single-shot: ArmTimer restarts it for each new deadline, and Step runs when it fires.
  stepTimer_ = new QTimer(this);
  stepTimer_->setSingleShot(true);
  stepTimer_->setTimerType(Qt::PreciseTimer);
  connect(stepTimer_, &QTimer::timeout, this, &LinkTestDialog::Step);
  connect(startButton_, &QPushButton::clicked, this, &LinkTestDialog::StartRun);
  connect(stopButton_, &QPushButton::clicked, this, &LinkTestDialog::StopRun);
  connect(saveButton_, &QPushButton::clicked, this, &LinkTestDialog::SaveResults);
  connect(closeButton_, &QPushButton::clicked, this, &LinkTestDialog::reject);
  // Default chooser; SetCsvPathChooser can replace it. A cancelled save dialog gives an empty
  // name.
  chooseCsvPath_ = [this] {
    return QFileDialog::getSaveFileName(this, QStringLiteral("Сохранение результатов проверки канала"), QString(),
                                        QStringLiteral("Таблицы CSV (*.csv);;Все файлы (*)"));
  };
  // With no run yet, this shows the placeholder text, enables the fields and Start, and disables
  // Stop and Save.
  ShowFigures();
  UpdateControls();
}

LinkTestDialog::~LinkTestDialog() = default;

console::LinkTestPlan LinkTestDialog::Plan() const {
  console::LinkTestPlan plan;
  plan.pattern = static_cast<LinkPattern>(pattern_->currentData().toInt());
  plan.burstLength = static_cast<size_t>(burstLength_->value());
  // A count of 0 encodes the duration mode; the duration is filled in either way.
  plan.burstCount = byCount_->isChecked() ? static_cast<size_t>(burstCount_->value()) : 0;
  plan.duration = std::chrono::seconds(durationSeconds_->value());
  plan.pause = std::chrono::milliseconds(pauseMs_->value());
  plan.timeout = std::chrono::milliseconds(timeoutMs_->value());
  return plan;
}

// run_ is kept after a run ends so its results stay shown and savable; only Running() tells a live
// run apart.
bool LinkTestDialog::Running() const { return run_ && run_->Running(); }

void LinkTestDialog::StartRun() {
  // A second Start while running is ignored.
  if (Running()) return;
  console::LinkTestPlan plan = Plan();
  if (plan.pattern == LinkPattern::StoredFrame) {
    // A missing function, no frame or an empty frame stops here with a message; nothing is reset,
    // so an earlier run's results stay.
    const std::optional<std::string> frame = line_.storedFrame ? line_.storedFrame() : std::nullopt;
    if (!frame || frame->empty()) {
      status_->setText(QStringLiteral("Нет сохраненного кадра строки передачи: выберите другой образец."));
      return;
    }
    plan.storedFrame = *frame;
  }
  // The send limit is asked for the length actually sent: the stored frame's own size, not the
  // burst-length field.
  const size_t length = plan.pattern == LinkPattern::StoredFrame ? plan.storedFrame.size() : plan.burstLength;
  if (line_.sendLimit) plan.sendLimit = line_.sendLimit(length);
  // The seed comes from the steady clock's tick count, so each run differs.
  plan.seed = static_cast<uint64_t>(Clock::now().time_since_epoch().count());
  // Replacing run_ discards the previous run and its results. The callbacks capture this, which is
  // safe to the extent that run_ is owned by the dialog.
  run_ = std::make_unique<console::LinkTest>(
      plan, console::LinkTest::Callbacks{[this](const std::string& b) { line_.sendBurst(b); },
                                         [this] { line_.abandonBurst(); }});
  // ended_ false lets AfterEvent call EndRun once for this run; shownBursts_ 0 makes the plot take
  // the new run's bursts.
  ended_ = false;
  resultsSaved_ = false;
  shownBursts_ = 0;
  status_->setText(QStringLiteral("Идет проверка канала. Esc или «Стоп» — остановить."));
  // The line hands bytes and errors here from now on, before the first burst goes out.
  emit RunningChanged(true);
  // Start comes after RunningChanged(true), so replies to the first burst already reach
  // OnReceived; AfterEvent then ends at once or arms the timer.
  run_->Start(Clock::now());
  UpdateControls();
  AfterEvent();
}

void LinkTestDialog::StopRun() {
  if (!Running()) return;
  // AfterEvent then sees the run stopped and calls EndRun, which writes the generic stopped
  // status.
  run_->Stop(Clock::now());
  AfterEvent();
}

void LinkTestDialog::StopRunBecause(const QString& reason) {
  if (!Running()) return;
  StopRun();
  // Set after StopRun so the reason replaces the status EndRun has just written.
  status_->setText(QStringLiteral("Проверка остановлена: %1").arg(reason));
}

void LinkTestDialog::ShowDeviceNotice(const QString& notice) {
  QString sentence = notice;
  // "noise refused" becomes "Noise refused."; an empty notice hides the label.
  if (!sentence.isEmpty()) sentence[0] = sentence[0].toUpper();
  if (!sentence.isEmpty() && !sentence.endsWith(u'.')) sentence += u'.';
  deviceNotice_->setText(sentence);
  deviceNotice_->setVisible(!sentence.isEmpty());
}

void LinkTestDialog::OnBurstEnded() {
  // Only a live run takes a burst's end; received bytes and line errors below need only a run, so
  // they also reach a run that has ended.
  if (!Running()) return;
  run_->OnBurstEnded(Clock::now());
  AfterEvent();
}

void LinkTestDialog::OnReceived(const std::string& bytes) {
  if (!run_) return;
  run_->OnReceived(bytes, Clock::now());
  AfterEvent();
}

void LinkTestDialog::OnLineErrors(bool withBreak) {
  if (!run_) return;
  // Each call reports one error.
  run_->OnLineErrors(1, withBreak);
  AfterEvent();
}

void LinkTestDialog::Step() {
  if (!Running()) return;
  run_->OnTime(Clock::now());
  AfterEvent();
}

void LinkTestDialog::AfterEvent() {
  // The plot gets the burst list only when the number of bursts has changed since it was last
  // given it.
  if (run_ && run_->Bursts().size() != shownBursts_) {
    shownBursts_ = run_->Bursts().size();
    plot_->SetBursts(run_->Bursts());
  }
  ShowFigures();
  // ended_ keeps EndRun to one call per run; after it no timer is armed.
  if (run_ && !run_->Running() && !ended_) {
    EndRun();
    return;
  }
  ArmTimer();
}

void LinkTestDialog::ArmTimer() {
  const std::optional<Clock::time_point> due = run_ ? run_->NextDeadline() : std::nullopt;
  if (!due) {
    stepTimer_->stop();
    return;
  }
  // Rounded up so the timer never fires before the deadline: 2.3 ms left gives 3 ms. A deadline
  // already past gives a negative wait, clamped to 0 so Step runs on the next pass of the event
  // loop.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
  stepTimer_->start(std::max(wait, std::chrono::milliseconds::zero()));
}

void LinkTestDialog::EndRun() {
  ended_ = true;
  stepTimer_->stop();
  // StopRunBecause overwrites this with its reason.
  status_->setText(run_->Summary().stopped ? QStringLiteral("Проверка остановлена.")
                                           : QStringLiteral("Проверка закончена."));
  UpdateControls();
  // Tells the owner to stop handing line events, then hands over the summary for the log.
  emit RunningChanged(false);
  emit RunEnded(SummaryText());
}

void LinkTestDialog::UpdateControls() {
  const bool running = Running();
  for (QWidget* field : std::initializer_list<QWidget*>{pattern_, burstLength_, byCount_, burstCount_, byDuration_,
                                                         durationSeconds_, pauseMs_, timeoutMs_, startButton_})
    field->setEnabled(!running);
  stopButton_->setEnabled(running);
  // Save is enabled only after a run that has at least one burst record.
  saveButton_->setEnabled(!running && run_ && !run_->Bursts().empty());
  (running ? stopButton_ : startButton_)->setFocus();
}

QString LinkTestDialog::SummaryText() const {
  if (!run_) return {};
  const console::LinkTestSummary s = run_->Summary();
  QStringList lines;
  lines << QStringLiteral("Пачек отправлено: %1; вернулись целыми: %2, искажены: %3, потеряны: %4; не отправлены: %5")
               .arg(s.sent)
               .arg(s.whole)
               .arg(s.damaged)
               .arg(s.lost)
               .arg(s.notSent);
  lines << QStringLiteral("Байт с ошибками: %1 из %2; бит с ошибками: %3 из %4")
               .arg(s.bytesInError)
               .arg(s.bytesCompared)
               .arg(s.bitsInError)
               .arg(s.bitsCompared);
  lines << QStringLiteral("Частота ошибок на бит: %1 (95 %: %2 … %3)")
               .arg(Rate(s.bitErrorRate.rate), Rate(s.bitErrorRate.lower), Rate(s.bitErrorRate.upper));
  lines << QStringLiteral("Потеряно пачек: %1 % (95 %: %2 … %3 %)")
               .arg(Percent(s.lossRate.rate), Percent(s.lossRate.lower), Percent(s.lossRate.upper));
  // Either branch adds exactly one line, keeping the text at six lines.
  if (s.roundTrip.count > 0)
    lines << QStringLiteral("Время оборота, мс: наименьшее %1, медиана %2, 95 %: %3, наибольшее %4")
                 .arg(Milliseconds(s.roundTrip.least), 0, 'f', 1)
                 .arg(Milliseconds(s.roundTrip.median), 0, 'f', 1)
                 .arg(Milliseconds(s.roundTrip.percentile95), 0, 'f', 1)
                 .arg(Milliseconds(s.roundTrip.worst), 0, 'f', 1);
  else
    lines << QStringLiteral("Время оборота: не измерено");
  lines << QStringLiteral("Ошибок линии: %1, из них разрывов (BREAK): %2; посторонних байт: %3")
               .arg(s.lineErrors)
               .arg(s.breaks)
               .arg(s.strayBytes);
  return lines.join(u'\n');
}

void LinkTestDialog::ShowFigures() {
  figures_->setText(run_ ? SummaryText() : QStringLiteral("Проверка еще не проводилась."));
}

QString LinkTestDialog::SaveCsv(const QString& path) const {
  if (!run_) return QStringLiteral("Нет результатов для записи.");
  QStringList rows;
  const auto record = [](const QStringList& fields) {
    QStringList written;
    for (const QString& field : fields) written << CsvField(field);
    return written.join(u',');
  };
  rows << record({QStringLiteral("пачка"), QStringLiteral("отправлена через (мс)"), QStringLiteral("итог"),
                  QStringLiteral("время оборота (мс)"), QStringLiteral("байт"), QStringLiteral("байт с ошибками"),
                  QStringLiteral("бит с ошибками"), QStringLiteral("ошибок линии"), QStringLiteral("разрывов")});
  // One row per burst; a burst without a round-trip time leaves that field empty.
  for (const console::BurstRecord& b : run_->Bursts())
    rows << record({QString::number(b.number), QString::number(Milliseconds(b.sentAt), 'f', 3), OutcomeWord(b.outcome),
                    b.roundTrip ? QString::number(Milliseconds(*b.roundTrip), 'f', 3) : QString(),
                    QString::number(b.bytes), QString::number(b.bytesInError), QString::number(b.bitsInError),
                    QString::number(b.lineErrors), QString::number(b.breaks)});
  const console::LinkTestSummary s = run_->Summary();
  // An empty row separates the burst table from the two-column summary table.
  rows << QString() << record({QStringLiteral("итог"), QStringLiteral("значение")});
  const auto row = [&rows, &record](const char* name, const QString& value) {
    rows << record({QString::fromUtf8(name), value});
  };
  row("пачек отправлено", QString::number(s.sent));
  row("вернулись целыми", QString::number(s.whole));
  row("искажены", QString::number(s.damaged));
  row("потеряны", QString::number(s.lost));
  row("не отправлены", QString::number(s.notSent));
  row("байт сравнено", QString::number(s.bytesCompared));
  row("байт с ошибками", QString::number(s.bytesInError));
  row("бит сравнено", QString::number(s.bitsCompared));
  row("бит с ошибками", QString::number(s.bitsInError));
  row("частота ошибок на бит", Rate(s.bitErrorRate.rate));
  row("частота ошибок на бит, нижняя граница 95 %", Rate(s.bitErrorRate.lower));
  row("частота ошибок на бит, верхняя граница 95 %", Rate(s.bitErrorRate.upper));
  // The loss rate is written as a fraction with four decimals, whereas the dialog text shows a
  // percentage.
  row("доля потерянных пачек", QString::number(s.lossRate.rate, 'f', 4));
  row("доля потерянных пачек, нижняя граница 95 %", QString::number(s.lossRate.lower, 'f', 4));
  row("доля потерянных пачек, верхняя граница 95 %", QString::number(s.lossRate.upper, 'f', 4));
  if (s.roundTrip.count > 0) {
    row("время оборота наименьшее (мс)", QString::number(Milliseconds(s.roundTrip.least), 'f', 3));
    row("время оборота медиана (мс)", QString::number(Milliseconds(s.roundTrip.median), 'f', 3));
    row("время оборота 95 % (мс)", QString::number(Milliseconds(s.roundTrip.percentile95), 'f', 3));
    row("время оборота наибольшее (мс)", QString::number(Milliseconds(s.roundTrip.worst), 'f', 3));
  }
  row("ошибок линии", QString::number(s.lineErrors));
  row("разрывов", QString::number(s.breaks));
  row("посторонних байт", QString::number(s.strayBytes));
  row("остановлена оператором", s.stopped ? QStringLiteral("да") : QStringLiteral("нет"));

  // QSaveFile writes to a temporary file and replaces `path` only on commit, so a failed write
  // leaves any existing file as it was.
  QSaveFile file(path);
  // CRLF between records and after the last one, encoded as UTF-8.
  const QByteArray content = (rows.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
  // A short write counts as a failure, as do a failed open and a failed commit.
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
    return QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString());
  return {};
}

void LinkTestDialog::SaveResults() {
  const QString path = chooseCsvPath_ ? chooseCsvPath_() : QString();
  // A cancelled chooser, or no chooser at all, does nothing.
  if (path.isEmpty()) return;
  const QString error = SaveCsv(path);
  // Only a successful write marks the results saved, which lifts Esc's guard below.
  if (error.isEmpty()) resultsSaved_ = true;
  status_->setText(error.isEmpty() ? QStringLiteral("Результаты записаны в файл %1").arg(path) : error);
}

void LinkTestDialog::keyPressEvent(QKeyEvent* event) {
  // Esc with any modifier goes straight to QDialog.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // Esc ends a run at once and leaves the dialog open on its results.
    if (Running()) {
      StopRun();
      event->accept();
      return;
    }
    // A second Esc, pressed out of habit, must not throw away a run that may have taken hours.
    if (run_ && !run_->Bursts().empty() && !resultsSaved_) {
      status_->setText(QStringLiteral("Результаты не сохранены: «Сохранить...» — записать их в файл, "
                                      "«Закрыть» — закрыть окно без них."));
      event->accept();
      return;
    }
  }
  // Otherwise Esc, with no results left to keep, gets QDialog's handling, which closes the dialog.
  QDialog::keyPressEvent(event);
}

void LinkTestDialog::reject() {
  // Closed by any other way (the title bar, a stop of the program): no run outlives the dialog.
  StopRun();
  QDialog::reject();
}

}  // namespace velmora::dialogs
