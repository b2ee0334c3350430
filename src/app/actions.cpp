/*
 * Logs an accepted capture request, dismisses the panel, then hands over to the capture module.
 */
#include "app/actions.h"

#include "base/threads.h"
#include "capture/capture.h"
#include "report/log.h"
#include "ui/ui.h"

#include <QApplication>
#include <QWidget>

namespace app {

void start(CaptureKind kind) {
  report::record("Capture requested: " + std::string(name(kind)));
  ui::dismiss_panel();
  capture::begin(kind);
}

void start_shortcut(CaptureKind kind) {
  // Qt widgets belong to the main thread, so a call from another is dropped unlogged.
  if (!base::is_main_thread()) return;
  if (QWidget *modal = QApplication::activeModalWidget()) {
    modal->raise();
    modal->activateWindow();
    return;
  }
  // Bypasses start(), so its logging and panel dismissal are repeated here.
  if (kind == CaptureKind::Full) {
    report::record("Capture requested: Full");
    ui::dismiss_panel();
    capture::full_under_pointer();
    return;
  }
  start(kind);
}

} // namespace app
