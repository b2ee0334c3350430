#pragma once
// The names users know their displays by. Main thread.

#include "capture/screen_records.h"

#include <string>
#include <vector>

namespace capture::picker {

// One name per display, in order: the name of the screen whose monitor has the display's id, or
// "Display" in the user's language when no screen has it.
std::vector<std::string> display_names(const std::vector<screen::Display> &displays);

} // namespace capture::picker
