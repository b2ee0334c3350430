#include "platform/modal_level.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace platform {
namespace {

class ModalAbove : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject *object, QEvent *event) override {
    // The show event comes before the window is mapped, so the window manager learns the layer
    // with the window itself.
    if (event->type() != QEvent::Show || !object->isWidgetType()) return false;
    auto *widget = static_cast<QWidget *>(object);
    if (!widget->isWindow() || !widget->isModal()) return false;
    if (QWindow *native = widget->windowHandle()) native->setFlag(Qt::WindowStaysOnTopHint, true);
    return false;
  }
};

} // namespace

void keep_modal_windows_above() {
  static ModalAbove *watch = nullptr;
  if (watch || !qApp) return;
  watch = new ModalAbove(qApp);
  qApp->installEventFilter(watch);
}

} // namespace platform
