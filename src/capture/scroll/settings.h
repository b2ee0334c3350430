#pragma once
// The scrolling capture's settings as it reads them at each start, and the arithmetic that turns
// them into a scroll step.

#include <chrono>
#include <cstdint>

namespace platform {
class Defaults;
}

namespace capture::scroll {

struct Settings {
  bool auto_scroll = false;
  double strength = 6;                                 // 3..12
  std::chrono::nanoseconds interval = std::chrono::milliseconds(800); // 0.3..2 s
  double overlap = 0.2;                                // 0.1..0.4
  uint64_t maximum_frames = 80;                        // 20..120
};

// Reads the settings; an absent key takes its default, a present one is clamped.
Settings read_settings(const platform::Defaults &defaults);

// Pixels the page moves per automatic step for a selection `height` points tall: negative (the
// page moves up), at least one pixel, limited to the signed 32-bit range.
int32_t wheel_delta(double height, double strength);

// Wheel clicks that make up one step. A click scrolls by the client's own amount, not by pixels:
// as many clicks as a typical client needs for `delta`, but never so many that a client with a
// large step moves the page by more than half of the selection (the stitcher needs an overlap).
// Always at least one.
uint32_t clicks_per_step(int32_t delta, double height);

} // namespace capture::scroll
