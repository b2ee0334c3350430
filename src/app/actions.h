#pragma once
// The program's answers to a request for a capture, from the panel, the menus or a global shortcut.
// Main thread.

#include "capture/capture_kind.h"

namespace app {

// Records the request, dismisses the panel and starts a capture of `kind`.
void start(CaptureKind kind);

// A capture asked for by a global shortcut: a modal dialog of this program is raised instead; Full
// takes the display under the pointer without asking.
void start_shortcut(CaptureKind kind);

} // namespace app
