#include "prefs/prefs.h"

#include "platform/defaults.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace prefs {
namespace {
constexpr const char *kStrength = "scrollCaptureStepStrength";
constexpr const char *kOldStep = "scrollCaptureAutoStep";
constexpr const char *kIntroduced = "capture.didIntroduceMenu";
constexpr const char *kBookmark = "capture.outputFolderBookmark";
} // namespace

int64_t migrated_strength(int64_t step) {
  const int64_t s = std::clamp<int64_t>(step, 3, 6);
  return int64_t(std::round(36.0 / double(s)));
}

void initialize() {
  auto &defaults = platform::Defaults::standard();
  if (!defaults.has(kStrength) && defaults.has(kOldStep))
    defaults.set_integer(kStrength, migrated_strength(defaults.integer(kOldStep)));
  // The capture folder is restored from its bookmark here once folder access exists.
}

bool first_launch_without_folder() {
  auto &defaults = platform::Defaults::standard();
  if (defaults.boolean(kIntroduced)) return false;
  defaults.set_boolean(kIntroduced, true);
  return !defaults.has(kBookmark);
}

std::string language_from(const std::optional<std::vector<std::string>> &apple_languages,
                          const std::vector<std::string> &system_languages) {
  if (apple_languages && !apple_languages->empty()) return apple_languages->front();
  return system_languages.empty() ? std::string() : system_languages.front();
}

std::string language() {
  const auto apple = platform::Defaults::standard().string_array("AppleLanguages");
  if (apple && !apple->empty()) return apple->front();
  std::vector<std::string> system;
  for (const QString &tag : QLocale::system().uiLanguages()) system.push_back(tag.toStdString());
  return language_from(apple, system);
}

bool is_korean(const std::string &tag) { return tag.size() >= 2 && tag[0] == 'k' && tag[1] == 'o'; }

bool ko() { return is_korean(language()); }

std::string string(const std::string &key, const std::string &fallback) {
  return platform::Defaults::standard().string(key).value_or(fallback);
}

void save(const std::vector<uint8_t> &bookmark) { platform::Defaults::standard().set_data(kBookmark, bookmark); }

} // namespace prefs
