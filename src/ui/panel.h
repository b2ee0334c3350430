#pragma once
// The panel's content, built from scratch on every refresh and shown by both the tray panel and
// the launch window: the header, the four capture tiles with their shortcuts, and the newest
// capture files with thumbnails or the reason there are none. Main thread.

#include <QString>

#include <string>

class QWidget;

namespace ui {

// A new, not yet shown panel view. Its only side effects are on the thumbnail cache.
QWidget *panel_content();

// A click on a recent row: images open in the editor, other files in their default application.
void recent_row(const std::string &path);

// The height of the recent list for `rows` rows shown, and of the whole panel.
int list_height(size_t rows);
int panel_height(size_t rows);

inline constexpr int kPanelWidth = 398;
inline constexpr size_t kRowsShown = 8;

} // namespace ui
