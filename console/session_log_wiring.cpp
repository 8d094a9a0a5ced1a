// The session log's wiring to the window: started when the port opens and ended when it is
// closed (a lost device ends nothing: its return belongs to the same session), and the window's
// own events written into it.

#include <bitset>

#include <QPlainTextEdit>

#include "console/cp1251.h"
#include "console/guarded.h"
#include "console/frame_view.h"
#include "console/main_window.h"
#include "console/poll_repeater.h"
#include "port/text_forms.h"

namespace velmora::console {

void MainWindow::AttachSessionLog() {
  sessionLog_.SetFailureReporter([this](const QString& line) { AppendMarkerLine(line); });
  // An event waits for the line of a frame that began before it and has not ended yet.
  sessionLog_.SetUntoldLines([this] { return frameView_->UntoldSince(); });
  // Not called when the device is lost: the session goes on to hear of its return. A change of
  // port has set the new name by the time the old port closes: the close names the one opened.
  port_.OnBeforeClose = [this](port::TCustomComPort&) {
    Guarded([&] {
      // The frame under way when the port closes is the last of the session.
      if (sessionLog_.Active()) frameView_->Finish();
      sessionLog_.WriteEvent(QStringLiteral("Порт %1 закрыт").arg(sessionLogPort_));
      sessionLog_.Stop();
      WantFrameLines();
    });
  };
  connect(this, &MainWindow::RtsChanged, this, [this](bool on) {
    sessionLog_.WriteEvent(on ? QStringLiteral("RTS поднят") : QStringLiteral("RTS снят"));
  });
  connect(this, &MainWindow::LinkTestEnded, this, [this](const QString& summary) {
    sessionLog_.WriteEvent(QStringLiteral("Проверка канала: ") + summary);
  });
  // The repeater tells only that something changed: the keys running are compared with before.
  connect(polls_, &PollRepeater::RunningChanged, this,
          [this, running = std::bitset<PollRepeater::kKeyCount>()]() mutable {
            for (int i = 0; i < PollRepeater::kKeyCount; ++i) {
              const bool now = polls_->Running(i);
              if (now == running[static_cast<size_t>(i)]) continue;
              running[static_cast<size_t>(i)] = now;
              sessionLog_.WriteEvent(now ? QStringLiteral("Опрос F%1 запущен: каждые %2 мс")
                                               .arg(i + 1)
                                               .arg(frames_[static_cast<size_t>(i)].periodMs)
                                         : QStringLiteral("Опрос F%1 остановлен").arg(i + 1));
            }
          });
}

void MainWindow::LogPortOpened() {
  sessionLog_.Start(options_.sessionLogFolder);
  WantFrameLines();
  sessionLogPort_ = QString::fromLocal8Bit(port_.Port());
  const QStringList line = {
      DecodeCp1251(port::BaudRateText(port_.BaudRate())),
      DecodeCp1251(port::DataBitsText(port_.DataBits())),
      DecodeCp1251(port::ParityText(port_.Parity().Bits())),
      DecodeCp1251(port::StopBitsText(port_.StopBits())),
  };
  sessionLog_.WriteEvent(QStringLiteral("Порт %1 открыт: %2").arg(sessionLogPort_, line.join(QStringLiteral(", "))));
}

void MainWindow::FollowSessionLogFolder() {
  if (options_.sessionLogFolder.isEmpty()) {
    sessionLog_.WriteEvent(QStringLiteral("Журнал сеанса выключен"));
    sessionLog_.Stop();
    WantFrameLines();
    return;
  }
  if (!port_.Connected() && !sessionLog_.Active()) return;
  const bool wasActive = sessionLog_.Active();
  sessionLog_.Start(options_.sessionLogFolder);
  WantFrameLines();
  if (!wasActive) sessionLog_.WriteEvent(QStringLiteral("Журнал сеанса включён"));
}

}  // namespace velmora::console
