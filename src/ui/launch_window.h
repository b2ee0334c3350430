#pragma once
// The launch window: a small titled window with the panel's content, shown on a first launch
// without a capture folder, with --show-panel, and when the program is opened again. Main thread.

#include <QPoint>
#include <QRect>

#include <optional>
#include <vector>

class QWidget;

namespace ui {

// Main-thread storage: created by the first `open_capture_window`, kept to the end of the process.
extern QWidget *LAUNCH_WINDOW;

// Shows the panel content in the launch window, closing the panel; a hidden or new window is
// centred on the screen under the pointer, a visible one keeps its place.
void open_capture_window();

// Replaces the window's content with a fresh panel, keeping its top edge and keyboard focus.
void render_launch_window(QWidget *window);

// Hides the launch window when it exists.
void hide_launch_window();

// The available area of the first screen whose frame holds `pointer` (right and bottom edges
// excluded), else that of `main_screen`; nothing without screens.
std::optional<QRect> launch_area(QPoint pointer, const std::vector<std::pair<QRect, QRect>> &screens,
                                 std::optional<QRect> main_screen);

} // namespace ui
