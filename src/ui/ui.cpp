#include "ui/ui.h"

namespace ui {

// The tray panel, the launch window and the settings window are not part of this build yet: there
// is no surface to hide or bring up to date.
void dismiss_panel() {}
void refresh() {}

} // namespace ui
