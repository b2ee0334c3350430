#pragma once
// Keeps this program's own windows out of display and area frames: they are hidden around a grab.

namespace platform {

// Main thread: hides every visible top-level window of this program (true), or shows again the
// ones it hid (false).
void set_own_windows_hidden(bool hidden);

// A window with this property set to true lies beside the area being taken and stays shown.
inline constexpr const char *kShownDuringGrabs = "tovraneShownDuringGrabs";

} // namespace platform
