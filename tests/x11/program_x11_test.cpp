// The program itself, started as a user would start it.
#include "support/program_under_test.h"
#include "support/test_support.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

using testing_support::read_text;

// Starts the real program over each of two unreadable settings files and checks that it sets the
// bytes aside, writes fresh defaults and runs until told to stop.
TEST(Program, StartsWithDefaultsOverADamagedSettingsFileAndStaysUp) {
  // The explicit length 11 keeps the zero byte and the one after it; without it the string would
  // end after 9 bytes.
  for (const std::string &damaged : {std::string(R"({"screenshotPostAction": "no)"), std::string("\x7f\x45garbage\x00\x01", 11)}) {
    testing_support::TempDir config;
    // The temporary stream closes at the semicolon, so the bytes are on file before the launch.
    std::ofstream(config / "defaults.json", std::ios::binary) << damaged;
    QProcess program;
    testing_support::start_program(program, config.path());
    ASSERT_TRUE(program.waitForStarted(5000));
    // The first launch records its introduction, which rewrites the file from defaults.
    ASSERT_TRUE(testing_support::pump_until([&] { return std::filesystem::exists(config / "defaults.json.damaged"); }, 10s));
    // False here means the 1.5 seconds ran out with the program still running.
    EXPECT_FALSE(program.waitForFinished(1500)) << "the program ended";
    const auto settings = nlohmann::json::parse(read_text(config / "defaults.json"), nullptr, false);
    ASSERT_TRUE(settings.is_object());
    EXPECT_EQ(settings.value("capture.didIntroduceMenu", false), true);
    EXPECT_FALSE(settings.contains("screenshotPostAction"));
    EXPECT_EQ(read_text(config / "defaults.json.damaged"), damaged) << "the damaged file is kept as it was";
    // Sends SIGTERM; dying of the signal unhandled would count as CrashExit below.
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(5000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  }
}
