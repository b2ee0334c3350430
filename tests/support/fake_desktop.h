#pragma once
// A desktop of the test's own for xdg-open: no browsers to fall back on, no system-wide
// applications, and exactly the applications a test installs. Also a scoped environment.

#include "support/test_support.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// Sets environment variables for one test and puts the old values back.
class Environment {
public:
  Environment() = default;
  Environment(const Environment &) = delete;
  Environment &operator=(const Environment &) = delete;
  ~Environment();
  void set(const char *name, const std::optional<std::string> &value);

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class Desktop {
public:
  Desktop();

  // An application for `mime_types` that records what it was asked to open, idles until `release`
  // (a pipe made here, when given) is opened for writing, as an application that stays open does,
  // and ends with `exit_code`.
  void install_handler(const std::vector<std::string> &mime_types, int exit_code,
                       const std::optional<std::filesystem::path> &release = {});
  // What the application was asked to open, one path a line.
  std::string opened() const;
  // No xdg-open at all.
  void hide_opener();

private:
  TempDir dir_;
  Environment env_;
};

} // namespace testing_support
