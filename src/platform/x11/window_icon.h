#pragma once
// The icon a client publishes for its windows in _NET_WM_ICON, at the size it is shown.

#include "platform/x11/connection.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::x11 {

// One icon image: rows from the top, each pixel one 32-bit ARGB word (alpha highest), not
// premultiplied.
struct WindowIcon {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> argb;
};

// Of the sizes the window offers, the smallest that is at least `size` on both sides, else the
// largest, scaled down to fit in `size` × `size` as it is read (never enlarged); nullopt when the
// window has no usable icon or is gone. Whatever other clients declare, what is read is bounded
// and what is kept is at most `size` × `size` pixels.
std::optional<WindowIcon> window_icon(const Connection &connection, uint32_t window, uint32_t size);

// The same over the raw property value: pairs of width and height, each followed by its
// width × height pixels. Entries that claim more pixels than remain, or sides beyond 1024, end
// the list.
std::optional<WindowIcon> pick_icon(const uint32_t *words, size_t count, uint32_t size);

} // namespace platform::x11
