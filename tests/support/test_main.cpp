// Entry of every test binary: a QApplication on the platform the suite asks for, a private
// settings folder and runtime folder, then GoogleTest, and the jobs the tests started finished
// before the program ends.

#include "base/threads.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

#ifndef TOVRANE_TEST_PLATFORM
#define TOVRANE_TEST_PLATFORM "offscreen"
#endif

namespace {
std::string make_private_dir(const char *stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) std::abort();
  ::chmod(pattern.c_str(), 0700);
  return pattern;
}
} // namespace

int main(int argc, char **argv) {
  ::setenv("QT_QPA_PLATFORM", TOVRANE_TEST_PLATFORM, /*overwrite=*/0);
  if (!std::getenv("XDG_RUNTIME_DIR")) ::setenv("XDG_RUNTIME_DIR", make_private_dir("tovrane-runtime").c_str(), 1);
  // Never touch the user's own settings. A copy started to run one death test keeps its parent's
  // private folder instead of leaving one more behind.
  const bool death_test_copy = std::any_of(argv, argv + argc, [](const char *a) {
    return std::string_view(a).starts_with("--gtest_internal_run_death_test");
  });
  if (!death_test_copy) ::setenv("TOVRANE_CONFIG_DIR", make_private_dir("tovrane-config").c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  // Listing tests must work without a display.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  const int status = RUN_ALL_TESTS();
  // As the program does at quit: a job a test left running (a picture being scaled for a window
  // it closed) would otherwise meet the process tearing itself down.
  if (!base::finish_jobs(std::chrono::seconds(5))) base::abandon_jobs(status);
  return status;
}
