#include "editor/ui/canvas.h"

#include <QKeyEvent>

namespace editor::ui {

// The canvas's key map: which command a key press runs. Keys it does not take go on to the
// widget's usual handling.
bool Canvas::keyboard(const QKeyEvent &) { return false; }

} // namespace editor::ui
