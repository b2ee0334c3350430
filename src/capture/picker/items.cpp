/*
 * Turns a screen inventory into the sorted list the gallery shows. make_items gives each window a
 * display through display_of, then its label and search text. search_key lowers the typed text the
 * same way as the search text, so matches can be a plain byte search.
 */
#include "capture/picker/items.h"

#include "prefs/prefs.h"

#include <QString>

#include <algorithm>
#include <optional>

namespace capture::picker {

namespace {

double overlap(const screen::Rect &a, const screen::Rect &b) {
  const double width = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const double height = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  // Both signs are tested because frames apart in both directions give two negative lengths, whose
  // product would be a positive area.
  return width > 0 && height > 0 ? width * height : 0;
}

std::string lower(const std::string &text) { return QString::fromStdString(text).toLower().toStdString(); }

} // namespace

std::string unnamed_display() { return prefs::text("Display", "디스플레이"); }

std::optional<size_t> display_of(const screen::Rect &frame, const std::vector<screen::Display> &displays) {
  std::optional<size_t> best;
  double best_area = 0;
  for (size_t i = 0; i < displays.size(); ++i) {
    const double area = overlap(frame, displays[i].frame);
    // `>=` lets the later display win a tie: areas 300, 500, 500 give index 2, and 0, 0 give index
    // 1.
    if (!best || area >= best_area) {
      best = i;
      best_area = area;
    }
  }
  return best;
}

std::vector<Item> make_items(const screen::Inventory &inventory, const std::vector<std::string> &display_names) {
  std::vector<Item> items;
  items.reserve(inventory.windows.size());
  for (const screen::Window &window : inventory.windows) {
    Item item;
    item.window = window;
    const auto display = display_of(window.frame, inventory.displays);
    item.display_name = display && *display < display_names.size() ? display_names[*display] : unnamed_display();
    item.label = window.title.empty() ? window.application_name : window.title;
    // One string with single spaces between the parts, so a key can run from the application's
    // name into the label.
    item.search_text = lower(item.display_name + " " + window.application_name + " " + item.label);
    items.push_back(std::move(item));
  }
  // std::string compares its bytes as unsigned values: the UTF-8 byte order, upper case first.
  std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
    // The display name must stay the first key: lay_out opens a new header whenever it changes
    // from one item to the next.
    if (a.display_name != b.display_name) return a.display_name < b.display_name;
    if (a.window.application_name != b.window.application_name)
      return a.window.application_name < b.window.application_name;
    return a.label < b.label;
  });
  return items;
}

std::string search_key(const QString &field_text) { return field_text.trimmed().toLower().toStdString(); }

bool matches(const Item &item, const std::string &key) {
  return key.empty() || item.search_text.find(key) != std::string::npos;
}

} // namespace capture::picker
