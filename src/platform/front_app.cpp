/*
 * Asks the X server, over the toolkit's own connection, which window is active, then describes its
 * owner from that window's properties. Each property read waits for the server's reply, and a
 * failed one becomes an empty value rather than an error. Only a missing connection or active
 * window therefore yields nothing; a missing pid or name just leaves that field unset.
 */
#include "platform/front_app.h"

#include "platform/x11/text_property.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace platform {
namespace {

xcb_connection_t *qt_connection() {
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name) {
  const auto cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::vector<uint8_t> property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
  // The length counts four-byte units, so at most 16384 bytes come back and a longer value is cut
  // there.
  const auto cookie = xcb_get_property(c, 0, window, name, type, 0, 4096);
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(xcb_get_property_reply(c, cookie, nullptr), &std::free);
  // A property of another type than asked for keeps its real type here but carries no bytes, so it
  // comes back empty too.
  if (!reply || reply->type == XCB_ATOM_NONE) return {};
  const auto *data = static_cast<const uint8_t *>(xcb_get_property_value(reply.get()));
  return std::vector<uint8_t>(data, data + xcb_get_property_value_length(reply.get()));
}

std::optional<uint32_t> cardinal(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
  const auto bytes = property(c, window, name, type);
  if (bytes.size() < 4) return std::nullopt;
  uint32_t value;
  std::memcpy(&value, bytes.data(), 4);
  return value;
}

// The class half of WM_CLASS is the application's proper name; the instance half stands in when
// a client leaves it empty.
std::optional<std::string> class_name(xcb_connection_t *c, xcb_window_t window) {
  const auto bytes = property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
  auto names = x11::wm_class(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
  if (!names) return std::nullopt;
  if (!names->klass.empty()) return std::move(names->klass);
  if (!names->instance.empty()) return std::move(names->instance);
  return std::nullopt;
}

std::optional<std::string> command_name(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  // The read fails when the process has already ended; getline also drops the newline the kernel
  // adds.
  if (!std::getline(in, name) || name.empty()) return std::nullopt;
  return name;
}

} // namespace

std::optional<FrontApp> front_application() {
  xcb_connection_t *c = qt_connection();
  if (!c) return std::nullopt;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const auto active = cardinal(c, root, atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
  if (!active || *active == XCB_WINDOW_NONE) return std::nullopt;
  FrontApp app;
  if (const auto pid = cardinal(c, *active, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL)) app.pid = pid_t(*pid);
  app.name = class_name(c, *active);
  // A pid still at 0, or one above the signed range that turned negative, never reaches /proc.
  if (!app.name && app.pid > 0) app.name = command_name(app.pid);
  return app;
}

} // namespace platform
