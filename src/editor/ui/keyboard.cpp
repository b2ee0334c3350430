#include "editor/ui/session.h"

#include "editor/ui/key_map.h"

namespace editor::ui {

// The session's key map: which command a key press runs. Keys it does not take go on to the
// widget's usual handling. While a label is typed its field has the keys; what the field leaves
// reaches the canvas too, and is not taken here.
bool Session::keyboard(const KeyPress &press) {
  if (label_) return false;
  const KeyAction action = map_key(press, {pinned_, crop_.has_value()});
  switch (action.kind) {
  case KeyAction::Kind::unhandled: return false;
  case KeyAction::Kind::clear:
    drag_.reset();
    crop_.reset();
    callout_.reset();
    document_.selection.reset();
    emit changed(Change::marks);
    return true;
  case KeyAction::Kind::command: command(action.command); return true;
  }
  return false;
}

} // namespace editor::ui
