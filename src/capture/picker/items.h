#pragma once
// The picker's window list: one entry per capturable window, named after its display, sorted for
// the gallery, and the search rule that filters it. No display server or widget is needed here.

#include "capture/screen_records.h"

#include <optional>
#include <string>
#include <vector>

class QString;

namespace capture::picker {

struct Item {
  screen::Window window;
  std::string display_name;
  std::string label;       // the title, or the application's name when the title is empty
  std::string search_text; // "{display} {application} {label}", lower case
};

// "Display" in the user's language: the name of a display no screen describes.
std::string unnamed_display();

// One item per window, sorted by display name, application name and label (byte order of the
// UTF-8 texts); windows that agree on all three keep their front-to-back order. `display_names`
// holds one name per display of the inventory, in its order.
std::vector<Item> make_items(const screen::Inventory &inventory, const std::vector<std::string> &display_names);

// The index of the display a window belongs to: the one its frame overlaps most, the later one on
// a tie (so a window on no display belongs to the last). Nothing without displays.
std::optional<size_t> display_of(const screen::Rect &frame, const std::vector<screen::Display> &displays);

// What the search field's text is compared as: trimmed of white space, lower case.
std::string search_key(const QString &field_text);

// Empty keys match every item; others match where the item's search text contains them.
bool matches(const Item &item, const std::string &key);

} // namespace capture::picker
