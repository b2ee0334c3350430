#include "app/app.h"

#include "app/actions.h"
#include "app/delegate.h"
#include "app/own_windows.h"
#include "capture/capture.h"
#include "capture/picker/picker.h"
#include "capture/screen.h"
#include "capture/scroll/scroll.h"
#include "capture/selector/selector.h"
#include "editor/ui/open.h"
#include "editor/ui/windows.h"
#include "hotkeys/hotkeys.h"
#include "ui/launch_window.h"
#include "ui/preferences.h"
#include "ui/status_item.h"
#include "ui/ui.h"
#include "updates/direct.h"
#include "base/memory.h"
#include "base/threads.h"
#include "platform/modal_level.h"
#include "platform/single_instance.h"
#include "platform/termination.h"
#include "report/log.h"

#include <QApplication>
#include <QImageReader>
#include <QScreen>
#include <QTimer>

#include <iostream>

namespace app {
namespace {

// How long a quit waits for running jobs (saves, recognition, frames).
constexpr int kQuitWaitMs = 3000;

// What the launch sequence calls in the other modules of the program.
Collaborators collaborators() {
  Collaborators c;
  c.register_shortcuts = hotkeys::register_all;
  c.unregister_shortcuts = hotkeys::unregister_all;
  c.dismiss_panel = ui::dismiss_panel;
  c.begin_update_check = updates::direct::begin;
  c.show_preferences = ui::preferences::show;
  c.install_status_item = ui::install;
  c.open_capture_window = ui::open_capture_window;
  return c;
}

// The windows a capture continues in, one road per window module.
capture::Roads capture_roads() {
  capture::Roads roads;
  roads.start_scroll = capture::scroll::start;
  roads.open_selector = capture::selector::open;
  roads.close_selector = capture::selector::close;
  roads.open_editor = [](raster::SharedImage image, std::string title) {
    return editor::ui::open_window(editor::ui::Source::capture(std::move(title)), false, nullptr,
                                   editor::document::Document(std::move(image)));
  };
  roads.open_pinned = [](std::string path) { return editor::ui::open(path, true); };
  roads.open_picker = capture::picker::open;
  return roads;
}

// The hand-offs from modules that call back into the application.
void connect_modules() {
  capture::set_roads(capture_roads());
  hotkeys::set_handler(start_shortcut);
  hotkeys::set_refresh(ui::refresh);
  capture::screen::set_own_windows_hook(set_own_windows_hidden);
  platform::keep_modal_windows_above();
  if (QScreen *screen = QGuiApplication::primaryScreen()) capture::screen::set_pixel_ratio(screen->devicePixelRatio());
}

} // namespace

int run(int argc, char **argv) {
  if (!base::is_main_thread()) base::fatal("AppKit must start on the main thread");
  base::configure_allocator();
  QApplication application(argc, argv);
  // Qt refuses to decode pictures above 128 MiB, less than the tall scrolling captures this program
  // saves itself. Raised once here, before any worker decodes, since the limit is process-wide.
  QImageReader::setAllocationLimit(512);
  QApplication::setApplicationName("Tovrane Capture");
  // No display name: on X11 the toolkit would add it to every window's title, and an editor's title
  // is its capture's file name alone. Alerts take the application name instead.
  // A tray program: closing its last window does not end it.
  QApplication::setQuitOnLastWindowClosed(false);

  connect_modules();
  AppDelegate delegate(collaborators());
  set_delegate(&delegate);
  platform::SingleInstance instance([&delegate] { delegate.reopen(); });
  if (instance.another_copy_answered()) return 0; // the running copy reopens instead
  if (const auto &problem = instance.problem()) report::record(*problem);

  platform::quit_on_termination_signals();
  std::vector<std::string> arguments(argv, argv + argc);
  QTimer::singleShot(0, &delegate, [&delegate, arguments] { delegate.finished(arguments); });
  QObject::connect(&application, &QApplication::aboutToQuit, &delegate, [&delegate] { delegate.terminating(); });
  const int status = QApplication::exec();
  set_delegate(nullptr);
  // Jobs run on detached threads: one still running when the exit handlers tear Qt down crashes
  // the program, so the quit waits a while for them and otherwise ends without the handlers.
  if (!base::finish_jobs(std::chrono::milliseconds(kQuitWaitMs))) base::abandon_jobs(status);
  return status;
}

} // namespace app
