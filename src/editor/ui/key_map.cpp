/*
 * Turns a key press and the session's state into an action, without side effects. A press is first
 * reduced to one lower-case character, from its text, its key code or the Latin key at its place.
 * Presses with Ctrl held go to the shortcut table alone; the rest pass through the special keys
 * and then the tool letters. The order of the checks decides what a pinned window still answers.
 */
#include "editor/ui/key_map.h"

#include "editor/ui/commands.h"
#include "editor/ui/tools.h"

#include <QList>

namespace editor::ui {

namespace {

KeyAction run(Command command) { return {KeyAction::Kind::command, tag(command)}; }
constexpr KeyAction unhandled{};

char lower_ascii(char32_t c) {
  if (c >= 'A' && c <= 'Z') return char(c - 'A' + 'a');
  return char(c);
}

KeyAction with_command(char c, bool shift, bool pinned) {
  switch (c) {
  case 'c': return run(Command::Copy);
  case 's': return run(Command::Save);
  case 'w': return run(Command::Close);
  default: break;
  }
  // A pinned image answers only the three shortcuts above; those below change the zoom or the
  // document.
  if (pinned) return unhandled;
  switch (c) {
  case '=':
  case '+': return run(Command::ZoomIn);
  case '-': return run(Command::ZoomOut);
  case '0': return run(Command::Fit);
  case 'l': return run(Command::RotateLeft);
  case 'r': return run(Command::RotateRight);
  // The character arrives lower-cased, so Shift has to be passed separately to tell redo from
  // undo.
  case 'z': return run(shift ? Command::Redo : Command::Undo);
  case 'i': return shift ? run(Command::InsertImage) : unhandled;
  default: return unhandled;
  }
}

} // namespace

char typed_character(const KeyPress &press) {
  // With Ctrl held X11 reports a control character as the text; the key code then names the
  // character the key types without modifiers (Qt gives Latin keys their upper-case code).
  const bool control_text = press.text.size() == 1 && press.text.at(0).unicode() < 0x20;
  if (press.text.isEmpty() || control_text) {
    // Ctrl+C may arrive as text U+0003 with key 0x43, which becomes 'c'. Keys such as Escape have
    // codes above this range and give 0.
    if (press.key >= 0x21 && press.key <= 0x7e) return lower_ascii(char32_t(press.key));
    return 0;
  }
  const QList<uint> code_points = press.text.toUcs4();
  if (code_points.size() != 1 || code_points.front() < 0x21 || code_points.front() > 0x7e) return 0;
  return lower_ascii(code_points.front());
}

char key_character(const KeyPress &press) {
  if (const char typed = typed_character(press)) return typed;
  return press.latin;
}

KeyAction map_key(const KeyPress &press, const KeyContext &context) {
  const Qt::KeyboardModifiers held = press.modifiers;
  if (held & Qt::ControlModifier) {
    const char c = key_character(press);
    if (c == 0) return unhandled;
    return with_command(c, held & Qt::ShiftModifier, context.pinned);
  }

  // Tested before the pinned check, since Escape is the one bare key a pinned window takes.
  if (press.key == Qt::Key_Escape) return context.pinned ? run(Command::Close) : KeyAction{KeyAction::Kind::clear};
  if (context.pinned) return unhandled;
  if (press.key == Qt::Key_Backspace || press.key == Qt::Key_Delete) return run(Command::Delete);
  if (press.key == Qt::Key_Return && context.crop_pending) return run(Command::ApplyCrop);
  // A tool letter is a bare key (Shift aside): Alt and Super combinations belong to the desktop.
  if (held & (Qt::AltModifier | Qt::MetaModifier)) return unhandled;
  const char c = key_character(press);
  if (c == 0) return unhandled;
  // The row index doubles as the command number, so the order of TOOLS must match the numbering of
  // the tool commands.
  for (size_t row = 0; row < TOOLS.size(); ++row)
    if (TOOLS[row].letter == c) return {KeyAction::Kind::command, int(row)};
  return unhandled;
}

} // namespace editor::ui
