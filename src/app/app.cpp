#include "app/app.h"

#include "app/actions.h"
#include "app/delegate.h"
#include "base/changed.h"
#include "base/memory.h"
#include "base/threads.h"
#include "capture/capture.h"
#include "capture/picker/picker.h"
#include "capture/screen.h"
#include "capture/scroll/scroll.h"
#include "capture/selector/selector.h"
#include "editor/ui/open.h"
#include "editor/ui/windows.h"
#include "hotkeys/hotkeys.h"
#include "platform/modal_level.h"
#include "platform/own_windows.h"
#include "platform/single_instance.h"
#include "platform/termination.h"
#include "report/log.h"
#include "ui/launch_window.h"
#include "ui/preferences/window.h"
#include "ui/status_item.h"
#include "ui/ui.h"
#include "updates/direct.h"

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
DelegateHooks delegate_hooks() {
  DelegateHooks h;
  h.register_shortcuts = hotkeys::register_all;
  h.unregister_shortcuts = hotkeys::unregister_all;
  h.dismiss_panel = ui::dismiss_panel;
  h.begin_update_check = updates::direct::begin;
  h.show_preferences = ui::preferences::show;
  h.install_status_item = ui::install;
  h.open_capture_window = ui::open_capture_window;
  return h;
}

// The windows a capture continues in, one per window module.
capture::Hooks capture_hooks() {
  capture::Hooks h;
  h.start_scroll = capture::scroll::start;
  h.open_selector = capture::selector::open;
  h.close_selector = capture::selector::close;
  h.open_editor = [](raster::SharedImage image, std::string title, std::function<void()> shown) {
    return editor::ui::open_window(editor::ui::Source::capture(std::move(title)), false, nullptr,
                                   editor::document::Document(std::move(image)), std::move(shown));
  };
  h.open_pinned = [](std::string path) { return editor::ui::open(path, true); };
  h.open_picker = capture::picker::open;
  h.dismiss_panel = ui::dismiss_panel;
  return h;
}

// Every module that reaches above itself gets its hooks here, once, before anything runs.
void connect_modules() {
  capture::set_hooks(capture_hooks());
  hotkeys::set_hooks({.start = start_shortcut});
  ui::set_hooks({.start_capture = start, .check_updates = [] {
                   if (AppDelegate *d = delegate()) d->check_updates();
                 }});
  ui::preferences::set_hooks({.dismiss_panel = ui::dismiss_panel, .setting_chosen = [] {
                                if (AppDelegate *d = delegate()) d->install_menu();
                              }});
  base::set_changed_listener(ui::refresh);
  capture::screen::set_own_windows_hook(capture::screen::hide_own_windows);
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
  AppDelegate delegate(delegate_hooks());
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
