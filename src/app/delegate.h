#pragma once
// The application delegate: the launch sequence, reopen, termination, the update tick and the two
// application-menu actions.

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class QMainWindow;

namespace app {

// The delegate's calls into the rest of the program. Each is wired at start-up by `app::run`; a step
// whose module is absent is left empty and skipped.
struct DelegateHooks {
  std::function<void()> register_shortcuts;           // launch step 4
  std::function<void()> unregister_shortcuts;         // at termination
  std::function<void()> install_status_item;          // launch step 5
  std::function<void()> open_capture_window;          // the launch window
  std::function<void(bool interactive)> begin_update_check;
  std::function<void()> dismiss_panel;
  std::function<void()> show_preferences;
};

class AppDelegate : public QObject {
  Q_OBJECT
public:
  explicit AppDelegate(DelegateHooks hooks);

  // The launch sequence; `arguments` are the process arguments, program path included.
  void finished(const std::vector<std::string> &arguments);
  void terminating();
  // The program was opened again while running: opens the launch window unless a titled window of
  // this program is visible. Always answers true.
  bool reopen();
  void check_updates();
  void preferences();

  // Builds the main menu in the current language on every window that hosts it.
  void install_menu();
  // Gives `window` the main menu bar and keeps it current across rebuilds.
  void host_menu(QMainWindow *window);

  // The periodic update check; re-arms itself every hour.
  void update_tick();

private:
  DelegateHooks hooks_;
  std::vector<QPointer<QMainWindow>> menu_hosts_;
};

// Main-thread storage: the one delegate, filled once at start-up.
AppDelegate *delegate();
void set_delegate(AppDelegate *delegate);

// True when a check of the release manifest is due: no successful check recorded (0), a recorded
// time in the future or not a number, or one 86,400 seconds old or older.
bool update_check_due(double last_success, double now);

// Seconds since 1970 as a 64-bit float (0 when the clock reads earlier).
double now_seconds();

// True when an argument is exactly "--show-panel".
bool wants_show_panel(const std::vector<std::string> &arguments);

inline constexpr int kFirstUpdateTickMs = 5000;
inline constexpr int kUpdateTickMs = 3600 * 1000;
inline constexpr int kLaunchWindowDelayMs = 250;

} // namespace app
