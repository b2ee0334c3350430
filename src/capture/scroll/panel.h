#pragma once
// The scrolling capture's control panel: a small titled window with the status text, Cancel and
// Start/Done. It floats above other windows and never takes the keyboard focus, so the page being
// scrolled keeps it. Main thread.
//
// Where the panel lies over the area being taken it is hidden around every frame; a stand-in
// (`ClickCatcher`) then takes its place, and a click landing on the stand-in, or one whose press
// reached the panel before it went, counts as a click on the panel.

#include "capture/scroll/click_catcher.h"

#include <QPointer>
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

  // Hidden for a frame, a stand-in takes the panel's place; shown again, the panel takes its place
  // back once it is on screen.
  void setVisible(bool visible) override;

  // The panel goes for good: hidden, without a stand-in.
  void dismiss();
  // Whether a stand-in is in the panel's place now.
  bool stood_in_for() const { return catcher_.covering(); }

  // Where the X server last showed the panel's frame and its content's top-left corner (global,
  // logical pixels). The toolkit's own idea lags behind the window manager's placing on a busy
  // machine, and a panel not on screen has no place there: the window manager takes a hidden
  // window out of its frame, and one just shown is not yet put back.
  QRect frame_on_screen() const { return frame_on_screen_.isEmpty() ? frameGeometry() : frame_on_screen_; }
  QPoint origin_on_screen() const { return frame_on_screen_.isEmpty() ? mapToGlobal(QPoint(0, 0)) : origin_on_screen_; }

protected:
  // Closing the panel from its title bar, or the whole program, is Cancel.
  void closeEvent(QCloseEvent *event) override;
  // Minimised, the panel comes straight back: it has no taskbar entry to return from, and some
  // window managers (openbox) offer minimising whatever its hints say.
  void changeEvent(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QPushButton *button_at(QPoint global) const;
  void caught_press(QPoint global);
  void caught_release(QPoint global);
  void uncover_when_shown();
  // Asks the X server where the panel is, while it is on screen.
  void note_place();

  std::function<void()> cancel_action_;
  QLabel *label_;
  QPushButton *start_;
  QPushButton *cancel_;
  ClickCatcher catcher_;
  bool dismissed_ = false;
  // The button a press went to, on the panel or on its stand-in, until its release.
  QPointer<QPushButton> pressed_;
  bool pressed_on_stand_in_ = false;
  QRect frame_on_screen_;
  QPoint origin_on_screen_;
  // The content's top-left corner when the stand-in went up: a caught click is placed against it.
  QPoint stand_in_origin_;
};

} // namespace capture::scroll
