// The window picker end to end: the Window shortcut opens it over real clients on two monitors,
// typing filters the gallery, a click on a tile captures exactly that window into the capture
// folder, and Escape closes it without a capture.
#include "app/actions.h"
#include "capture/capture.h"
#include "capture/picker/gallery.h"
#include "capture/picker/panel.h"
#include "capture/picker/picker.h"
#include "capture/screen.h"
#include "hotkeys/hotkeys.h"
#include "platform/defaults.h"
#include "prefs/capture_folder.h"
#include "support/test_support.h"
#include "support/x11_clients.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

using namespace std::chrono_literals;
using capture::picker::PICKER;
using testing_support::pump_until;
using testing_support::run_program;
using testing_support::TwoMonitors;

namespace {

// A client program other than a terminal, stopped with the test.
class Client {
public:
  explicit Client(const QStringList &command) {
    process_.setProgram(command.front());
    process_.setArguments(command.mid(1));
    process_.start();
  }
  ~Client() {
    process_.terminate();
    if (!process_.waitForFinished(3000)) process_.kill();
  }
  qint64 pid() const { return process_.processId(); }

private:
  QProcess process_;
};

std::vector<std::filesystem::path> captures_in(const std::filesystem::path &dir) {
  std::vector<std::filesystem::path> out;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".png" && e.path().filename().string()[0] != '.') out.push_back(e.path());
  return out;
}

const capture::picker::Item *item_of(pid_t pid) {
  if (!PICKER) return nullptr;
  for (const auto &item : PICKER->items)
    if (item.window.process_id == pid) return &item;
  return nullptr;
}

// The message window, whose toolkit does not publish its process.
const capture::picker::Item *message_item() {
  if (!PICKER) return nullptr;
  for (const auto &item : PICKER->items)
    if (item.window.application_name == "Xmessage") return &item;
  return nullptr;
}

std::string listed() {
  if (!PICKER) return "no picker";
  std::string out = PICKER->loading ? "loading;" : "";
  if (PICKER->error) out += "error " + *PICKER->error + ";";
  for (const auto &item : PICKER->items)
    out += " [" + item.display_name + "|" + item.window.application_name + "|" + item.label + "|" +
           std::to_string(item.window.process_id) + "]";
  return out;
}

std::vector<uint32_t> tile_ids() {
  std::vector<uint32_t> ids;
  if (PICKER)
    for (const auto &tile : PICKER->tiles) ids.push_back(tile.window_id);
  return ids;
}

std::vector<std::string> shown_texts() {
  std::vector<std::string> texts;
  if (!PICKER || !PICKER->panel) return texts;
  for (const QLabel *label : PICKER->panel->scroll_view()->widget()->findChildren<QLabel *>())
    texts.push_back(label->accessibleName().toStdString());
  return texts;
}

// Where on the X screen the middle of a window's tile is.
QPoint tile_centre(uint32_t window_id) {
  for (const auto &tile : PICKER->tiles)
    if (tile.window_id == window_id && tile.image) {
      const QPoint local(int(tile.frame.x + tile.frame.width / 2), int(tile.frame.y + tile.frame.height / 2));
      return tile.image->parentWidget()->mapToGlobal(local);
    }
  return {};
}

bool type(const std::string &text) { return run_program({"xdotool", "type", "--delay", "20", text}); }

// The search text is replaced, so that the gallery shows its result.
bool search_for(const std::string &text) {
  return run_program({"xdotool", "key", "ctrl+a", "BackSpace"}) && (text.empty() || type(text));
}

bool is_colour(const QImage &image, int x, int y, QRgb colour) {
  const QRgb p = image.pixel(x, y);
  return std::abs(qRed(p) - qRed(colour)) < 8 && std::abs(qGreen(p) - qGreen(colour)) < 8 &&
         std::abs(qBlue(p) - qBlue(colour)) < 8;
}

