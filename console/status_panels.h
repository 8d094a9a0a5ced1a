#pragma once
// The main window's status bar (object name SB1): nine text panels, left to right — port
// summary, state word, received count, transmitted count, RTS, CTS, DSR, DCD, file-send
// progress. DCD came last and is counted last (`StatusPanel::Dcd`, `SB1Panel8`), so the other
// panels keep their numbers; on the bar it stands beside DSR.
//
// The panels' widths are fixed when the bar is made, from the design widths and the longest text
// each panel is given in the bar's font (for the port summary: a usual one, "COM1, 115200, …");
// no text ever changes them, so the window's size and place never move after it is shown. The
// port summary takes the width that is left and may shrink: a summary longer than its panel (a
// /dev/serial/by-id/... port name) loses the middle of its port name to "…", keeping the line
// settings after it (the last five fields) readable, and is shown whole as its tooltip; when
// not even those fit beside a letter of the name, the name is "…" and the settings are cut at
// their end.
//
// A panel's text and colour change at once (PanelText, PanelColour read them back); the labels
// on screen take them together at most ten times a second, because the counters change at every received chunk and
// repainting the bar for each would cost more than the chunk itself. User-interface thread only.

#include <array>

#include <QColor>
#include <QStatusBar>
#include <QString>
#include <QTimer>

class QLabel;

namespace velmora::console {

// The panels by number (`SB1Panel<n>`); StatusPanels::kBarOrder is their order on the bar.
enum class StatusPanel { PortSummary, State, Rx, Tx, Rts, Cts, Dsr, Progress, Dcd };

class StatusPanels : public QStatusBar {
  Q_OBJECT

 public:
  static constexpr int kPanelCount = 9;
  static constexpr std::array<int, kPanelCount> kWidths = {150, 100, 100, 100, 40, 40, 50, 50, 35};
  static constexpr std::array<StatusPanel, kPanelCount> kBarOrder = {
      StatusPanel::PortSummary, StatusPanel::State, StatusPanel::Rx,  StatusPanel::Tx,      StatusPanel::Rts,
      StatusPanel::Cts,         StatusPanel::Dsr,   StatusPanel::Dcd, StatusPanel::Progress};

  explicit StatusPanels(QWidget* parent = nullptr);

  QString PanelText(StatusPanel panel) const { return texts_.at(Index(panel)); }
  void SetPanelText(StatusPanel panel, const QString& text);
  // The text's colour; an invalid colour is the bar's own.
  QColor PanelColour(StatusPanel panel) const { return colours_.at(Index(panel)); }
  void SetPanelColour(StatusPanel panel, const QColor& colour);
  QLabel* Panel(StatusPanel panel) const { return labels_.at(Index(panel)); }
  static int Width(StatusPanel panel) { return kWidths.at(Index(panel)); }
  // Puts the texts and colours on the labels now.
  void Refresh();

 private:
  static size_t Index(StatusPanel panel) { return static_cast<size_t>(panel); }

  std::array<QLabel*, kPanelCount> labels_{};
  std::array<QString, kPanelCount> texts_{};
  std::array<QColor, kPanelCount> colours_{};
  QTimer refreshTimer_;
};

}  // namespace velmora::console
