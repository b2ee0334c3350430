#pragma once
// Opening image files in editor and pinned windows, as the panel, the menus and the capture flow
// reach it. Main thread.

#include "base/result.h"

#include <string>

namespace editor::ui {

// Opens the image file at `path` in an editor window, or as a pinned image. Returns at once once
// loading has started; a file that cannot be read arrives later as a notice.
base::Status open(const std::string &path, bool pinned);

} // namespace editor::ui