constexpr QRgb ALPHA_BLUE = qRgb(0x30, 0x50, 0xa0);

class WindowPickerOnTwoMonitors : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    platform::Defaults::standard().set_string_array("AppleLanguages", {"en"});
    platform::Defaults::standard().set_string("screenshotPostAction", "none");
    platform::Defaults::standard().set_string("screenshotNaming", "withApp");
    folder = new testing_support::TempDir;
    ASSERT_TRUE(prefs::adopt(folder->path().string()).ok());

    auto xterm = [](const std::string &title, const std::string &geometry, const std::string &background) {
      testing_support::Xterm::Options o;
      o.title = title;
      o.geometry = geometry;
      o.background = background;
      // No text cursor: it is drawn filled or hollow as the window gains or loses the focus, which
      // the picker's own window takes and gives back at moments of its own.
      o.text = "\\033[?25l" + o.text;
      return new testing_support::Xterm(o);
    };
    // Kept clear of the middle of the left monitor, where the picker opens.
    alpha = xterm("Alpha notes", "40x10+20+20", "#3050a0");
    korean = xterm("한글 창 제목", "40x10+300+20", "#a03030");
    build_log = xterm("Build log", "40x10+1000+600", "#207040");
    message = new Client({"xmessage", "-geometry", "+1100+60", "Picker test message"});
    // Lies under the middle of the picker.
    covered = xterm("Covered terminal", "50x12+300+460", "#606010");
    for (const char *title : {"Alpha notes", "Build log", "Covered terminal", "xmessage"})
      ASSERT_TRUE(run_program({"xdotool", "search", "--sync", "--name", title}));
    ASSERT_TRUE(run_program({"xdotool", "search", "--sync", "--pid", std::to_string(korean->pid())}));
    // The message window publishes an icon of its own: 2 x 2, opaque red on top, blue below.
    QProcess search;
    search.start("xdotool", {"search", "--name", "^xmessage$"});
    ASSERT_TRUE(search.waitForFinished(5000));
    const QString message_window = QString::fromUtf8(search.readAllStandardOutput()).split('\n').front().trimmed();
    ASSERT_TRUE(run_program({"xprop", "-id", message_window.toStdString(), "-f", "_NET_WM_ICON", "32c", "-set",
                             "_NET_WM_ICON", "2,2,0xffff0000,0xffff0000,0xff0000ff,0xff0000ff"}));

    capture::Hooks roads;
    roads.open_picker = capture::picker::open;
    capture::set_hooks(roads);
    hotkeys::set_hooks({app::start_shortcut});
    hotkeys::register_all();
  }
  static void TearDownTestSuite() {
    capture::picker::dismiss();
    hotkeys::unregister_all();
    capture::set_hooks({});
    delete alpha;
    delete korean;
    delete build_log;
    delete message;
    delete covered;
    delete folder;
  }

  void SetUp() override {
    ASSERT_TRUE(hotkeys::ACTIVE.has(app::CaptureKind::Window));
    // The pointer on the left monitor, and a terminal in front, as when the user works in it.
    ASSERT_TRUE(run_program({"xdotool", "mousemove", "480", "540"}));
    ASSERT_TRUE(run_program({"xdotool", "search", "--sync", "--name", "Build log", "windowactivate", "--sync"}));
  }
  void TearDown() override { capture::picker::dismiss(); }

  // Presses the Window shortcut and waits until the gallery lists every client with the
  // thumbnails of its visible tiles loaded.
  void open_picker() {
    ASSERT_TRUE(run_program({"xdotool", "key", "alt+shift+w"}));
    ASSERT_TRUE(pump_until([] {
      return PICKER && !PICKER->loading && item_of(alpha->pid()) && item_of(korean->pid()) &&
             item_of(build_log->pid()) && message_item() && item_of(covered->pid());
    }, 15s)) << "the gallery did not list the clients: " << listed();
    ASSERT_TRUE(pump_until([] {
      if (!PICKER || PICKER->in_flight) return false;
      return std::all_of(PICKER->tiles.begin(), PICKER->tiles.end(),
                         [](const auto &t) { return PICKER->thumbnails.contains(t.window_id); });
    }, 10s)) << "thumbnails missing";
  }

  static testing_support::TempDir *folder;
  static testing_support::Xterm *alpha, *korean, *build_log, *covered;
  static Client *message;
};

