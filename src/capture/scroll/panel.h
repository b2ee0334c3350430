#pragma once
// The scrolling capture's control panel: a small titled window with the status text, Cancel and
// Start/Done. It floats above other windows and never takes the keyboard focus, so the page being
// scrolled keeps it. Main thread.

#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace capture::scroll {

// What the panel's buttons do.
struct TovraneScrollControls {
  std::function<void()> toggle; // Start, later Done
  std::function<void()> cancel;
};

class ControlPanel : public QWidget {
  Q_OBJECT
public:
  ControlPanel(const std::string &mode_text, TovraneScrollControls actions);

  QLabel *label() const { return label_; }
  QPushButton *start_button() const { return start_; }
  QPushButton *cancel_button() const { return cancel_; }

protected:
  // Closing the panel from its title bar is Cancel.
  void closeEvent(QCloseEvent *event) override;
  // Minimised, the panel comes straight back: it has no taskbar entry to return from, and some
  // window managers (openbox) offer minimising whatever its hints say.
  void changeEvent(QEvent *event) override;

private:
  std::function<void()> cancel_action_;
  QLabel *label_;
  QPushButton *start_;
  QPushButton *cancel_;
};

} // namespace capture::scroll
