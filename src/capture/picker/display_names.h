#pragma once
// The names users know their displays by. Main thread.

#include "capture/screen_records.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace capture::picker {

// One name per display, in order: the model of the display's monitor as its maker names it (from
// its EDID) where it has one, else the name of the screen whose monitor has the display's id (the
// connector, "DP-1"), or "Display" in the user's language when no screen has it.
std::vector<std::string> display_names(const std::vector<screen::Display> &displays);

// The naming rule itself: `screens` are the screens' names by display id, `models` the monitors'
// model names by display id. Two displays of the same model are told apart by their screens'
// names, "DELL U2720Q (DP-1)".
std::vector<std::string> display_names(const std::vector<screen::Display> &displays,
                                       const std::map<uint32_t, std::string> &screens,
                                       const std::map<uint32_t, std::string> &models);

} // namespace capture::picker