testing_support::TempDir *WindowPickerOnTwoMonitors::folder = nullptr;
testing_support::Xterm *WindowPickerOnTwoMonitors::alpha = nullptr;
testing_support::Xterm *WindowPickerOnTwoMonitors::korean = nullptr;
testing_support::Xterm *WindowPickerOnTwoMonitors::build_log = nullptr;
testing_support::Xterm *WindowPickerOnTwoMonitors::covered = nullptr;
Client *WindowPickerOnTwoMonitors::message = nullptr;

} // namespace

// Qt reads the monitors when it connects, so the picker runs in a child started after the split.
TEST(WindowPickerOnX11, OnTwoMonitors) {
  TwoMonitors monitors;
  ASSERT_TRUE(monitors.ok);
  EXPECT_TRUE(testing_support::run_tests_in_child("WindowPickerOnTwoMonitors.*", std::chrono::seconds(90)));
}

TEST_F(WindowPickerOnTwoMonitors, DISABLED_GalleryGroupsByDisplayFiltersAndEscapeCloses) {
  ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the X server did not report two monitors";
  open_picker();
  ASSERT_FALSE(HasFailure());
  capture::picker::Panel *panel = PICKER->panel;
  EXPECT_TRUE(pump_until([&] { return QApplication::focusWidget() == panel->search_field(); }, 3s));
  EXPECT_EQ(panel->windowTitle().toStdString(), "Choose a window to capture");
  // Centred on the monitor under the pointer.
  EXPECT_TRUE(QRect(0, 0, 960, 1080).contains(panel->geometry()));
  EXPECT_LE(std::abs(panel->geometry().center().x() - 480), 2);

  // Each window under the monitor it is on, the Korean title as it was given.
  EXPECT_EQ(item_of(alpha->pid())->display_name, "left");
  EXPECT_EQ(item_of(korean->pid())->display_name, "left");
  EXPECT_EQ(item_of(korean->pid())->label, "한글 창 제목");
  EXPECT_EQ(item_of(build_log->pid())->display_name, "right");
  EXPECT_EQ(message_item()->display_name, "right");
  EXPECT_EQ(message_item()->window.application_name, "Xmessage");
  const auto texts = shown_texts();
  const auto left = std::find(texts.begin(), texts.end(), "left");
  const auto right = std::find(texts.begin(), texts.end(), "right");
  EXPECT_TRUE(left != texts.end() && right != texts.end() && left < right);

  // The icons shown until a thumbnail arrives: the window's own, else the theme's for its class.
  const QImage own_icon = PICKER->icons[message_item()->window.window_id];
  ASSERT_EQ(own_icon.size(), QSize(32, 32));
  EXPECT_EQ(own_icon.pixel(4, 4), qRgb(255, 0, 0));
  EXPECT_EQ(own_icon.pixel(27, 27), qRgb(0, 0, 255));
  EXPECT_EQ(PICKER->icons[item_of(alpha->pid())->window.window_id].size(), QSize(32, 32)) << "no xterm icon in the theme";

  // The thumbnail is the window's own picture.
  const uint32_t alpha_id = item_of(alpha->pid())->window.window_id;
  const QImage thumbnail = PICKER->thumbnails.at(alpha_id);
  EXPECT_LE(thumbnail.width(), 320);
  EXPECT_LE(thumbnail.height(), 180);
  EXPECT_TRUE(is_colour(thumbnail, thumbnail.width() * 3 / 4, thumbnail.height() * 3 / 4, ALPHA_BLUE));
  // Also for a window the picker lies on.
  ASSERT_TRUE(panel->frameGeometry().contains(QRect(400, 500, 100, 80)));
  const QImage under = PICKER->thumbnails.at(item_of(covered->pid())->window.window_id);
  for (const QPoint p : {QPoint(under.width() / 2, under.height() / 2), QPoint(under.width() * 3 / 4, under.height() * 3 / 4)})
    EXPECT_TRUE(is_colour(under, p.x(), p.y(), qRgb(0x60, 0x60, 0x10))) << "the picker shows in the covered window's thumbnail";

  // What the user sees, read back from the X server.
  testing_support::pump_for(200ms);
  const QRect frame = panel->frameGeometry();
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  EXPECT_TRUE(shot.save(QString::fromStdString(testing_support::artefact_path("window-picker.png").string())));

  // Blanks around and capitals match like the trimmed lower-case text.
  ASSERT_TRUE(type("  ALPHA "));
  EXPECT_TRUE(pump_until([&] { return tile_ids() == std::vector<uint32_t>{alpha_id}; }, 5s));
  // The thumbnail already loaded is shown again at once.
  EXPECT_TRUE(PICKER->tiles.front().image && !PICKER->tiles.front().image->image().isNull());

  // A display's name lists the windows on that display.
  ASSERT_TRUE(search_for("RIGHT"));
  std::vector<uint32_t> on_right;
  for (const auto &item : PICKER->items)
    if (item.display_name == "right") on_right.push_back(item.window.window_id);
  EXPECT_TRUE(pump_until([&] { return tile_ids() == on_right; }, 5s));
  EXPECT_EQ(on_right.size(), 2u);

  ASSERT_TRUE(search_for("no such window"));
  EXPECT_TRUE(pump_until([] { return tile_ids().empty(); }, 5s));
  EXPECT_EQ(shown_texts(), std::vector<std::string>{"No matching windows."});

  ASSERT_TRUE(run_program({"xdotool", "key", "Escape"}));
  EXPECT_TRUE(pump_until([] { return !PICKER; }, 3s));
  EXPECT_TRUE(pump_until([&] { return !panel || !panel->isVisible(); }, 3s)) << "the window stays";
  testing_support::pump_for(300ms);
  EXPECT_TRUE(captures_in(folder->path()).empty());
}

