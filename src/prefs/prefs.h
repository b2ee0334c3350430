#pragma once
// The settings store's start-up work, the first-launch test, the choice-setting reader and the
// interface language test.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

namespace prefs {

// Once at launch, on the main thread: migrates the old scroll-step setting, then restores the
// capture folder from its bookmark.
void initialize();

// True at most once in the life of the settings: the introduction was not given yet and there is
// no capture-folder bookmark. Records that the introduction was given.
bool first_launch_without_folder();

// True when the interface speaks Korean. Any thread.
bool ko();

// The language tag that decides `ko`: the first `AppleLanguages` entry, else the system's first
// preferred language; empty when there is none.
std::string language();

// The language rule itself: the first entry of `apple_languages` when there is one, else the first
// of `system_languages`.
std::string language_from(const std::optional<std::vector<std::string>> &apple_languages,
                          const std::vector<std::string> &system_languages);

// Korean exactly when the tag's first two bytes are "ko".
bool is_korean(const std::string &tag);

// The string stored under `key`, or `fallback` when there is no string value.
std::string string(const std::string &key, const std::string &fallback);

// Chooses the Korean or the English version of a text.
inline std::string text(std::string_view english, std::string_view korean) {
  return std::string(ko() ? korean : english);
}

// Stores the capture-folder bookmark.
void save(const std::vector<uint8_t> &bookmark);

// The scroll-strength migration rule for an old step value: 36 / clamp(step, 3, 6), rounded.
int64_t migrated_strength(int64_t step);

} // namespace prefs
