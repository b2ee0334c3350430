#pragma once
// The monitors of the X screen as RandR describes them, in device pixels of the root window.

#include "platform/x11/connection.h"

#include <cstdint>
#include <vector>

namespace platform::x11 {

struct PixelRect {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const PixelRect &, const PixelRect &) = default;
};

struct Monitor {
  // The monitor's name atom: unique per monitor and fixed while the server runs, also for
  // monitors made with `xrandr --setmonitor` that have no output of their own.
  uint32_t id = 0;
  PixelRect frame;
};

// The active monitors in the server's order. A server without RandR monitors (or with none
// active) yields the whole root window as one monitor with id 0.
std::vector<Monitor> monitors(const Connection &connection);

} // namespace platform::x11
