#include "editor/ui/open.h"

namespace editor::ui {

// The editor and pinned windows are not part of this build yet.
base::Status open(const std::string &, bool) { return base::message("The editor is not available in this build."); }

} // namespace editor::ui
