#pragma once
// Where one of this program's own windows is on the screen, asked of the X server. Windows that
// another program embedded (the tray icon inside the tray host) move without the toolkit knowing.
// Main thread.

#include <QRect>

#include <optional>

class QWidget;

namespace platform {

// The window's rectangle in screen coordinates; nothing without an X display or a native window.
std::optional<QRect> window_on_screen(const QWidget *window);

// True when another program took the window into one of its own: its parent is not the root, and
// it is not a top-level window that the window manager framed.
bool is_embedded(const QWidget *window);

} // namespace platform
