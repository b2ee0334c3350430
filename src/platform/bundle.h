#pragma once
// Bundle information: values fixed at build time (version, build number, manifest address), which a
// JSON file can override: $TOVRANE_BUNDLE_INFO when set, else "bundle-info.json" beside the program.

#include <optional>
#include <string>

namespace platform::bundle {

// The value under `key` (CFBundleShortVersionString, CFBundleVersion, TovraneUpdateManifestURL),
// or nothing when absent or not a string.
std::optional<std::string> info(const std::string &key);

} // namespace platform::bundle
