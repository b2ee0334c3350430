#pragma once
// Shared helpers of the test suites.

#include "raster/rgba_image.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace testing_support {

// An image of `width` x `height` whose every pixel `paint` fills (four RGBA bytes) from its place.
raster::RgbaImage painted(uint32_t width, uint32_t height,
                          const std::function<void(uint32_t x, uint32_t y, uint8_t *rgba)> &paint);

// A fresh folder under the system's temporary directory, removed with everything in it.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::filesystem::path &path() const { return path_; }
  std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

// The whole content of a file as text; empty when it cannot be read.
std::string read_text(const std::filesystem::path &path);

// Runs the Qt event loop until `done` holds or `timeout` passes; returns whether it held.
bool pump_until(const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs the Qt event loop for `duration`.
void pump_for(std::chrono::milliseconds duration);

// Where a test keeps a screenshot or another artefact for a person to look at:
// $TOVRANE_ARTEFACTS when set, else test-artefacts/ in the working directory (the build folder under
// ctest). The folder is made when missing.
std::filesystem::path artefact_path(const std::string &name);

// What a job run in a child process reported, and how the child ended.
struct ChildOutcome {
  std::string report;
  bool exited = false; // ended through exit, not a signal
  int signal = 0;      // the signal that ended it, otherwise 0
};

// Runs `job` in a forked child, so that limits it sets (file size, memory) stay there; the child
// sends back the text `job` returns.
ChildOutcome in_child(const std::function<std::string()> &job);

// Caps this process's address space at what is mapped now plus `headroom` bytes (for a child
// process that meets memory exhaustion on purpose). Large blocks are made to need fresh mappings,
// which the cap refuses.
void limit_address_space(size_t headroom);

} // namespace testing_support
