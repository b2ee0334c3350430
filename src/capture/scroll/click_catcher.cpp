#include "capture/scroll/click_catcher.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>

namespace capture::scroll {
namespace {

// The toolkit's own connection: events for the stand-in then arrive in the stream the toolkit
// already reads, on the main thread, in order with the panel's own.
xcb_connection_t *connection() {
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

int device(double logical, double ratio) { return int(std::lround(logical * ratio)); }

// The start of an input extension (version 2) pointer event as the connection hands it over: the
// protocol's layout with the full sequence number put in after the first 32 bytes.
struct InputDeviceEvent {
  uint8_t response_type;
  uint8_t extension;
  uint16_t sequence;
  uint32_t length;
  uint16_t event_type;
  uint16_t device;
  uint32_t time;
  uint32_t detail;
  uint32_t root;
  uint32_t event;
  uint32_t child;
  uint32_t full_sequence;
  int32_t root_x; // 16.16 fixed point
  int32_t root_y;
};
constexpr uint16_t kInputButtonPress = 4;
constexpr uint16_t kInputButtonRelease = 5;

uint8_t input_opcode(xcb_connection_t *c) {
  const char name[] = "XInputExtension";
  xcb_query_extension_reply_t *reply =
      xcb_query_extension_reply(c, xcb_query_extension(c, sizeof name - 1, name), nullptr);
  const uint8_t opcode = reply && reply->present ? reply->major_opcode : 0;
  std::free(reply);
  return opcode;
}

} // namespace

ClickCatcher::ClickCatcher(Handlers handlers) : handlers_(std::move(handlers)) {
  if (const QScreen *screen = QGuiApplication::primaryScreen()) ratio_ = screen->devicePixelRatio();
  if (QCoreApplication *app = QCoreApplication::instance()) app->installNativeEventFilter(this);
  if (xcb_connection_t *c = connection()) input_opcode_ = input_opcode(c);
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
  if (kind == XCB_BUTTON_PRESS || kind == XCB_BUTTON_RELEASE) {
    // Press and release events share one layout.
    const auto *button = reinterpret_cast<const xcb_button_press_event_t *>(event);
    const bool ours = button->event == window_ || (mapped_ && watched_ != 0 && button->event == watched_);
    if (!ours) return false;
    if (button->detail == 1) hand_on(kind == XCB_BUTTON_PRESS, button->root_x, button->root_y);
    return true; // the stand-in is not the toolkit's window: nothing else is to see its events
  }
  if (kind == XCB_GE_GENERIC && mapped_ && watched_ != 0 && input_opcode_ != 0) {
    const auto *input = static_cast<const InputDeviceEvent *>(message);
    if (input->extension != input_opcode_ || input->event != watched_) return false;
    if (input->event_type != kInputButtonPress && input->event_type != kInputButtonRelease) return false;
    // The toolkit hears the pointer both as the master device and as the device under it: one
    // press told twice, at one time. Either may be the one that comes: the window manager holds
    // the master's presses on its windows and replays them, to nobody once the window is gone.
    const bool press = input->event_type == kInputButtonPress;
    uint32_t &last = press ? last_press_time_ : last_release_time_;
    if (input->time == last) return true;
    last = input->time;
    if (input->detail == 1)
      hand_on(input->event_type == kInputButtonPress, input->root_x / 65536.0, input->root_y / 65536.0);
    return true;
  }
  return false;
}

void ClickCatcher::hand_on(bool press, double root_x, double root_y) {
  const QPoint at(int(std::lround(root_x / ratio_)), int(std::lround(root_y / ratio_)));
  const auto &handler = press ? handlers_.press : handlers_.release;
  if (handler) handler(at);
}

} // namespace capture::scroll
