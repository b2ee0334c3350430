#include "capture/scroll/click_catcher.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <cmath>

namespace capture::scroll {
namespace {

// The toolkit's own connection: events for the stand-in then arrive in the stream the toolkit
// already reads, on the main thread, in order with the panel's own.
xcb_connection_t *connection() {
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

int device(double logical, double ratio) { return int(std::lround(logical * ratio)); }

} // namespace

ClickCatcher::ClickCatcher(Handlers handlers) : handlers_(std::move(handlers)) {
  if (const QScreen *screen = QGuiApplication::primaryScreen()) ratio_ = screen->devicePixelRatio();
  if (QCoreApplication *app = QCoreApplication::instance()) app->installNativeEventFilter(this);
}

ClickCatcher::~ClickCatcher() {
  if (QCoreApplication *app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
  xcb_connection_t *c = connection();
  if (!c || window_ == 0) return;
  xcb_destroy_window(c, window_);
  xcb_flush(c);
}

void ClickCatcher::cover(const QRect &frame) {
  xcb_connection_t *c = connection();
  if (!c || frame.isEmpty()) return;
  if (window_ == 0) {
    window_ = xcb_generate_id(c);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Not managed by the window manager (no frame, never focused), and input-only: the server
    // draws nothing for it, so frames and the windows below look as if it were not there.
    const uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE};
    xcb_create_window(c, 0, window_, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  }
  const uint32_t place[] = {uint32_t(device(frame.x(), ratio_)), uint32_t(device(frame.y(), ratio_)),
                            uint32_t(std::max(1, device(frame.width(), ratio_))),
                            uint32_t(std::max(1, device(frame.height(), ratio_))), XCB_STACK_MODE_ABOVE};
  xcb_configure_window(c, window_,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                       place);
  xcb_map_window(c, window_);
  xcb_flush(c);
  mapped_ = true;
}

void ClickCatcher::uncover() {
  xcb_connection_t *c = connection();
  if (!c || !mapped_) return;
  xcb_unmap_window(c, window_);
  xcb_flush(c);
  mapped_ = false;
}

bool ClickCatcher::nativeEventFilter(const QByteArray &type, void *message, qintptr *) {
  if (window_ == 0 || type != "xcb_generic_event_t") return false;
  const auto *event = static_cast<const xcb_generic_event_t *>(message);
  const uint8_t kind = event->response_type & 0x7f;
  if (kind != XCB_BUTTON_PRESS && kind != XCB_BUTTON_RELEASE) return false;
  // Press and release events share one layout.
  const auto *button = reinterpret_cast<const xcb_button_press_event_t *>(event);
  if (button->event != window_) return false;
  if (button->detail == 1) {
    const QPoint at(int(std::lround(button->root_x / ratio_)), int(std::lround(button->root_y / ratio_)));
    const auto &handler = kind == XCB_BUTTON_PRESS ? handlers_.press : handlers_.release;
    if (handler) handler(at);
  }
  return true; // the stand-in is not the toolkit's window: nothing else is to see its events
}

} // namespace capture::scroll
