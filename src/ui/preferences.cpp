#include "ui/preferences.h"

namespace ui::preferences {

// The settings window is not part of this build yet.
void show() {}
bool is_stale() { return false; }
void render() {}

} // namespace ui::preferences
