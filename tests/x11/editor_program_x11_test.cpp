// The capture shortcut of the running program ends in its editor or pinned window, as a user meets
// them: the program started as a user starts it, keys pressed with xdotool, windows found on the
// X server.
#include "support/program_under_test.h"
#include "support/test_support.h"
#include "support/x11_clients.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using testing_support::pump_until;

namespace {

std::string output_of(const QString &program, const QStringList &arguments) {
  QProcess p;
  p.start(program, arguments);
  p.waitForFinished(5000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toStdString();
}

// The visible windows whose title matches `pattern`.
std::vector<std::string> windows_named(const std::string &pattern) {
  const std::string out = output_of("xdotool", {"search", "--onlyvisible", "--name", QString::fromStdString(pattern)});
  std::vector<std::string> ids;
  std::istringstream lines(out);
  for (std::string id; lines >> id;) ids.push_back(id);
  return ids;
}

// The program with its own settings, stopped with the test.
class RunningProgram {
public:
  explicit RunningProgram(const nlohmann::json &settings) {
    std::ofstream(config_ / "defaults.json") << settings.dump();
    testing_support::start_program(process_, config_.path());
  }
  ~RunningProgram() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
  }
  bool ready() { return testing_support::wait_until_launched(config_.path(), 20s); }

private:
  testing_support::TempDir config_;
  QProcess process_;
};

} // namespace

TEST(EditorFromShortcut, OpensTheCaptureTitledWithItsNameAndCopiesIt) {
  QGuiApplication::clipboard()->setText("before the capture");
  RunningProgram program(nlohmann::json{{"AppleLanguages", {"en"}}});
  ASSERT_TRUE(program.ready());
  ASSERT_TRUE(testing_support::run_program({"xdotool", "key", "alt+shift+3"}));

  std::vector<std::string> editors;
  ASSERT_TRUE(pump_until([&] { return !(editors = windows_named(R"(^Tovrane Shot .*\.png$)")).empty(); }, 15s));
  EXPECT_EQ(editors.size(), 1u);
  const std::string title = output_of("xdotool", {"getwindowname", QString::fromStdString(editors.front())});
  // The capture's file name alone, as the window manager shows it.
  EXPECT_TRUE(QRegularExpression(R"(^Tovrane Shot \d{4}-\d\d-\d\d [\d.]+\.png$)")
                  .match(QString::fromStdString(title))
                  .hasMatch())
      << title;

  // The capture reaches the clipboard as a PNG of the whole display.
  ASSERT_TRUE(pump_until(
      [] {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasFormat("image/png");
      },
      10s));
  const QImage copied = QImage::fromData(QGuiApplication::clipboard()->mimeData()->data("image/png"), "PNG");
  EXPECT_EQ(copied.size(), QSize(1920, 1080));
}

TEST(EditorFromShortcut, PinShowsTheSavedFileInAFramelessWindowAboveTheOthers) {
  testing_support::TempDir folder;
  auto settings = testing_support::settings_with_folder(folder.path());
  ASSERT_TRUE(settings);
  (*settings)["screenshotPostAction"] = "pin";
  settings->erase("capture.didIntroduceMenu"); // recorded by the launch once its shortcuts are in place
  RunningProgram program(*settings);
  ASSERT_TRUE(program.ready());
  ASSERT_TRUE(testing_support::run_program({"xdotool", "key", "alt+shift+3"}));

  std::vector<std::filesystem::path> saved;
  ASSERT_TRUE(pump_until(
      [&] {
        saved.clear();
        for (const auto &e : std::filesystem::directory_iterator(folder.path()))
          if (e.path().extension() == ".png" && e.path().filename().string()[0] != '.') saved.push_back(e.path());
        return !saved.empty();
      },
      15s));
  const std::string name = saved.front().filename().string();
  std::vector<std::string> pinned;
  ASSERT_TRUE(pump_until([&] { return !(pinned = windows_named("^" + QRegularExpression::escape(QString::fromStdString(name)).toStdString() + "$")).empty(); }, 15s))
      << name;
  const QString id = QString::fromStdString(pinned.front());
  const std::string properties = output_of("xprop", {"-id", id, "_NET_WM_STATE", "_NET_WM_DESKTOP", "_MOTIF_WM_HINTS"});
  EXPECT_NE(properties.find("_NET_WM_STATE_ABOVE"), std::string::npos) << properties;
  EXPECT_NE(properties.find("_NET_WM_DESKTOP(CARDINAL) = 4294967295"), std::string::npos) << properties;
  // Motif hints (flags, functions, decorations, ...) asking for no decorations: no title bar.
  const QRegularExpressionMatch hints =
      QRegularExpression(R"(_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (0x[0-9a-f]+), 0x[0-9a-f]+, (0x[0-9a-f]+))")
          .match(QString::fromStdString(properties));
  ASSERT_TRUE(hints.hasMatch()) << properties;
  EXPECT_TRUE(hints.captured(1).toUInt(nullptr, 16) & 0x2) << properties;
  EXPECT_EQ(hints.captured(2), "0x0") << properties;
  const std::string geometry = output_of("xdotool", {"getwindowgeometry", id});
  EXPECT_NE(geometry.find("Geometry: 600x338"), std::string::npos) << geometry;
}
