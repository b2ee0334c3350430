#include "editor/ui/key_map.h"

#include <QList>

#include <cstring>

namespace editor::ui {

namespace {

KeyAction run(int command) { return {KeyAction::Kind::command, command}; }
constexpr KeyAction unhandled{};

// Command numbers the keys lead to.
namespace cmd {
constexpr int insert_image = 10, undo = 11, redo = 12, save = 13, copy = 14, zoom_out = 15, zoom_in = 16, fit = 17,
              rotate_left = 18, rotate_right = 19, apply_crop = 22, remove = 23, close = 25;
}

char lower_ascii(char32_t c) {
  if (c >= 'A' && c <= 'Z') return char(c - 'A' + 'a');
  return char(c);
}

KeyAction with_command(char c, bool shift, bool pinned) {
  switch (c) {
  case 'c': return run(cmd::copy);
  case 's': return run(cmd::save);
  case 'w': return run(cmd::close);
  default: break;
  }
  if (pinned) return unhandled;
  switch (c) {
  case '=':
  case '+': return run(cmd::zoom_in);
  case '-': return run(cmd::zoom_out);
  case '0': return run(cmd::fit);
  case 'l': return run(cmd::rotate_left);
  case 'r': return run(cmd::rotate_right);
  case 'z': return run(shift ? cmd::redo : cmd::undo);
  case 'i': return shift ? run(cmd::insert_image) : unhandled;
  default: return unhandled;
  }
}

} // namespace

char key_character(const KeyPress &press) {
  // With Ctrl held X11 reports a control character as the text; the key code then names the
  // character the key types without modifiers (Qt gives Latin keys their upper-case code).
  const bool control_text = press.text.size() == 1 && press.text.at(0).unicode() < 0x20;
  if (press.text.isEmpty() || control_text) {
    if (press.key >= 0x21 && press.key <= 0x7e) return lower_ascii(char32_t(press.key));
    return 0;
  }
  const QList<uint> code_points = press.text.toUcs4();
  if (code_points.size() != 1 || code_points.front() < 0x21 || code_points.front() > 0x7e) return 0;
  return lower_ascii(code_points.front());
}

KeyAction map_key(const KeyPress &press, const KeyContext &context) {
  const Qt::KeyboardModifiers held = press.modifiers;
  if (held & Qt::ControlModifier) {
    const char c = key_character(press);
    if (c == 0) return unhandled;
    return with_command(c, held & Qt::ShiftModifier, context.pinned);
  }

  if (press.key == Qt::Key_Escape) return context.pinned ? run(cmd::close) : KeyAction{KeyAction::Kind::clear};
  if (context.pinned) return unhandled;
  if (press.key == Qt::Key_Backspace || press.key == Qt::Key_Delete) return run(cmd::remove);
  if (press.key == Qt::Key_Return && context.crop_pending) return run(cmd::apply_crop);
  // A tool letter is a bare key (Shift aside): Alt and Super combinations belong to the desktop.
  if (held & (Qt::AltModifier | Qt::MetaModifier)) return unhandled;
  const char c = key_character(press);
  if (c == 0) return unhandled;
  const char *found = std::strchr(tool_letters, c);
  if (!found) return unhandled;
  return run(int(found - tool_letters));
}

} // namespace editor::ui
