#include "capture/scroll/panel.h"

#include "capture/scroll/placement.h"
#include "capture/scroll/texts.h"
#include "platform/window_frame.h"
#include "ui/controls/controls.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QWindow>

#include <cmath>

namespace capture::scroll {
namespace {

// Frames are laid out from the bottom-left corner of the content, as the panel was drawn; this
// turns one into the top-left placement Qt uses.
QRect from_bottom(double x, double y, double width, double height) {
  return QRect(int(x), int(kPanelHeight - y - height), int(width), int(height));
}

} // namespace

ControlPanel::ControlPanel(const std::string &mode_text, TovraneScrollControls actions)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowTitleHint |
                           Qt::CustomizeWindowHint),
      cancel_action_(actions.cancel),
      catcher_({[this](QPoint at) { caught_press(at); }, [this](QPoint at) { caught_release(at); }}) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowTitle(QString::fromStdString(texts::title()));
  setFixedSize(int(kPanelWidth), int(kPanelHeight));

  label_ = new QLabel(QString::fromStdString(mode_text), this);
  label_->setGeometry(from_bottom(12, 47, 326, 22));

  start_ = ui::controls::button(QString::fromStdString(texts::start()),
                                [toggle = std::move(actions.toggle)](QObject *) { toggle(); });
  start_->setParent(this);
  start_->setGeometry(from_bottom(230, 7, 105, 32));
  cancel_ = ui::controls::button(QString::fromStdString(texts::cancel()),
                                 [cancel = std::move(actions.cancel)](QObject *) { cancel(); });
  cancel_->setParent(this);
  cancel_->setGeometry(from_bottom(123, 7, 100, 32));
  for (QPushButton *b : {start_, cancel_}) {
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoDefault(false);
    connect(b, &QPushButton::pressed, this, [this, b] {
      pressed_ = b;
      pressed_on_stand_in_ = false;
    });
    connect(b, &QPushButton::released, this, [this, b] {
      if (pressed_ == b && !pressed_on_stand_in_) pressed_ = nullptr;
    });
  }
  // The native window exists from here on, so its showing on screen can be watched.
  create();
  if (QWindow *window = windowHandle()) window->installEventFilter(this);
  catcher_.watch(uint32_t(winId()));
}

void ControlPanel::setVisible(bool visible) {
  // Gone for good: a frame's end that shows again the windows hidden for it does not bring back
  // a panel its run closed meanwhile.
  if (visible && dismissed_) return;
  // The stand-in goes up before the panel is unmapped, so a click finds one or the other.
  if (!visible && isVisible() && !dismissed_) {
    note_place();
    stand_in_origin_ = origin_on_screen();
    catcher_.cover(frame_on_screen());
  }
  QWidget::setVisible(visible);
}

void ControlPanel::dismiss() {
  dismissed_ = true;
  pressed_ = nullptr;
  catcher_.uncover();
  hide();
}

void ControlPanel::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized)) return;
  // After the toolkit has taken in the change it reports.
  QMetaObject::invokeMethod(this, [this] { setWindowState(windowState() & ~Qt::WindowMinimized); }, Qt::QueuedConnection);
}

void ControlPanel::closeEvent(QCloseEvent *event) {
  // Accepted: refusing would make the program's quit, which closes every window first, give up.
  event->accept();
  if (!dismissed_ && cancel_action_) cancel_action_();
}

bool ControlPanel::eventFilter(QObject *watched, QEvent *event) {
  if (watched == windowHandle() && event->type() == QEvent::Expose) {
    note_place();
    uncover_when_shown();
  }
  return QWidget::eventFilter(watched, event);
}

void ControlPanel::uncover_when_shown() {
  // The stand-in stays until the panel is on screen again to take the pointer, and while a press
  // on it waits for its release.
  if (!catcher_.covering() || !isVisible() || !windowHandle()->isExposed()) return;
  if (pressed_ && pressed_on_stand_in_) return;
  catcher_.uncover();
}

void ControlPanel::note_place() {
  if (!windowHandle() || !windowHandle()->isExposed()) return;
  const std::optional<QRect> device = platform::window_on_screen(this);
  if (!device) return;
  const double ratio = devicePixelRatio();
  origin_on_screen_ = QPoint(int(std::lround(device->x() / ratio)), int(std::lround(device->y() / ratio)));
  // The frame's margins around the content are the window manager's, and do not move.
  frame_on_screen_ = frameGeometry().translated(origin_on_screen_ - geometry().topLeft());
}

QPushButton *ControlPanel::button_at(QPoint global) const {
  // Only clicks caught while the stand-in covers come here: placed against where the panel was
  // when it went.
  const QPoint local = global - stand_in_origin_;
  for (QPushButton *b : {start_, cancel_})
    if (b->isEnabled() && b->geometry().contains(local)) return b;
  return nullptr;
}

void ControlPanel::caught_press(QPoint global) {
  pressed_ = button_at(global);
  pressed_on_stand_in_ = pressed_ != nullptr;
}

void ControlPanel::caught_release(QPoint global) {
  // A press on the stand-in, or one on the panel whose release came after the panel went.
  QPointer<QPushButton> pressed = pressed_;
  pressed_ = nullptr;
  pressed_on_stand_in_ = false;
  if (pressed && pressed->isDown()) pressed->setDown(false);
  if (pressed && pressed == button_at(global)) pressed->click();
  uncover_when_shown();
}

} // namespace capture::scroll
