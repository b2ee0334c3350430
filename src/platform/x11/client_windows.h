#pragma once
// The top-level windows the window manager manages, described from their EWMH and ICCCM
// properties.

#include "platform/x11/connection.h"
#include "platform/x11/monitors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {

// Rough stacking layers with the meaning the capture filter expects: 0 is an ordinary
// application window; desktops and "below" windows sit under it, docks, panels and "above"
// windows over it.
namespace layer {
inline constexpr int32_t DESKTOP = -2147483623;
inline constexpr int32_t BELOW = -1;
inline constexpr int32_t NORMAL = 0;
inline constexpr int32_t ABOVE = 3;
inline constexpr int32_t DOCK = 20;
inline constexpr int32_t OTHER = 101; // splash screens, menus, tooltips, notifications
} // namespace layer

struct ClientWindow {
  uint32_t id = 0;
  std::optional<std::string> title; // _NET_WM_NAME, else WM_NAME, in UTF-8; nullopt without either
  std::string class_name;           // the class half of WM_CLASS
  bool has_class = false;
  std::optional<int32_t> pid; // _NET_WM_PID
  PixelRect frame;            // root coordinates, the window manager's decorations included
  bool on_screen = false;     // viewable, not minimised, on the current desktop
  int32_t layer = layer::NORMAL;
};

struct ClientList {
  std::vector<ClientWindow> windows;    // in _NET_CLIENT_LIST order (mapping order)
  std::vector<uint32_t> front_to_back;  // _NET_CLIENT_LIST_STACKING reversed; empty when absent
};

ClientList client_windows(const Connection &connection);

// One managed window, looked up by id; nullopt when the window manager does not (or no longer)
// manage it, or it is gone.
std::optional<ClientWindow> client_window(const Connection &connection, uint32_t id);

// The child of the root that holds `id` (the window manager's frame around a client), or nullopt
// when the window is gone.
std::optional<uint32_t> top_level(const Connection &connection, uint32_t id);

} // namespace platform::x11
