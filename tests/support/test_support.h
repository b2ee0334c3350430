#pragma once
// Shared helpers of the test suites.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace testing_support {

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

// Runs the Qt event loop until `done` holds or `timeout` passes; returns whether it held.
bool pump_until(const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs the Qt event loop for `duration`.
void pump_for(std::chrono::milliseconds duration);

} // namespace testing_support
