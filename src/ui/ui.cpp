/*
 * Lets the rest of the program close or redraw the panel, launch window and settings window
 * together, and stores the hooks those surfaces call.
 */
#include "ui/ui.h"

#include "base/threads.h"
#include "ui/launch_window.h"
#include "ui/preferences/window.h"
#include "ui/status_item.h"

namespace ui {
namespace {
Hooks &stored_hooks() {
  static Hooks h;
  return h;
}
} // namespace

void set_hooks(Hooks h) { stored_hooks() = std::move(h); }
const Hooks &hooks() { return stored_hooks(); }

void dismiss_panel() {
  if (!base::is_main_thread()) return;
  hide_launch_window();
  // MENU is empty until `install` has run, so it is tested before the panel is touched.
  if (MENU && MENU->popover->is_shown()) MENU->popover->close();
}

void refresh() {
  if (!base::is_main_thread()) return;
  if (MENU && MENU->popover->is_shown()) rebuild_panel(MENU->popover);
  if (LAUNCH_WINDOW && LAUNCH_WINDOW->isVisible()) render_launch_window(LAUNCH_WINDOW);
  if (preferences::is_stale()) preferences::render();
}

} // namespace ui
