#pragma once
// Keeps this program's own windows out of display and area frames: they are hidden around a grab.

namespace app {

// Main thread: hides every visible top-level window of this program (true), or shows again the
// ones it hid (false).
void set_own_windows_hidden(bool hidden);

} // namespace app
