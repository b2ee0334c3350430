#pragma once
// A desktop of its own for one test, beside the shared test session: an Xvfb display, a D-Bus
// session bus, a window manager, and on demand the XFCE panel with its status tray (a
// StatusNotifierItem host that also takes XEmbed icons). Each process is started with its PID
// recorded and stopped by it with the desktop. The test process stays on the shared display and
// looks at this one through a connection of its own and through xdotool.

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>

#include <xcb/xcb.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace testing_support {

class PrivateDesktop {
public:
  struct Options {
    std::string window_manager = "openbox"; // or "xfwm4"
    std::string size = "1280x800";
  };
  explicit PrivateDesktop(const Options &options);
  PrivateDesktop() : PrivateDesktop(Options{}) {}
  ~PrivateDesktop();
  PrivateDesktop(const PrivateDesktop &) = delete;
  PrivateDesktop &operator=(const PrivateDesktop &) = delete;

  // Empty when everything started, else what did not.
  const std::string &problem() const { return problem_; }
  const std::string &display() const { return display_; }
  const std::filesystem::path &folder() const { return dir_.path(); }
  // What a program started on this desktop gets: its display, its bus, folders of its own.
  QProcessEnvironment environment() const;

  // A tray host: the XFCE panel at the top edge with its status tray alone (a StatusNotifierItem
  // host that takes XEmbed icons too), or trayer (XEmbed only). True once it is ready: the
  // StatusNotifierItem host registered, or the XEmbed tray selection owned, and its window shown
  // (the XFCE panel narrower than 20 pixels while its tray is empty, wider with an icon). With a
  // program already running whose icon has this WM_CLASS class, the tray is also ready once that
  // icon is in it: registered as an item or embedded (the panel is never empty then).
  enum class Tray { XfcePanel, Trayer };
  bool start_tray(Tray tray, const std::string &icon_class = {});
  void stop_tray();
  // The tray host's window on the screen; empty while there is none.
  QRect tray_frame();
  // Where an icon with this WM_CLASS class sits inside an XEmbed tray; empty when none is embedded.
  // `window`, when given, is told the icon's window.
  QRect embedded_icon(const std::string &wm_class, xcb_window_t *window = nullptr);

  // Runs a program on this desktop to its end (xdotool, dbus-send, ...): whether it exited with 0,
  // and what it printed.
  bool run(const QStringList &command, std::string *output = nullptr) const;

  // A top-level window on this display.
  struct Window {
    xcb_window_t id = 0;
    QRect frame;          // where its contents are on the screen
    bool viewable = false;
    bool override_redirect = false; // pop-ups and menus: not managed by the window manager
    std::string title;
    std::string wm_class; // the class part of WM_CLASS
  };
  // Every client window (managed windows are looked for inside their frames), top-most last.
  std::vector<Window> windows();
  std::optional<Window> viewable_window(const std::string &title, bool override_redirect);
  // A screenshot of part of the screen.
  QImage grab(const QRect &area);
  // The 32-bit items of a property of `window`; empty when it has none.
  std::vector<uint32_t> property(xcb_window_t window, const std::string &name);

private:
  bool start_window_manager(const std::string &name);
  xcb_atom_t atom(const std::string &name);
  std::string text_property(xcb_window_t window, xcb_atom_t property);
  void collect(xcb_window_t parent, int depth, std::vector<Window> &out);

  TempDir dir_;
  std::string display_;
  std::string bus_;
  std::string problem_;
  xcb_connection_t *x_ = nullptr;
  xcb_window_t root_ = 0;
  Tray tray_kind_ = Tray::XfcePanel;
  std::unique_ptr<QProcess> server_, bus_daemon_, window_manager_, tray_;
};

} // namespace testing_support
