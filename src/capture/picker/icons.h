#pragma once
// Application icons for tiles that have no thumbnail yet.

#include "capture/screen_records.h"

#include <QImage>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace capture::picker {

inline constexpr int ICON_SIZE = 32;

// The icons the windows publish themselves, by window id. Blocks on the X server: workers only.
std::map<uint32_t, QImage> own_icons(const std::vector<screen::Window> &windows);

// The icon theme's icon for an application, by its (class) name; null when the theme has none.
// Main thread.
QImage theme_icon(const std::string &application_name);

} // namespace capture::picker
