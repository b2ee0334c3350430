#pragma once
// Which editor command a key press asks for. Ctrl stands for the command key and Alt for the
// option key; letters are read from the text the key produces, so a layout that types another
// script (Hangul, Cyrillic, ...) never chooses a tool. Pure: the session feeds it the key events the
// canvas and the window hand on.

#include <QString>
#include <Qt>

#include <cstdint>

namespace editor::ui {

// What the press produced: Qt's key code, the text it types, and the modifiers held.
struct KeyPress {
  int key = 0;
  QString text;
  Qt::KeyboardModifiers modifiers;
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

// The one lower-cased ASCII character a press stands for, or 0 when it stands for none (nothing,
// several characters, or a character outside ASCII).
char key_character(const KeyPress &press);

KeyAction map_key(const KeyPress &press, const KeyContext &context);

} // namespace editor::ui
