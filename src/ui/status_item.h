#pragma once
// The tray icon and its panel: a left click toggles the panel under the icon, a right click or a
// Ctrl+click opens the command menu instead. The icon lives in whatever tray host the desktop has,
// an XEmbed tray or a StatusNotifierItem host; while there is none, the launch window stands in
// for it. Main thread.

#include <QWidget>

#include <optional>

class QSystemTrayIcon;

namespace ui {

// The panel's window: a frameless pop-up that closes when the user clicks elsewhere or presses
// Escape. Its one child is the current panel content.
class Popover : public QWidget {
  Q_OBJECT
public:
  Popover();
  QWidget *content() const { return content_; }
  // Replaces the content (the old one is deleted later, so that a control whose own action asked
  // for the rebuild can finish) and takes its size.
  void set_content(QWidget *content);
  bool is_shown() const { return isVisible(); }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QWidget *content_ = nullptr;
};

// The tray icon and the panel (which holds the panel's content view), in this order. The icon is
// made when a tray host first appears (the toolkit chooses between the two kinds of host once, when
// it makes an icon), so it is empty until then.
struct MenuBar {
  QSystemTrayIcon *item = nullptr;
  Popover *popover = nullptr;
};

// Main-thread storage: filled once by `install`, never cleared.
extern std::optional<MenuBar> MENU;

// Creates the panel and watches for tray hosts: the tray icon with its click action where one
// shows it, else the launch window at once. Nothing when already installed.
void install();

// Whether a tray host shows the icon now. While none does, the launch window has been opened in its
// place (at start, and whenever the host goes away); when one comes, the icon takes over.
bool icon_shown();

// The installed objects; nothing before `install` or off the main thread.
std::optional<MenuBar> handles();

// Opens the panel under the tray icon: hides the launch window, remembers the application in
// front, empties the thumbnail cache, rescans the recent list and builds the content.
void show_panel();

// What a click on the tray icon does; `context` for a right click, `control` when Ctrl is held.
void status_click(bool context, bool control);

// Replaces the panel's content with a fresh one, keeping keyboard focus.
void rebuild_panel(Popover *popover);

// Where the tray icon is on the screen; empty when the tray does not tell.
QRect icon_geometry();

// Where the panel goes for a panel of `size` under a tray icon at `icon` (empty when the tray gives
// none: then under `pointer`), kept inside `available`.
QRect panel_frame(QRect icon, QPoint pointer, QSize size, QRect available);

} // namespace ui
