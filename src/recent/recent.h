#pragma once
// The recent-captures list shown in the panel. Main thread.

namespace recent {

// Rescans the capture folder for the panel's list.
void refresh();

} // namespace recent
