/*
 * Posts wheel clicks at a point of the screen and finds the window that holds a point. Each entry
 * point opens a connection of its own, so calls share no state. Posting depends on its order: note
 * where the pointer is, move it, click, wait for the server, move it back and wait again. The
 * window lookup takes one snapshot of the client list and searches it from the front.
 */
#include "platform/x11/scroll_input.h"

#include "platform/x11/client_windows.h"
#include "platform/x11/connection.h"

#include <xcb/xtest.h>

#include <algorithm>

namespace platform::x11 {
namespace {

// The core X protocol reports the wheel as buttons, one press and release per notch.
constexpr uint8_t kWheelUp = 4;
constexpr uint8_t kWheelDown = 5;

bool has_xtest(const Connection &connection) {
  const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection.xcb(), &xcb_test_id);
  return extension && extension->present;
}

// Waits until the server has handled everything sent so far; false when the connection broke.
bool round_trip(const Connection &connection) {
  // The focus itself does not matter: the server handles one client's requests in order, so this
  // reply shows that the earlier ones were processed.
  Reply<xcb_get_input_focus_reply_t> reply(
      xcb_get_input_focus_reply(connection.xcb(), xcb_get_input_focus(connection.xcb()), nullptr));
  return reply && !xcb_connection_has_error(connection.xcb());
}

void motion(const Connection &connection, int32_t x, int32_t y) {
  // Detail 0 makes the coordinates absolute. The request carries 16 bits each, so 40000 is held at
  // 32767 where a bare cast would wrap to -25536.
  xcb_test_fake_input(connection.xcb(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, connection.root(),
                      int16_t(std::clamp<int32_t>(x, INT16_MIN, INT16_MAX)),
                      int16_t(std::clamp<int32_t>(y, INT16_MIN, INT16_MAX)), 0);
}

bool contains(const PixelRect &r, int32_t x, int32_t y) {
  // The right and bottom edges lie outside: x 100 with width 50 holds 100 to 149. The sums are
  // 64-bit so that a far edge cannot overflow.
  return x >= r.x && y >= r.y && int64_t(x) < int64_t(r.x) + r.width && int64_t(y) < int64_t(r.y) + r.height;
}

} // namespace

bool can_post_events() {
  auto connection = Connection::open();
  return connection && has_xtest(**connection);
}

base::Status post_wheel(int32_t x, int32_t y, uint32_t clicks, bool down) {
  auto opened = Connection::open();
  if (!opened) return opened.failure();
  const Connection &connection = **opened;
  if (!has_xtest(connection)) return base::message("The display server does not accept synthetic input.");
  xcb_connection_t *c = connection.xcb();

  // The reply is awaited before the pointer moves, so it holds the user's own position. Without a
  // reply the clicks still go out, but the pointer stays at the point.
  Reply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(c, xcb_query_pointer(c, connection.root()), nullptr));
  motion(connection, x, y);
  const uint8_t button = down ? kWheelDown : kWheelUp;
  for (uint32_t i = 0; i < clicks; ++i) {
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  // Only once the clicks have reached the window under the point may the pointer leave it.
  if (!round_trip(connection)) return base::message("The display server connection was lost.");
  // On another screen the noted coordinates belong to a different root, so they are not used here.
  if (pointer && pointer->same_screen) motion(connection, pointer->root_x, pointer->root_y);
  // The move back is only buffered until this wait sends it, which must happen before the
  // connection closes.
  if (!round_trip(connection)) return base::message("The display server connection was lost.");
  return {};
}

int64_t window_at(int32_t x, int32_t y) {
  auto connection = Connection::open();
  if (!connection) return 0;
  const ClientList clients = client_windows(**connection);
  auto holds_point = [&](uint32_t id) {
    const auto it = std::find_if(clients.windows.begin(), clients.windows.end(),
                                 [&](const ClientWindow &w) { return w.id == id; });
    // A stacked id that is missing from the window list or off screen does not end the search; the
    // next one behind it is tried.
    return it != clients.windows.end() && it->on_screen && contains(it->frame, x, y);
  };
  if (!clients.front_to_back.empty()) {
    for (const uint32_t id : clients.front_to_back)
      if (holds_point(id)) return id;
    // A stacking list that is present is decisive: a miss does not fall back to mapping order.
    return 0;
  }
  // Without a stacking list, the mapping order is the best guess: the last mapped lies on top.
  for (auto it = clients.windows.rbegin(); it != clients.windows.rend(); ++it)
    if (it->on_screen && contains(it->frame, x, y)) return it->id;
  return 0;
}

} // namespace platform::x11
