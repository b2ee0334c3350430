#pragma once
// Which editor command a key press asks for. Ctrl stands for the command key and Alt for the
// option key. A key that types an ASCII character stands for that character, so every Latin
// layout keeps its own letters (the A of a French keyboard is the Arrow). A key that types another
// script (Cyrillic, Greek, Hangul) stands for the Latin letter or digit at its place, so the tool
// letters and the shortcuts stay under the same fingers whatever the layout. Pure: the session
// feeds it the key events the canvas and the window hand on.

#include <QString>
#include <Qt>

#include <cstdint>

namespace editor::ui {

// What the press produced: Qt's key code, the text it types, the modifiers held, and the
// lower-case Latin letter or digit at the key's place (0 when it has none or was not looked up).
struct KeyPress {
  int key = 0;
  QString text;
  Qt::KeyboardModifiers modifiers;
  char latin = 0;
};

// The session state the mapping depends on.
struct KeyContext {
  bool pinned = false;
  bool crop_pending = false;
};

struct KeyAction {
  enum class Kind : uint8_t {
    unhandled, // let the key go on to the widget underneath
    command,   // run `command` (a `Command` number)
    clear,     // Escape in an editor: drop the drag, the pending crop and callout point and the selection
  };
  Kind kind = Kind::unhandled;
  int command = -1;
  friend bool operator==(const KeyAction &, const KeyAction &) = default;
};

// The one lower-cased ASCII character the press types, or 0 when it types none (nothing, several
// characters, or a character outside ASCII).
char typed_character(const KeyPress &press);

// The character a press stands for: the one it types, else the Latin one at its place; 0 for none.
char key_character(const KeyPress &press);

KeyAction map_key(const KeyPress &press, const KeyContext &context);

} // namespace editor::ui
