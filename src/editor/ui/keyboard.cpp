#include "editor/ui/session.h"

#include "editor/ui/key_map.h"

namespace editor::ui {

// The session's key map: which command a key press runs. Keys it does not take go on to the
// widget's usual handling.
bool Session::keyboard(const KeyPress &press) {
  const KeyAction action = map_key(press, {pinned_, crop_.has_value()});
  if (label_) {
    // While a label is typed its field has the keys; what the field leaves reaches here. Saving
    // and closing still answer, keeping the label first as every command does; the rest would
    // act on a document that does not hold the label yet.
    const bool keeps_label = action.kind == KeyAction::Kind::command &&
                             (action.command == tag(Command::Save) || action.command == tag(Command::Close));
    if (!keeps_label) return false;
  }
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
