#pragma once
// Keeping a top-level window on every virtual desktop of the window manager. Main thread.

class QWidget;

namespace platform {

// Before the window is first shown: asks to be placed on all desktops. After it is shown: asks
// the window manager again, since some only honour a request for a mapped window. Does nothing
// outside X11.
void show_on_all_desktops(QWidget *window, bool mapped);

} // namespace platform
