#pragma once
// The interface's surfaces (the tray panel, the launch window, the settings window) as the rest of
// the program reaches them, and what the surfaces need of the program. Main thread.

#include "capture/capture_kind.h"

#include <functional>

namespace ui {

// What the surfaces ask of the program above them. Set once at start-up; an empty hook does nothing.
struct Hooks {
  // Starts a capture of a kind (the panel is already put away).
  std::function<void(app::CaptureKind)> start_capture;
  // Checks for updates at once, telling the user the outcome.
  std::function<void()> check_updates;
};
void set_hooks(Hooks hooks);
const Hooks &hooks();

// Hides the launch window and closes the panel, before an action does its work.
void dismiss_panel();

// Brings every visible surface up to date.
void refresh();

} // namespace ui
