// Quitting the running program (SIGTERM, as a session's end or a shutdown sends it) while a
// scrolling capture is on screen: the capture is cancelled, nothing is saved, and the program ends,
// whether the run has started or not and whether its panel lies beside the area or over it.
#include "prefs/capture_folder.h"
#include "support/program_under_test.h"
#include "support/test_support.h"
#include "support/x11_clients.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using testing_support::pump_until;
using testing_support::xdotool;

namespace {

std::string output_of(const QString &program, const QStringList &arguments) {
  QProcess p;
  p.start(program, arguments);
  p.waitForFinished(5000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toStdString();
}

// The first visible window whose title matches `pattern`, and where it is on screen (its client
// area, without the window manager's frame).
std::optional<QRect> visible_window(const std::string &pattern) {
  std::istringstream ids(output_of("xdotool", {"search", "--onlyvisible", "--name", QString::fromStdString(pattern)}));
  std::string id;
  if (!(ids >> id)) return std::nullopt;
  const QString info = QString::fromStdString(output_of("xwininfo", {"-id", QString::fromStdString(id)}));
  const auto number = [&](const char *label) {
    const auto m = QRegularExpression(QString(label) + R"(:\s+(-?\d+))").match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
  };
  const QRect r(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
  if (r.width() <= 0) return std::nullopt;
  return r;
}

QImage screen_part(const QRect &r) {
  return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

std::vector<std::string> names_in(const std::filesystem::path &dir) {
  std::vector<std::string> out;
  for (const auto &e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

bool moved_to(int x, int y) {
  return xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

struct Case {
  const char *name;
  QRect selection;  // dragged in the area selector
  bool start;       // Start selected before the signal
  bool panel_over;  // the panel has no room beside the selection
};

class ScrollQuit : public ::testing::TestWithParam<Case> {};

TEST_P(ScrollQuit, SigtermCancelsTheCaptureAndEndsTheProgram) {
  const Case &c = GetParam();
  testing_support::TempDir config, folder;
  const auto bookmark = prefs::bookmark(folder.path().string());
  ASSERT_TRUE(bookmark.ok()) << bookmark.error();
  const QByteArray bytes(reinterpret_cast<const char *>(bookmark->data()), qsizetype(bookmark->size()));
  std::ofstream(config / "defaults.json") << nlohmann::json{
      {"AppleLanguages", {"en"}},
      {"screenshotPostAction", "none"},
      {"scrollCaptureInterval", 0.3},
      {"capture.outputFolderBookmark", {{"$data", bytes.toBase64().toStdString()}}},
  }.dump();

  // Something under the area that frames can show.
  testing_support::Xterm::Options o;
  o.geometry = "120x40+60+60";
  o.text = "";
  for (int line = 1; line <= 38; ++line) o.text += "line " + std::to_string(line) + " of the page under the area\\n";
  testing_support::Xterm xterm(o);
  ASSERT_TRUE(xterm.wait_active());

  QProcess program;
  testing_support::start_program(program, config.path());
  ASSERT_TRUE(program.waitForStarted(5000));
  // The launch records its introduction once its shortcuts are registered.
  ASSERT_TRUE(pump_until(
      [&] {
        const auto settings = nlohmann::json::parse(testing_support::read_text(config / "defaults.json"), nullptr, false);
        return settings.is_object() && settings.value("capture.didIntroduceMenu", false);
      },
      20s));

  ASSERT_TRUE(xdotool({"key", "alt+shift+5"}));
  ASSERT_TRUE(pump_until([] {
    const auto selector = visible_window("^Tovrane Capture$");
    return selector && selector->width() == 1920;
  }, 10s)) << "no area selector";
  const QRect s = c.selection;
  ASSERT_TRUE(moved_to(s.left(), s.top()));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  ASSERT_TRUE(moved_to(s.center().x(), s.center().y()));
  ASSERT_TRUE(moved_to(s.right(), s.bottom()));
  ASSERT_TRUE(xdotool({"mouseup", "1"}));

  std::optional<QRect> panel;
  ASSERT_TRUE(pump_until([&] { return (panel = visible_window("^Scrolling Capture$")).has_value(); }, 10s))
      << "no panel";
  EXPECT_EQ(panel->intersects(s), c.panel_over) << c.name;
  if (c.start) {
    // Start lies at (230, 7) from the content's bottom-left corner, 105 x 32.
    const QRect start(panel->x() + 230, panel->bottom() + 1 - 7 - 32, 105, 32);
    const QImage before = screen_part(start);
    ASSERT_TRUE(moved_to(start.center().x(), start.center().y()));
    ASSERT_TRUE(xdotool({"click", "1"}));
    // Running: the button reads Done, or the panel went for a frame.
    ASSERT_TRUE(pump_until([&] { return screen_part(start) != before; }, 10s)) << "the run did not start";
  }

  program.terminate();
  EXPECT_TRUE(program.waitForFinished(20000)) << c.name << ": the program kept running";
  if (program.state() != QProcess::NotRunning) {
    program.kill();
    program.waitForFinished(5000);
    return;
  }
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.name;
  EXPECT_EQ(program.exitCode(), 0) << c.name;
  EXPECT_TRUE(names_in(folder.path()).empty()) << c.name << ": a cancelled capture left a file";
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ScrollQuit,
    ::testing::Values(Case{"panel beside the area, before Start", QRect(80, 80, 600, 500), false, false},
                      Case{"panel beside the area, running", QRect(80, 80, 600, 500), true, false},
                      Case{"panel over the area, running", QRect(0, 0, 1920, 1080), true, true},
                      Case{"panel beside the area, running, again", QRect(80, 80, 600, 500), true, false},
                      Case{"panel over the area, running, again", QRect(0, 0, 1920, 1080), true, true},
                      Case{"panel over the area, before Start", QRect(0, 0, 1920, 1080), false, true}),
    [](const auto &info) {
      std::string name;
      for (const char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

} // namespace
