#include "ui/ui.h"

#include "ui/preferences.h"

namespace ui {

// The tray panel and the launch window are not part of this build yet: there is no surface to hide.
void dismiss_panel() {}

void refresh() {
  if (preferences::is_stale()) preferences::render();
}

} // namespace ui