TEST_F(WindowPickerOnTwoMonitors, DISABLED_ClickingATileCapturesThatWindowNamedAfterItsApplication) {
  open_picker();
  ASSERT_FALSE(HasFailure());
  const capture::picker::Item chosen = *message_item();
  const auto expected = capture::screen::frame_with_maximum(capture::screen::Target::window(chosen.window.window_id), std::nullopt);
  ASSERT_TRUE(expected.ok()) << expected.error();

  const QPoint centre = tile_centre(chosen.window.window_id);
  ASSERT_FALSE(centre.isNull());
  ASSERT_TRUE(run_program({"xdotool", "mousemove", std::to_string(centre.x()), std::to_string(centre.y()), "click", "1"}));
  EXPECT_TRUE(pump_until([] { return !PICKER; }, 3s));
  std::vector<std::filesystem::path> files;
  ASSERT_TRUE(pump_until([&] { return !(files = captures_in(folder->path())).empty(); }, 15s));
  testing_support::pump_for(300ms);
  files = captures_in(folder->path());
  ASSERT_EQ(files.size(), 1u);

  // Named after the chosen window's application, not the terminal that was in front.
  const QString name = QString::fromStdString(files.front().filename().string());
  EXPECT_TRUE(QRegularExpression(R"(^Tovrane Shot - Xmessage - \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.\d{3}\.png$)").match(name).hasMatch())
      << name.toStdString();
  const QImage saved = QImage(QString::fromStdString(files.front().string())).convertToFormat(QImage::Format_RGBA8888);
  ASSERT_EQ(saved.width(), int(expected->width));
  ASSERT_EQ(saved.height(), int(expected->height));
  int differing_rows = 0;
  for (uint32_t y = 0; y < expected->height; ++y)
    differing_rows += std::memcmp(saved.constScanLine(int(y)), expected->row(y), expected->stride()) != 0;
  EXPECT_EQ(differing_rows, 0);
  std::filesystem::remove(files.front());
}

