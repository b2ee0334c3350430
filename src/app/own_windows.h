#pragma once
// Keeps this program's own windows out of display and area frames: they are hidden around a grab.

namespace app {

// Main thread: hides the visible top-level windows of this program that lie over the areas a grab
// takes (`capture::screen::grabbed_areas`; every one outside a grab) (true), or shows again the
// ones it hid (false).
void set_own_windows_hidden(bool hidden);

} // namespace app
