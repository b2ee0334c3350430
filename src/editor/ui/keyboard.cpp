#include "editor/ui/canvas.h"

#include "editor/ui/key_map.h"

#include <QKeyEvent>

namespace editor::ui {

// The canvas's key map: which command a key press runs. Keys it does not take go on to the
// widget's usual handling. While a label is typed its field has the keys; what the field leaves
// reaches the canvas too, and is not taken here.
bool Canvas::keyboard(const QKeyEvent &event) {
  if (label_state) return false;
  const KeyAction action = map_key({event.key(), event.text(), event.modifiers()}, {session.pinned, session.crop.has_value()});
  switch (action.kind) {
  case KeyAction::Kind::unhandled: return false;
  case KeyAction::Kind::clear:
    session.drag.reset();
    session.crop.reset();
    session.callout.reset();
    session.document.selection.reset();
    sync_buttons();
    return true;
  case KeyAction::Kind::command: command(action.command); return true;
  }
  return false;
}

} // namespace editor::ui
