#include "platform/single_instance.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QLocalServer>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Points DISPLAY and XDG_RUNTIME_DIR elsewhere for one test and puts them back.
class Environment {
public:
  Environment(const std::string &display, const std::string &runtime) {
    for (const char *name : {"DISPLAY", "XDG_RUNTIME_DIR"}) {
      const char *value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  ~Environment() {
    for (const auto &[name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace

TEST(SingleInstance, OneNamePerDisplayHoweverItIsWritten) {
  for (const char *same : {":1", ":1.0", ":1.1", "unix:1", "unix:1.0"})
    EXPECT_EQ(platform::display_key(same), platform::display_key(":1")) << same;
  for (const char *other : {":2", ":10", "otherhost:1", ""})
    EXPECT_NE(platform::display_key(other), platform::display_key(":1")) << other;
}

TEST(SingleInstance, TheSocketLivesInThePrivateRuntimeFolder) {
  testing_support::TempDir runtime;
  Environment environment(":7", runtime.path().string());
  const auto path = platform::instance_socket_path(":7.0");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(std::filesystem::path(*path).parent_path(), runtime.path());
}

TEST(SingleInstance, ASecondLaunchOnTheSameDisplayReopensTheFirst) {
  testing_support::TempDir runtime;
  Environment environment(":7", runtime.path().string());
  int reopened = 0;
  platform::SingleInstance first([&] { ++reopened; });
  ASSERT_FALSE(first.another_copy_answered());
  EXPECT_FALSE(first.problem().has_value()) << *first.problem();

  ::setenv("DISPLAY", ":7.0", 1); // the same display, written with its screen
  std::optional<bool> answered;
  // The first copy answers from the event loop, so the second launch runs beside it.
  std::thread second([&] { answered = platform::SingleInstance([] {}).another_copy_answered(); });
  ASSERT_TRUE(testing_support::pump_until([&] { return reopened == 1; }, std::chrono::seconds(5)));
  second.join();
  EXPECT_EQ(answered, true);
}

TEST(SingleInstance, OnlyACopyThatAnswersEndsTheLaunch) {
  testing_support::TempDir runtime;
  Environment environment(":7", runtime.path().string());
  // Something that is not a running copy sits at the socket's name.
  std::ofstream(*platform::instance_socket_path(":7")) << "planted";
  platform::SingleInstance planted([] {});
  EXPECT_FALSE(planted.another_copy_answered());

  // A runtime folder that cannot hold a socket: this copy runs anyway and says why.
  std::ofstream(runtime / "file") << "";
  ::setenv("XDG_RUNTIME_DIR", (runtime / "file").c_str(), 1);
  platform::SingleInstance unreachable([] {});
  EXPECT_FALSE(unreachable.another_copy_answered());
  EXPECT_TRUE(unreachable.problem().has_value());
}
