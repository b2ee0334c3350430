#pragma once
// The display and window inventory and frame capture. Every call here blocks while it waits for
// the display server (at most 60 seconds for each answer): call them on worker threads only. They
// work on the calling thread, with one helper thread converting pixels beside it.

#include "base/result.h"
#include "capture/screen_records.h"
#include "raster/rgba_image.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace capture::screen {

// The displays, and the windows of other programs that can be captured, front to back.
base::Result<Inventory> inventory();

// The failure text for a display-server answer that brought no result: its own description, or
// "Screen capture did not return an image." without one.
std::string message(const std::optional<std::string> &description);

// One frame of `target`, scaled down to fit `maximum` (pixels) when one is given.
base::Result<raster::RgbaImage> frame_with_maximum(const Target &target, std::optional<Size> maximum);

struct FrozenFrame {
  Display display;
  raster::RgbaImage image;
};

// One frame of each display, in the same order; all or nothing. At most three frames are in
// flight at a time.
base::Result<std::vector<FrozenFrame>> frozen_displays(const std::vector<Display> &displays);

// A frozen frame's pixels, once nothing shows them any more (the selector closed): the next freeze
// fills the same memory instead of faulting in fresh pages, which takes longer than the grab
// itself. Kept for a few seconds, then given back to the system. Any thread.
void recycle(raster::RgbaImage frame);

// This program's own windows must not show in display and area frames. The application registers
// (on the main thread) a function that hides its windows when called with true and shows them
// again with false; captures run it on the main thread around each grab and wait for the hiding
// to finish. Without one, nothing is hidden.
void set_own_windows_hook(std::function<void(bool hidden)> hook);

// Main thread, inside the hook's call to hide: the global rectangles (points) that the grab
// takes. Only windows over one of them need to go; the others (a pinned picture, an editor, a
// notice, the scrolling capture's panel beside its area) stay on screen. Empty anywhere else,
// where the hook hides every window.
std::span<const Rect> grabbed_areas();

// The hook the program runs: hides this program's windows over the grabbed areas, or shows again
// the ones it hid. Main thread.
void hide_own_windows(bool hidden);

// Device pixels per point: the toolkit's device pixel ratio, set by the application (1 unless
// set). Display and window frames are in points; frames are taken in pixels.
void set_pixel_ratio(double ratio);

} // namespace capture::screen
