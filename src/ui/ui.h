#pragma once
// The interface's surfaces (the tray panel, the launch window, the settings window) as the rest of
// the program reaches them. Main thread.

namespace ui {

// Hides the launch window and closes the panel, before an action does its work.
void dismiss_panel();

// Brings every visible surface up to date.
void refresh();

} // namespace ui
