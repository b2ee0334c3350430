/*
 * Builds the table of bundle values once, from compiled-in entries overlaid with an optional JSON
 * file, and answers lookups from it.
 */
#include "platform/bundle.h"

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>
#include <unistd.h>

namespace platform::bundle {
namespace {

std::filesystem::path override_file() {
  // A variable that is set but empty counts as unset.
  if (const char *named = std::getenv("TOVRANE_BUNDLE_INFO"); named && *named) return named;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path() / "bundle-info.json";
}

nlohmann::json load() {
  nlohmann::json info = {
      {"CFBundleShortVersionString", TOVRANE_VERSION},
      {"CFBundleVersion", TOVRANE_BUILD_NUMBER},
  };
  const auto file = override_file();
  if (file.empty()) return info;
  std::ifstream in(file, std::ios::binary);
  if (!in) return info;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, malformed text gives a discarded value, which is not an object, so the
  // built-in values stand.
  const auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
  if (parsed.is_object()) {
    // A key set to null removes the built-in value.
    for (const auto &[key, value] : parsed.items()) {
      if (value.is_null()) info.erase(key);
      else info[key] = value;
    }
  }
  return info;
}

} // namespace

std::optional<std::string> info(const std::string &key) {
  // Loaded on the first call only, so later edits to the file are not seen until the program
  // restarts.
  static const nlohmann::json values = load();
  const auto it = values.find(key);
  if (it == values.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

} // namespace platform::bundle
