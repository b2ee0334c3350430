// The running program's scrolling capture seen from outside, started with its shortcut and the
// area selector: where its panel goes when the selection fills a display, and quitting the program
// (SIGTERM, as a session's end or a shutdown sends it) while a capture is on screen: the capture is
// cancelled, nothing is saved, and the program ends, whether the run has started or not and
// whether its panel lies beside the area or over it.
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

// The program with its own settings and capture folder, stopped with the test if it still runs.
class Program {
public:
  Program() {
    const auto bookmark = prefs::bookmark(folder_.path().string());
    if (!bookmark.ok()) return;
    const QByteArray bytes(reinterpret_cast<const char *>(bookmark->data()), qsizetype(bookmark->size()));
    std::ofstream(config_ / "defaults.json") << nlohmann::json{
        {"AppleLanguages", {"en"}},
        {"screenshotPostAction", "none"},
        {"scrollCaptureInterval", 0.3},
        {"capture.outputFolderBookmark", {{"$data", bytes.toBase64().toStdString()}}},
    }.dump();
    testing_support::start_program(process_, config_.path());
  }
  ~Program() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
  }
  QProcess &process() { return process_; }
  const std::filesystem::path &folder() const { return folder_.path(); }

  // The launch records its introduction once its shortcuts are registered.
  bool ready() {
    return process_.waitForStarted(5000) && pump_until(
                                                [&] {
                                                  const auto settings = nlohmann::json::parse(
                                                      testing_support::read_text(config_ / "defaults.json"), nullptr, false);
                                                  return settings.is_object() && settings.value("capture.didIntroduceMenu", false);
                                                },
                                                20s);
  }

  // Starts a scrolling capture of `selection` (global pixels) through the shortcut and the area
  // selector; the panel's client area, or nothing when it did not come.
  std::optional<QRect> select(const QRect &selection, int screen_width = 1920) {
    if (!xdotool({"key", "alt+shift+5"})) return std::nullopt;
    if (!pump_until([&] {
          const auto selector = visible_window("^Tovrane Capture$");
          return selector && selector->width() == screen_width;
        }, 10s))
      return std::nullopt;
    if (!moved_to(selection.left(), selection.top()) || !xdotool({"mousedown", "1"}) ||
        !moved_to(selection.center().x(), selection.center().y()) || !moved_to(selection.right(), selection.bottom()) ||
        !xdotool({"mouseup", "1"}))
      return std::nullopt;
    std::optional<QRect> panel;
    pump_until([&] { return (panel = visible_window("^Scrolling Capture$")).has_value(); }, 10s);
    return panel;
  }

private:
  testing_support::TempDir config_, folder_;
  QProcess process_;
};

// Something under the area that frames can show.
testing_support::Xterm::Options page_under_the_area() {
  testing_support::Xterm::Options o;
  o.geometry = "120x40+60+60";
  o.text = "";
  for (int line = 1; line <= 38; ++line) o.text += "line " + std::to_string(line) + " of the page under the area\\n";
  return o;
}

// A selection that fills one of two displays leaves the panel room on the other, beside it.
TEST(ScrollProgram, PanelGoesToTheOtherDisplayWhenTheSelectionFillsOne) {
  testing_support::TwoMonitors monitors;
  ASSERT_TRUE(monitors.ok);
  testing_support::Xterm xterm(page_under_the_area());
  ASSERT_TRUE(xterm.wait_active());
  Program program;
  ASSERT_TRUE(program.ready());

  const QRect left(0, 0, 960, 1080);
  const std::optional<QRect> panel = program.select(left, 960);
  ASSERT_TRUE(panel) << "no panel";
  EXPECT_GE(panel->left(), 960) << "the panel is not on the right display";
  EXPECT_FALSE(panel->intersects(left));
  testing_support::pump_for(200ms); // the window manager's frame drawn, for the picture only
  // Both displays: the whole root window.
  QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1920, 1080).save(
      QString::fromStdString(testing_support::artefact_path("scroll-panel-other-display.png").string()));

  // Cancel closes it.
  const QRect cancel(panel->x() + 123, panel->bottom() + 1 - 7 - 32, 100, 32);
  ASSERT_TRUE(moved_to(cancel.center().x(), cancel.center().y()));
  ASSERT_TRUE(xdotool({"click", "1"}));
  EXPECT_TRUE(pump_until([] { return !visible_window("^Scrolling Capture$"); }, 10s));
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
  testing_support::Xterm xterm(page_under_the_area());
  ASSERT_TRUE(xterm.wait_active());
  Program program;
  ASSERT_TRUE(program.ready());

  const std::optional<QRect> panel = program.select(c.selection);
  ASSERT_TRUE(panel) << "no panel";
  EXPECT_EQ(panel->intersects(c.selection), c.panel_over) << c.name;
  if (c.start) {
    // Start lies at (230, 7) from the content's bottom-left corner, 105 x 32.
    const QRect start(panel->x() + 230, panel->bottom() + 1 - 7 - 32, 105, 32);
    const QImage before = screen_part(start);
    ASSERT_TRUE(moved_to(start.center().x(), start.center().y()));
    ASSERT_TRUE(xdotool({"click", "1"}));
    // Running: the button reads Done, or the panel went for a frame.
    ASSERT_TRUE(pump_until([&] { return screen_part(start) != before; }, 10s)) << "the run did not start";
  }

  QProcess &process = program.process();
  process.terminate();
  EXPECT_TRUE(process.waitForFinished(20000)) << c.name << ": the program kept running";
  if (process.state() != QProcess::NotRunning) return;
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << c.name;
  EXPECT_EQ(process.exitCode(), 0) << c.name;
  EXPECT_TRUE(names_in(program.folder()).empty()) << c.name << ": a cancelled capture left a file";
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
