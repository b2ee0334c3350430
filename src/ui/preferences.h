#pragma once
// The settings window, as the rest of the program reaches it. Main thread.

namespace ui::preferences {

// Opens the settings window (creating it on first use), brings it up to date and to the front.
void show();

// True when the window is visible and what it shows from elsewhere (language, capture folder,
// shortcut states) changed since it was last rendered.
bool is_stale();

// Rebuilds the window's content; nothing before the window was first shown.
void render();

} // namespace ui::preferences
