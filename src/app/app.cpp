#include "app/app.h"

#include "app/actions.h"
#include "app/delegate.h"
#include "app/own_windows.h"
#include "capture/capture.h"
#include "capture/screen.h"
#include "editor/ui/open.h"
#include "editor/ui/windows.h"
#include "hotkeys/hotkeys.h"
#include "ui/ui.h"
#include "base/threads.h"
#include "platform/single_instance.h"
#include "platform/termination.h"

#include <QApplication>
#include <QImageReader>
#include <QScreen>
#include <QTimer>

#include <iostream>

namespace app {
namespace {

// What the launch sequence calls in the other modules of the program.
Collaborators collaborators() {
  Collaborators c;
  c.register_shortcuts = hotkeys::register_all;
  c.unregister_shortcuts = hotkeys::unregister_all;
  c.dismiss_panel = ui::dismiss_panel;
  return c;
}

// The windows a capture continues in, one road per window module.
capture::Roads capture_roads() {
  capture::Roads roads;
  roads.open_editor = [](raster::SharedImage image, std::string title) {
    return editor::ui::open_window(editor::ui::Source::capture(std::move(title)), false, nullptr,
                                   editor::document::Document(std::move(image)));
  };
  roads.open_pinned = [](std::string path) { return editor::ui::open(path, true); };
  return roads;
}

// The hand-offs from modules that call back into the application.
void connect_modules() {
  capture::set_roads(capture_roads());
  hotkeys::set_handler(start_shortcut);
  hotkeys::set_refresh(ui::refresh);
  capture::screen::set_own_windows_hook(set_own_windows_hidden);
  if (QScreen *screen = QGuiApplication::primaryScreen()) capture::screen::set_pixel_ratio(screen->devicePixelRatio());
}

} // namespace

int run(int argc, char **argv) {
  if (!base::is_main_thread()) base::fatal("AppKit must start on the main thread");
  QApplication application(argc, argv);
  // Qt refuses to decode pictures above 128 MiB, less than the tall scrolling captures this program
  // saves itself. Raised once here, before any worker decodes, since the limit is process-wide.
  QImageReader::setAllocationLimit(512);
  QApplication::setApplicationName("Tovrane Capture");
  QApplication::setApplicationDisplayName("Tovrane Capture");
  // A tray program: closing its last window does not end it.
  QApplication::setQuitOnLastWindowClosed(false);

  connect_modules();
  AppDelegate delegate(collaborators());
  set_delegate(&delegate);
  platform::SingleInstance instance([&delegate] { delegate.reopen(); });
  if (!instance.claimed()) return 0; // the running copy was asked to reopen

  platform::quit_on_termination_signals();
  std::vector<std::string> arguments(argv, argv + argc);
  QTimer::singleShot(0, &delegate, [&delegate, arguments] { delegate.finished(arguments); });
  QObject::connect(&application, &QApplication::aboutToQuit, &delegate, [&delegate] { delegate.terminating(); });
  const int status = QApplication::exec();
  set_delegate(nullptr);
  return status;
}

} // namespace app
