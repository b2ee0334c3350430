#include "capture/picker/display_names.h"

#include "capture/picker/items.h"
#include "platform/screens.h"

#include <QGuiApplication>
#include <QScreen>

#include <map>

namespace capture::picker {

std::vector<std::string> display_names(const std::vector<screen::Display> &displays) {
  std::map<uint32_t, std::string> by_id;
  const auto screens = QGuiApplication::screens();
  for (auto it = screens.rbegin(); it != screens.rend(); ++it)
    if (const auto id = platform::display_id(*it)) by_id[*id] = (*it)->name().toStdString();
  std::vector<std::string> names;
  names.reserve(displays.size());
  for (const screen::Display &display : displays) {
    const auto found = by_id.find(display.display_id);
    names.push_back(found != by_id.end() ? found->second : unnamed_display());
  }
  return names;
}

} // namespace capture::picker
