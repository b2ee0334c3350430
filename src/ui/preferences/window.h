#pragma once
// The settings window: one fixed-size window with four pages (General, Editor, Scrolling,
// Shortcuts) that edits every user setting. It is built anew on every render and re-rendered by
// the interface's refresh only when something it shows from elsewhere changed. Main thread.

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ui::preferences {

// What the window asks of the program above it. Set once at start-up; an empty hook does nothing.
struct Hooks {
  // Hides the launch window and closes the panel, before a dialog comes up.
  std::function<void()> dismiss_panel;
  // A setting chosen in a pop-up changed: texts built elsewhere in the chosen language follow.
  std::function<void()> setting_chosen;
};
void set_hooks(Hooks hooks);
const Hooks &hooks();

// What the window shows that other parts of the program can change.
struct Stamp {
  struct Shortcut {
    bool registered = false;
    uint8_t choice = 0;
    friend bool operator==(const Shortcut &, const Shortcut &) = default;
  };
  std::optional<std::string> folder;
  std::array<Shortcut, 4> shortcuts; // Area, Window, Full screen, Scrolling
  bool ko = false;
};

struct SettingsWindow {
  Stamp stamp;
  QPointer<QWidget> window;
  uint8_t tab = 0; // 0 General, 1 Editor, 2 Scrolling, 3 Shortcuts
};

// Main-thread storage: empty until the first `show`, then the one settings window for good.
extern std::optional<SettingsWindow> WINDOW;

// Opens the settings window (creating it on first use), brings it up to date and to the front.
// Off the main thread it does nothing.
void show();

// True when the window is visible and what it shows from elsewhere (language, capture folder,
// shortcut states) changed since it was last rendered.
bool is_stale();

// Rebuilds the window's content for its page; nothing before the window was first shown.
void render();

// A fresh snapshot of what the stamp holds.
Stamp stamp();

// Whether two stamps show the same thing (folder paths compared component by component).
bool same(const Stamp &a, const Stamp &b);

// The page builders, each adding its title and rows to the window's canvas.
void general(QWidget *canvas);
void editor(QWidget *canvas);
void scrolling(QWidget *canvas);
void shortcuts(QWidget *canvas);

} // namespace ui::preferences
