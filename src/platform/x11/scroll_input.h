#pragma once
// Synthetic wheel input for the scrolling capture (XTest), and the window a point of the screen
// belongs to. Each call opens its own connection: any thread.

#include "base/result.h"

#include <cstdint>

namespace platform::x11 {

// Whether this server lets a client post input events (it offers the XTest extension).
bool can_post_events();

// Clicks the wheel `clicks` times with the pointer at (x, y) (root pixels): downwards (button 5,
// the page moves up) or upwards (button 4). The pointer returns to where it was afterwards, so a
// user reaching for a button is not pulled away. A message when the server cannot take the input.
base::Status post_wheel(int32_t x, int32_t y, uint32_t clicks, bool down);

// The managed top-level window in front at (x, y) (root pixels): its client window's id, or 0
// when no window of the current desktop holds the point.
int64_t window_at(int32_t x, int32_t y);

} // namespace platform::x11