TEST_F(WindowPickerOnTwoMonitors, DISABLED_AWindowUnderThePickerIsCapturedWithoutIt) {
  platform::Defaults::standard().set_string("screenshotNaming", "timestamp");
  const uint32_t id = [&] {
    auto inventory = capture::screen::inventory();
    for (const auto &w : inventory.ok() ? inventory->windows : std::vector<capture::screen::Window>{})
      if (w.process_id == covered->pid()) return w.window_id;
    return 0u;
  }();
  ASSERT_NE(id, 0u);
  const auto expected = capture::screen::frame_with_maximum(capture::screen::Target::window(id), std::nullopt);
  ASSERT_TRUE(expected.ok()) << expected.error();
  open_picker();
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(PICKER->panel->frameGeometry().intersects(QRect(300, 460, 300, 150)));

  const QPoint centre = tile_centre(id);
  ASSERT_TRUE(run_program({"xdotool", "mousemove", std::to_string(centre.x()), std::to_string(centre.y()), "click", "1"}));
  std::vector<std::filesystem::path> files;
  ASSERT_TRUE(pump_until([&] { return !(files = captures_in(folder->path())).empty(); }, 15s));
  platform::Defaults::standard().set_string("screenshotNaming", "withApp");
  // With time-only names the chosen window's application is left out too.
  const QString name = QString::fromStdString(files.front().filename().string());
  EXPECT_TRUE(QRegularExpression(R"(^Tovrane Shot \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.\d{3}\.png$)").match(name).hasMatch())
      << name.toStdString();
  const QImage saved = QImage(QString::fromStdString(files.front().string())).convertToFormat(QImage::Format_RGBA8888);
  ASSERT_EQ(saved.width(), int(expected->width));
  ASSERT_EQ(saved.height(), int(expected->height));
  int differing_rows = 0;
  for (uint32_t y = 0; y < expected->height; ++y)
    differing_rows += std::memcmp(saved.constScanLine(int(y)), expected->row(y), expected->stride()) != 0;
  EXPECT_EQ(differing_rows, 0);
  saved.save(QString::fromStdString(testing_support::artefact_path("window-picker-covered-capture.png").string()));
  if (differing_rows != 0)
    expected->view().save(QString::fromStdString(testing_support::artefact_path("window-picker-covered-expected.png").string()));
  std::filesystem::remove(files.front());
}

TEST_F(WindowPickerOnTwoMonitors, DISABLED_SpeaksKorean) {
  platform::Defaults::standard().set_string_array("AppleLanguages", {"ko-KR"});
  open_picker();
  platform::Defaults::standard().set_string_array("AppleLanguages", {"en"});
  ASSERT_FALSE(HasFailure());
  capture::picker::Panel *panel = PICKER->panel;
  EXPECT_EQ(panel->windowTitle().toStdString(), "캡처할 창 선택");
  EXPECT_EQ(panel->search_field()->placeholderText().toStdString(), "앱 또는 창 검색");
  EXPECT_EQ(panel->refresh_button()->text().toStdString(), "새로고침");
  EXPECT_EQ(panel->cancel_button()->text().toStdString(), "취소");
  testing_support::pump_for(200ms);
  const QRect frame = panel->frameGeometry();
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  EXPECT_TRUE(shot.save(QString::fromStdString(testing_support::artefact_path("window-picker-ko.png").string())));
  ASSERT_TRUE(run_program({"xdotool", "key", "Escape"}));
  EXPECT_TRUE(pump_until([] { return !PICKER; }, 3s));
}
