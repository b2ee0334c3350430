#pragma once
// Alerts and other modal windows come up above the windows that float over everything (pinned
// images), as modal panels do above floating windows elsewhere. A window manager keeps windows
// that stay on top above every ordinary one, a modal dialog included: without this, an alert
// opened behind a pinned image holds the program's input while nobody can see or answer it.
// Main thread.

namespace platform {

// Installs, once, the watch that puts every modal window of this program in the stay-on-top
// layer as it is shown.
void keep_modal_windows_above();

} // namespace platform
