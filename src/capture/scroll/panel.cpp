#include "capture/scroll/panel.h"

#include "capture/scroll/placement.h"
#include "capture/scroll/texts.h"
#include "ui/controls/controls.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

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
      cancel_action_(actions.cancel) {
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
  }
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
  if (cancel_action_) cancel_action_();
}

} // namespace capture::scroll
