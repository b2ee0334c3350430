#pragma once
// Application-level actions shared by the panel, the menus, the settings window, the shortcut
// handler, the capture flow and the editor. Main thread.

#include "base/result.h"

#include <string>

namespace app {

// Puts plain text on the clipboard, or "Could not copy to the clipboard.".
base::Status copy_text(const std::string &text);

// Shows a file in the file manager.
void reveal(const std::string &path);

} // namespace app
