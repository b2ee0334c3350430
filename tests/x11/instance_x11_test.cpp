// The running program against a crowd of connections to its single-instance socket that never say
// anything: with few file descriptors to spare it keeps capturing and a later launch still reaches
// it.
#include "platform/single_instance.h"
#include "support/program_under_test.h"
#include "support/test_support.h"
#include "support/x11_clients.h"

#include <QByteArray>
#include <QProcess>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <fstream>
#include <sys/resource.h>

#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {


int saved_pictures(const std::filesystem::path &folder) {
  int count = 0;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    count += name.ends_with(".png") && !name.starts_with(".");
  }
  return count;
}

// Holds `count` connections to the socket at `path` open without a word; says "connected" once all
// were tried.
const char *const kSilentCrowd = R"(
import socket, sys, time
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
sys.stdin.read()
)";

} // namespace

TEST(SingleInstanceProgram, ACrowdOfSilentConnectionsNeitherEndsTheProgramNorKeepsALaunchOut) {
  testing_support::TempDir config, folder, runtime;
  auto settings = testing_support::settings_with_folder(folder.path());
  ASSERT_TRUE(settings);
  (*settings)["screenshotPostAction"] = "none";
  settings->erase("capture.didIntroduceMenu"); // recorded by the launch once its shortcuts are in place
  std::ofstream(config / "defaults.json") << settings->dump();

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TOVRANE_CONFIG_DIR", QString::fromStdString(config.path().string()));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path().string()));
  QProcess program;
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  // A quarter of a desktop session's usual 1,024 descriptors, and a crowd larger than that.
  program.setChildProcessModifier([] {
    const rlimit few{256, 256};
    ::setrlimit(RLIMIT_NOFILE, &few);
  });
  program.start(TOVRANE_PROGRAM_PATH);
  ASSERT_TRUE(program.waitForStarted(5000));
  ASSERT_TRUE(testing_support::wait_until_launched(config.path()));
  ASSERT_TRUE(testing_support::full_shortcut_is_held()) << "the program's shortcuts are not in place";
  // Where the program put its socket, in the runtime folder it was given.
  const QByteArray own_runtime = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path().string()));
  const auto socket_path = platform::instance_socket_path(qgetenv("DISPLAY").toStdString());
  if (own_runtime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
  else qputenv("XDG_RUNTIME_DIR", own_runtime);
  ASSERT_TRUE(socket_path.has_value());
  ASSERT_TRUE(testing_support::pump_until([&] { return std::filesystem::exists(*socket_path); }, 10s));

  QProcess crowd;
  crowd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  crowd.start("python3", {"-c", kSilentCrowd, QString::fromStdString(*socket_path), "600"});
  ASSERT_TRUE(crowd.waitForStarted(5000));
  ASSERT_TRUE(testing_support::pump_until([&] { return crowd.canReadLine(); }, 60s));

  // A capture needs descriptors of its own (a thread, its wake-up pipe, the file).
  ASSERT_TRUE(testing_support::run_program({"xdotool", "key", "alt+shift+3"}));
  ASSERT_TRUE(testing_support::pump_until([&] { return saved_pictures(folder.path()) == 1 || program.state() != QProcess::Running; }, 30s));
  EXPECT_EQ(program.state(), QProcess::Running) << "the program ended";
  EXPECT_EQ(saved_pictures(folder.path()), 1);

  // A second launch while the crowd still holds its connections: the running copy answers it.
  QProcess second;
  second.setProcessEnvironment(env);
  second.setProcessChannelMode(QProcess::ForwardedChannels);
  second.start(TOVRANE_PROGRAM_PATH);
  ASSERT_TRUE(second.waitForStarted(5000));
  EXPECT_TRUE(second.waitForFinished(20000)) << "the second launch started a copy of its own";
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(program.state(), QProcess::Running);

  crowd.closeWriteChannel();
  crowd.waitForFinished(5000);
  program.terminate();
  EXPECT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
}
