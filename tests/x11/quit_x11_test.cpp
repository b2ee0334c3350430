// Quitting the program while the work a capture started is still running.
#include "support/program_under_test.h"
#include "support/test_support.h"
#include "support/x11_clients.h"

#include <QProcess>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {


std::vector<std::string> names_in(const std::filesystem::path &dir) {
  std::vector<std::string> out;
  for (const auto &e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

} // namespace

TEST(Quit, WhileRecognitionOfASavedCaptureRunsEndsCleanly) {
  testing_support::TempDir config, folder;
  auto settings = testing_support::settings_with_folder(folder.path());
  ASSERT_TRUE(settings);
  (*settings)["screenshotPostAction"] = "ocr";
  settings->erase("capture.didIntroduceMenu"); // recorded by the launch once its shortcuts are in place
  std::ofstream(config / "defaults.json") << settings->dump();

  // Text on screen gives recognition something to read for a while.
  testing_support::Xterm::Options o;
  o.geometry = "200x70+0+0";
  o.text = "";
  for (int line = 0; line < 60; ++line) o.text += "The quick brown fox jumps over the lazy dog 0123456789 " + std::to_string(line) + "\\n";
  testing_support::Xterm xterm(o);
  ASSERT_TRUE(xterm.wait_active());

  QProcess program;
  testing_support::start_program(program, config.path());
  ASSERT_TRUE(program.waitForStarted(5000));
  ASSERT_TRUE(testing_support::wait_until_launched(config.path()));
  ASSERT_TRUE(testing_support::full_shortcut_is_held()) << "the program's shortcuts are not in place";

  ASSERT_TRUE(testing_support::run_program({"xdotool", "key", "alt+shift+3"}));
  // The capture is saved and its recognition starts; quit at once.
  const auto saved = [&] {
    for (const auto &name : names_in(folder.path()))
      if (name.ends_with(".png") && !name.starts_with(".")) return true;
    return false;
  };
  ASSERT_TRUE(testing_support::pump_until(saved, 20s));
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  for (const auto &name : names_in(folder.path())) EXPECT_FALSE(name.starts_with(".tmp")) << name;
}
