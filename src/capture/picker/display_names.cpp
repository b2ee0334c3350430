/*
 * Finds a name for each display in the picker. The one-argument overload gathers screen names from
 * Qt and monitor models over X11, both keyed by display id, and passes the two maps to the other
 * overload, which applies the naming rule to them without asking Qt or the X server for screens.
 */
#include "capture/picker/display_names.h"

#include "capture/picker/items.h"
#include "platform/screens.h"
#include "platform/x11/connection.h"
#include "platform/x11/monitors.h"

#include <QGuiApplication>
#include <QScreen>

namespace capture::picker {

std::vector<std::string> display_names(const std::vector<screen::Display> &displays,
                                       const std::map<uint32_t, std::string> &screens,
                                       const std::map<uint32_t, std::string> &models) {
  // Counts a model only for displays that also have a screen, since the others are named without
  // it. Of two "A" monitors, one without a screen, the count is 1 and the other stays plain "A".
  std::map<std::string, int> models_shown;
  for (const screen::Display &display : displays)
    if (screens.contains(display.display_id))
      if (const auto model = models.find(display.display_id); model != models.end()) ++models_shown[model->second];
  std::vector<std::string> names;
  names.reserve(displays.size());
  for (const screen::Display &display : displays) {
    const auto screen = screens.find(display.display_id);
    if (screen == screens.end()) {
      names.push_back(unnamed_display());
      continue;
    }
    const auto model = models.find(display.display_id);
    if (model == models.end()) names.push_back(screen->second);
    else if (models_shown[model->second] > 1) names.push_back(model->second + " (" + screen->second + ")");
    else names.push_back(model->second);
  }
  return names;
}

std::vector<std::string> display_names(const std::vector<screen::Display> &displays) {
  std::map<uint32_t, std::string> screens;
  const auto all = QGuiApplication::screens();
  // Walks backwards so that when two screens share an id, the one earlier in Qt's list is written
  // last and wins.
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (const auto id = platform::display_id(*it)) screens[*id] = (*it)->name().toStdString();
  std::map<uint32_t, std::string> models;
  if (!screens.empty())
    if (const auto connection = platform::x11::Connection::open()) models = platform::x11::monitor_models(**connection);
  return display_names(displays, screens, models);
}

} // namespace capture::picker
