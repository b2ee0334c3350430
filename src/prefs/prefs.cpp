/*
 * Carries settings from one launch to the next and answers questions about them from the defaults
 * store. `initialize` leaves the restored folder in SELECTED. The language tag is read afresh on
 * each `ko` call, since nothing is cached here.
 */
#include "prefs/prefs.h"

#include "platform/defaults.h"
#include "prefs/capture_folder.h"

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

// The clamp keeps zero out of the divisor and the result within 6 to 12: step 4 gives 9, step 5
// gives 7.2 and so 7, step 0 counts as 3 and gives 12.
int64_t migrated_strength(int64_t step) {
  const int64_t s = std::clamp<int64_t>(step, 3, 6);
  return int64_t(std::round(36.0 / double(s)));
}

void initialize() {
  auto &defaults = platform::Defaults::standard();
  if (!defaults.has(kStrength) && defaults.has(kOldStep))
    defaults.set_integer(kStrength, migrated_strength(defaults.integer(kOldStep)));
  // A folder that cannot be restored is not reported: the user is asked for one when it is needed.
  if (const auto data = defaults.data(kBookmark)) {
    auto resolved = CaptureFolder::resolve(*data);
    if (!resolved) return;
    // Bookmarks the folder now at that path, so the next launch compares against it. This has to
    // come before the move below empties `folder`.
    if (resolved->stale)
      if (auto fresh = bookmark(resolved->folder->path())) save(*fresh);
    SELECTED = std::move(resolved->folder);
  }
}

bool first_launch_without_folder() {
  auto &defaults = platform::Defaults::standard();
  if (defaults.boolean(kIntroduced)) return false;
  // Set before the bookmark test, so a launch that finds a bookmark uses up the introduction too.
  defaults.set_boolean(kIntroduced, true);
  return !defaults.has(kBookmark);
}

std::string language() {
  if (const auto list = platform::Defaults::standard().string_array("AppleLanguages"); list && !list->empty())
    return list->front();
  const QStringList system = QLocale::system().uiLanguages();
  if (system.isEmpty()) return {};
  return system.front().toStdString();
}

bool ko() {
  const std::string tag = language();
  return tag.size() >= 2 && tag[0] == 'k' && tag[1] == 'o';
}

std::string string(const std::string &key, const std::string &fallback) {
  return platform::Defaults::standard().string(key).value_or(fallback);
}

void save(const std::vector<uint8_t> &bookmark) { platform::Defaults::standard().set_data(kBookmark, bookmark); }

} // namespace prefs
