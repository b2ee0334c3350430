/*
 * Asks the window manager to show a window on every desktop by one of two routes, chosen by
 * whether the window is mapped. An unmapped window gets the request as properties on itself; a
 * mapped one has it sent as client messages to the root window. Both routes state it twice, as a
 * desktop number and as the sticky state.
 */
#include "platform/all_desktops.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {
namespace {

constexpr uint32_t kAllDesktops = 0xFFFFFFFF;
constexpr uint32_t kStateAdd = 1;

xcb_atom_t atom(xcb_connection_t *c, const char *name) {
  const auto cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
  // xcb hands over a malloc'd reply, so free is its deleter.
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A format 32 client message holds five values, so data must not be longer.
void send_to_root(xcb_connection_t *c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                  std::initializer_list<uint32_t> data) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  size_t i = 0;
  for (uint32_t value : data) event.data.data32[i++] = value;
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char *>(&event));
}

} // namespace

void show_on_all_desktops(QWidget *window, bool mapped) {
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t *c = x11 ? x11->connection() : nullptr;
  if (!c || !window) return;
  const auto id = static_cast<xcb_window_t>(window->winId());
  const xcb_setup_t *setup = xcb_get_setup(c);
  const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
  const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
  const xcb_atom_t state = atom(c, "_NET_WM_STATE");
  const xcb_atom_t sticky = atom(c, "_NET_WM_STATE_STICKY");
  if (!mapped) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &kAllDesktops);
    // Appending keeps states already listed on the window, which a replace would wipe.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1, &sticky);
  } else {
    send_to_root(c, root, id, desktop, {kAllDesktops, 1});
    send_to_root(c, root, id, state, {kStateAdd, sticky, 0, 1});
  }
  // xcb buffers requests, so without the flush they could sit unsent.
  xcb_flush(c);
}

} // namespace platform
