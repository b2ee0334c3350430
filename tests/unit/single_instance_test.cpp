#include "platform/single_instance.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QLocalServer>
#include <QProcess>

#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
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

namespace {

// Opens `count` connections to the socket at `path` that never say anything, prints "connected"
// once all were tried, then "dropped" once the other end has closed every one that was made.
const char *const kSilentCrowd = R"(
import socket, sys
path, count = sys.argv[1], int(sys.argv[2])
held = []
for _ in range(count):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(20)
    try:
        s.connect(path)
        held.append(s)
    except OSError:
        s.close()
print("connected", flush=True)
for s in held:
    try:
        while s.recv(64):
            pass
    except OSError:
        pass
    s.close()
print("dropped", flush=True)
)";

// Lowers this process's limit of open files to what is open now plus `room`, until dropped.
class FileLimit {
public:
  explicit FileLimit(rlim_t room) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlim_t open = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) ++open;
    const rlimit lowered{open + room, saved_.rlim_max};
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
  rlimit saved_{};
};

// Whether `count` more files can be opened now.
bool can_open_files(int count) {
  std::vector<int> opened;
  for (int i = 0; i < count; ++i) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    opened.push_back(fd);
  }
  const bool all = int(opened.size()) == count;
  for (const int fd : opened) ::close(fd);
  return all;
}

} // namespace

TEST(SingleInstance, ConnectionsThatSayNothingNeitherUseUpFilesNorKeepALaunchOut) {
  testing_support::TempDir runtime;
  Environment environment(":7", runtime.path().string());
  const std::string path = *platform::instance_socket_path(":7");
  int reopened = 0;
  platform::SingleInstance first([&] { ++reopened; });
  ASSERT_FALSE(first.problem().has_value()) << *first.problem();

  QProcess crowd;
  crowd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  crowd.start("python3", {"-c", kSilentCrowd, QString::fromStdString(path), "400"});
  ASSERT_TRUE(crowd.waitForStarted(5000));
  {
    // Far fewer descriptors than the crowd has connections, as a desktop session's 1,024 are
    // fewer than what one client of this user's can open.
    FileLimit limit(64);
    ASSERT_TRUE(testing_support::pump_until([&] { return crowd.canReadLine(); }, std::chrono::seconds(60)));
    EXPECT_EQ(crowd.readLine().trimmed(), "connected");
    // While the crowd still holds what it has: this copy can still open files, and a launch
    // still gets through.
    EXPECT_TRUE(can_open_files(32));
    std::optional<bool> answered;
    std::thread second([&] { answered = platform::SingleInstance([] {}).another_copy_answered(); });
    EXPECT_TRUE(testing_support::pump_until([&] { return reopened == 1; }, std::chrono::seconds(10)));
    second.join();
    EXPECT_EQ(answered, true);
  }
  // Every silent connection is closed in the end, without the crowd going away first.
  ASSERT_TRUE(testing_support::pump_until([&] { return crowd.canReadLine(); }, std::chrono::seconds(30)));
  EXPECT_EQ(crowd.readLine().trimmed(), "dropped");
  crowd.waitForFinished(5000);
}
