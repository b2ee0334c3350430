/*
 * Takes the program from launch to quit: loads the preferences, sends settings problems to the
 * log, builds the menus and keeps a timer going for the update check. `finished` is the entry and
 * sets the first tick; `update_tick` then sets its own successor. Windows given to `host_menu` are
 * remembered, so that `install_menu` can rebuild their bars later. The timers hold a bare `this`,
 * so the delegate has to outlive the event loop.
 */
#include "app/delegate.h"

#include "app/main_menu.h"
#include "base/threads.h"
#include "platform/defaults.h"
#include "platform/toolkit_language.h"
#include "prefs/prefs.h"
#include "report/log.h"

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

#include <chrono>
#include <cmath>

namespace app {
namespace {
AppDelegate *DELEGATE = nullptr;

// Tool windows, popups and splash screens have other window types and do not count, nor does a
// frameless window.
bool is_titled(const QWidget *w) {
  const Qt::WindowType type = w->windowType();
  if (type != Qt::Window && type != Qt::Dialog) return false;
  return !(w->windowFlags() & Qt::FramelessWindowHint);
}
} // namespace

AppDelegate *delegate() { return DELEGATE; }
void set_delegate(AppDelegate *d) { DELEGATE = d; }

AppDelegate::AppDelegate(DelegateHooks hooks) : hooks_(std::move(hooks)) {}

void AppDelegate::finished(const std::vector<std::string> &arguments) {
  prefs::initialize();
  report::record("Application launched");
  // A settings file set aside or left unread, and every save that did not reach the disk, go to
  // the log: otherwise a lost setting would be a silent surprise at the next launch.
  platform::Defaults::standard().set_problem_listener([](const std::string &problem) {
    // The queued call keeps its own copy of the text, as the reference may be gone by the time it
    // runs.
    if (base::is_main_thread()) report::record(problem);
    else base::post_main([problem] { report::record(problem); });
  });
  install_menu();
  if (hooks_.register_shortcuts) hooks_.register_shortcuts();
  if (hooks_.install_status_item) hooks_.install_status_item();
  base::post_main_after(std::chrono::milliseconds(kFirstUpdateTickMs), [this] { update_tick(); });
  // The first-launch test always runs: it records that the introduction was given.
  if (prefs::first_launch_without_folder() || wants_show_panel(arguments)) {
    base::post_main_after(std::chrono::milliseconds(kLaunchWindowDelayMs), [this] {
      if (hooks_.open_capture_window) hooks_.open_capture_window();
    });
  }
}

void AppDelegate::terminating() {
  if (hooks_.unregister_shortcuts) hooks_.unregister_shortcuts();
}

bool AppDelegate::reopen() {
  // Qt counts a minimized or covered window as visible, so one of those also keeps the launch
  // window shut.
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->isVisible() && is_titled(w)) return true;
  if (hooks_.open_capture_window) hooks_.open_capture_window();
  return true;
}

void AppDelegate::check_updates() {
  if (hooks_.begin_update_check) hooks_.begin_update_check(true);
}

void AppDelegate::preferences() {
  if (hooks_.dismiss_panel) hooks_.dismiss_panel();
  if (hooks_.show_preferences) hooks_.show_preferences();
}

void AppDelegate::install_menu() {
  // The toolkit's dialogs speak the language the menu is built in.
  platform::use_toolkit_language(prefs::ko());
  // A destroyed window leaves a null pointer here; it has to go before the loop below dereferences
  // each entry.
  std::erase_if(menu_hosts_, [](const QPointer<QMainWindow> &w) { return w.isNull(); });
  for (const auto &window : menu_hosts_) window->setMenuBar(build_main_menu(this).release());
}

void AppDelegate::host_menu(QMainWindow *window) {
  menu_hosts_.emplace_back(window);
  window->setMenuBar(build_main_menu(this).release());
}

void AppDelegate::update_tick() {
  const double last = platform::Defaults::standard().real("capture.lastSuccessfulUpdateCheck");
  if (update_check_due(last, now_seconds()) && hooks_.begin_update_check)
    hooks_.begin_update_check(false);
  base::post_main_after(std::chrono::milliseconds(kUpdateTickMs), [this] { update_tick(); });
}

bool update_check_due(double last_success, double now) {
  if (last_success == 0) return true;
  const double age = now - last_success;
  // A last success at 1,000 and a clock at 87,000 give an age of 86,000, not yet due; the tick an
  // hour later sees 89,600 and starts a check.
  return std::isnan(age) || age < 0 || age >= 86400.0;
}

double now_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since);
  // Seconds and remainder each fit a double exactly, while present-day nanoseconds since 1970
  // exceed 2^53. 1.5 s becomes 1 + 500,000,000 / 1e9.
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - whole);
  return double(whole.count()) + double(nanos.count()) / 1e9;
}

bool wants_show_panel(const std::vector<std::string> &arguments) {
  for (const auto &a : arguments)
    if (a == "--show-panel") return true;
  return false;
}

} // namespace app
