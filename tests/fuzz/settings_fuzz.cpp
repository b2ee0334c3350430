// Fuzz target for the settings file: whatever a defaults.json holds, loading it must not crash,
// hang or trip a sanitizer; a refused file is left exactly as it was; an accepted one answers
// every typed read and survives being written back and read again.
#include "platform/defaults.h"
#include "support/fuzz_invariant.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

using testing_support::require;

namespace {

std::string read_all(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::filesystem::path &folder() {
  static const std::filesystem::path path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrane-settings-fuzz-XXXXXX").string();
    require(::mkdtemp(pattern.data()) != nullptr, "temporary folder");
    return std::filesystem::path(pattern);
  }();
  return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::filesystem::remove_all(folder());
  std::filesystem::create_directories(folder());
  const auto file = folder() / "defaults.json";
  const std::string text(reinterpret_cast<const char *>(data), size);
  std::ofstream(file, std::ios::binary) << text;

  std::vector<std::string> problems;
  platform::Defaults store(file);
  store.set_problem_listener([&](const std::string &p) { problems.push_back(p); });
  require(read_all(file) == text, "loading changes nothing on disk");
  if (!problems.empty()) {
    // Refused: nothing of it is visible.
    require(!store.has("a") && !store.has(""), "a refused file reads as empty");
    return 0;
  }
  // Accepted: every reader answers for every key, and what is written back reads back the same.
  for (const std::string key : {"a", "", "AppleLanguages", "scrollCaptureStepStrength", "capture.outputFolderBookmark"}) {
    (void)store.has(key);
    (void)store.integer(key);
    (void)store.boolean(key);
    (void)store.real(key);
    (void)store.string(key);
    (void)store.string_array(key);
    (void)store.data(key);
  }
  store.set_integer("fuzz", 1);
  require(problems.empty(), "an accepted file is written back");
  platform::Defaults again(file);
  std::vector<std::string> later;
  again.set_problem_listener([&](const std::string &p) { later.push_back(p); });
  require(later.empty(), "what was written reads back");
  require(again.integer("fuzz") == 1, "the written value");
  for (const std::string key : {"a", "AppleLanguages", "scrollCaptureStepStrength"}) {
    require(again.has(key) == store.has(key), "same keys after writing");
    require(again.string_array(key) == store.string_array(key), "same string arrays after writing");
    require(again.data(key) == store.data(key), "same data after writing");
  }
  return 0;
}
