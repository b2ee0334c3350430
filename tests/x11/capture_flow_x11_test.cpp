// A capture from the keyboard, end to end: the global shortcut, the frame of the display under the
// pointer, the file in the capture folder, the notices and the after-capture action.
#include "app/actions.h"
#include "capture/screen.h"
#include "hotkeys/hotkeys.h"
#include "platform/clipboard.h"
#include "platform/defaults.h"
#include "platform/own_windows.h"
#include "platform/screens.h"
#include "prefs/capture_folder.h"
#include "report/log.h"
#include "support/test_support.h"
#include "support/x11_clients.h"
#include "toast/toast.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::run_program;
using testing_support::Xterm;

namespace {

// Names beginning with a dot are skipped, so a hidden .png does not count as a capture. Directory
// order is unspecified; callers that take the first entry rely on there being just one.
std::vector<std::filesystem::path> captures_in(const std::filesystem::path &dir) {
  std::vector<std::filesystem::path> out;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".png" && e.path().filename().string()[0] != '.') out.push_back(e.path());
  return out;
}

// Gives an empty string while no panel exists, so it can be polled before a notice has appeared.
std::string notice_text() { return toast::panel() ? toast::panel()->accessibleName().toStdString() : std::string(); }

// Every test gets its own folder and a live shortcut. A test changes its settings after SetUp()
// and before the key press, and the rest follows from pumping the event loop in this same process.
class CaptureFromShortcut : public ::testing::Test {
protected:
  void SetUp() override {
    // The notices are compared with their English text, so the language is fixed first.
    platform::Defaults::standard().set_string_array("AppleLanguages", {"en"});
    platform::Defaults::standard().set_string("screenshotPostAction", "none");
    // The hooks are in place before register_all(), so a shortcut has something to start as soon
    // as it is live.
    hotkeys::set_hooks({app::start_shortcut});
    capture::screen::set_own_windows_hook(capture::screen::hide_own_windows);
    hotkeys::register_all();
    // A fatal failure in SetUp() skips the test body, but TearDown() still runs and unregisters
    // the shortcuts.
    ASSERT_TRUE(hotkeys::ACTIVE.has(app::CaptureKind::Full));
    auto adopted = prefs::adopt(folder.path().string());
    ASSERT_TRUE(adopted.ok()) << adopted.error();
    // The capture takes the display under the pointer while display_now() takes the primary
    // screen. Comparing the two needs the pointer to be on that screen.
    ASSERT_TRUE(run_program({"xdotool", "mousemove", "960", "540"}));
  }
  void TearDown() override { hotkeys::unregister_all(); }

  // Presses the Full shortcut and waits for the one capture file.
  std::filesystem::path press_and_wait_for_file() {
    // The checks here are EXPECT because ASSERT cannot be used in a function that returns a value.
    // After a failure the caller may therefore get an empty path.
    EXPECT_TRUE(run_program({"xdotool", "key", "alt+shift+3"}));
    std::vector<std::filesystem::path> files;
    EXPECT_TRUE(testing_support::pump_until([&] { return !(files = captures_in(folder.path())).empty(); }, 20s));
    testing_support::pump_for(300ms); // a second file would show up now
    files = captures_in(folder.path());
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::filesystem::path() : files.front();
  }

  // Grabs the primary screen directly, without the shortcut, as the reference for a saved file. On
  // failure it records the error and returns an empty image.
  raster::RgbaImage display_now() {
    const auto id = platform::display_id(QGuiApplication::primaryScreen());
    EXPECT_TRUE(id.has_value());
    auto frame = capture::screen::frame_with_maximum(capture::screen::Target::display(id.value_or(0)), std::nullopt);
    EXPECT_TRUE(frame.ok());
    return frame.ok() ? std::move(*frame) : raster::RgbaImage();
  }

  testing_support::TempDir folder;
};

} // namespace

TEST_F(CaptureFromShortcut, SavesTheDisplayNamedAfterTheFrontApplication) {
  Xterm::Options o;
  o.geometry = "60x10+300+200";
  o.background = "#203040";
  Xterm xterm(o);
  ASSERT_TRUE(xterm.wait_active());
  testing_support::pump_for(300ms);
  // Taken after xterm has settled. Anything that changes on the display between here and the
  // capture would count as differing rows.
  const raster::RgbaImage before = display_now();

  const auto file = press_and_wait_for_file();
  const QString name = QString::fromStdString(file.filename().string());
  EXPECT_TRUE(QRegularExpression(R"(^Tovrane Shot - XTerm - \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.\d{3}\.png$)").match(name).hasMatch())
      << name.toStdString();
  // Brings the file to four bytes per pixel in R, G, B, A order, the layout of the reference, so
  // that raw bytes can be compared.
  const QImage saved = QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGBA8888);
  ASSERT_EQ(saved.width(), int(before.width));
  ASSERT_EQ(saved.height(), int(before.height));
  int differing_rows = 0;
  // Rows are compared one at a time, each from its own start, so the two buffers need not share a
  // row pitch. The size checks above keep the reads inside the saved image.
  for (uint32_t y = 0; y < before.height; ++y)
    differing_rows += std::memcmp(saved.constScanLine(int(y)), before.row(y), before.stride()) != 0;
  EXPECT_EQ(differing_rows, 0);

  ASSERT_TRUE(testing_support::pump_until([] { return notice_text() == "Capture saved"; }, 5s)) << notice_text();
  // The first nine characters of the log entry are cut off; the remainder must match exactly, and
  // it must be the latest entry.
  EXPECT_EQ(report::events().back().substr(9), "Image saved");
  // The file is on the clipboard too.
  EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat("image/png"));
}

TEST_F(CaptureFromShortcut, TimestampNamingLeavesTheApplicationOut) {
  platform::Defaults::standard().set_string("screenshotNaming", "timestamp");
  // An application is in front here too, so its absence from the name comes from the setting. The
  // braces matter: with Options() this line would declare a function.
  Xterm xterm(Xterm::Options{});
  ASSERT_TRUE(xterm.wait_active());
  const auto file = press_and_wait_for_file();
  const QString name = QString::fromStdString(file.filename().string());
  EXPECT_TRUE(QRegularExpression(R"(^Tovrane Shot \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.\d{3}\.png$)").match(name).hasMatch())
      << name.toStdString();
}

TEST_F(CaptureFromShortcut, RecognisedTextReachesTheClipboard) {
  // Replaces the "none" that SetUp() stored, before the shortcut is pressed.
  platform::Defaults::standard().set_string("screenshotPostAction", "ocr");
  Xterm::Options o;
  o.geometry = "40x4+200+200";
  o.background = "#ffffff";
  o.foreground = "#000000";
  o.text = "INVOICE 4711 PAID";
  o.extra = {"-fa", "DejaVu Sans Mono", "-fs", "28"};
  Xterm xterm(o);
  ASSERT_TRUE(xterm.wait_active());
  testing_support::pump_for(300ms);
  press_and_wait_for_file();
  ASSERT_TRUE(testing_support::pump_until([] { return notice_text() == "Text copied."; }, 30s)) << notice_text();
  const QString copied = QGuiApplication::clipboard()->text();
  // Looks for the line within the copied text, since the frame covers the whole display and other
  // words on it may be recognised as well.
  EXPECT_TRUE(copied.contains("INVOICE 4711 PAID")) << copied.toStdString();
}

TEST_F(CaptureFromShortcut, BlankDisplayHasNoTextAndLeavesTheClipboardAlone) {
  platform::Defaults::standard().set_string("screenshotPostAction", "ocr");
  ASSERT_TRUE(run_program({"xsetroot", "-solid", "black"}));
  press_and_wait_for_file();
  ASSERT_TRUE(testing_support::pump_until([] { return notice_text() == "No text found."; }, 30s)) << notice_text();
  // The saved capture's copy is still what the clipboard holds: recognition put nothing there.
  const QMimeData *held = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(held->hasFormat("image/png"));
  EXPECT_FALSE(held->hasText());
}

TEST_F(CaptureFromShortcut, AFolderThatCannotTakeTheFileEndsInTheFailureNotice) {
  // A folder that can be opened and looks writable, on a volume too small for any capture.
  if (!run_program({"mount", "-t", "tmpfs", "-o", "size=4k", "tmpfs", folder.path().string()}))
    GTEST_SKIP() << "cannot mount a small volume here";
  // Unmounts on any exit from the test body, including a failed ASSERT, and before the fixture's
  // folder is destroyed. A skipped test returns before this exists, so nothing is unmounted that
  // was not mounted.
  struct Unmount {
    std::string path;
    ~Unmount() { run_program({"umount", path}); }
  } unmount{folder.path().string()};
  // SetUp() adopted the directory that the mount now covers; the same path leads to the small
  // volume, so it is adopted again.
  ASSERT_TRUE(prefs::adopt(folder.path().string()).ok());

  ASSERT_TRUE(run_program({"xdotool", "key", "alt+shift+3"}));
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  // The cause follows on the next line of the notice.
  ASSERT_TRUE(testing_support::pump_until([] { return notice_text().rfind("Could not complete the action.\n", 0) == 0; }, 20s))
      << notice_text();
  EXPECT_NE(notice_text().find("No space left on device"), std::string::npos) << notice_text();
  // Looks at the directory itself because captures_in() would pass over a hidden leftover.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "neither a capture nor a temporary file is left";
}

TEST_F(CaptureFromShortcut, LeavesThisProgramsFramedWindowsOutOfTheFrame) {
  // An ordinary titled window of ours (settings, an editor), framed by the window manager.
  QWidget own;
  own.setWindowTitle("Own window");
  own.setAutoFillBackground(true);
  QPalette palette = own.palette();
  palette.setColor(QPalette::Window, QColor(255, 0, 255));
  own.setPalette(palette);
  own.setGeometry(500, 300, 300, 200);
  QLineEdit field(&own);
  field.setGeometry(10, 10, 200, 30);
  own.show();
  field.setFocus();
  ASSERT_TRUE(testing_support::pump_until([&] { return own.isActiveWindow(); }, 5s));
  testing_support::pump_for(200ms);
  // The middle of the 300 by 200 window. The field covers y 10 to 39, so y 100 is plain magenta
  // background.
  const QPoint inside = own.mapToGlobal(QPoint(150, 100));
  // Window 0 means the whole screen, so this reads what is really displayed. Without it, the check
  // on the saved file could pass for a window that was never visible there.
  const QImage shown = QGuiApplication::primaryScreen()->grabWindow(0, inside.x(), inside.y(), 1, 1).toImage();
  ASSERT_EQ(shown.pixelColor(0, 0), QColor(255, 0, 255)) << "the window is on the screen";

  const auto file = press_and_wait_for_file();
  const QImage saved(QString::fromStdString(file.string()));
  ASSERT_FALSE(saved.isNull());
  EXPECT_NE(saved.pixelColor(inside), QColor(255, 0, 255)) << "the program's own window is in the capture";
  EXPECT_TRUE(testing_support::pump_until([&] { return own.isVisible(); }, 3s)) << "the window came back";
  EXPECT_TRUE(testing_support::pump_until([&] { return own.isActiveWindow(); }, 3s)) << "with the focus it had";
  // The keys go to whichever window has the X focus, so this checks more than the toolkit's own
  // idea of the active window.
  ASSERT_TRUE(run_program({"xdotool", "type", "--delay", "20", "typed"}));
  EXPECT_TRUE(testing_support::pump_until([&] { return field.text() == "typed"; }, 3s))
      << "keys typed after the capture went astray: \"" << field.text().toStdString() << "\"";
}

TEST_F(CaptureFromShortcut, LeavesTheWindowManagersFrameAroundOurWindowOutToo) {
  // The window manager takes its frame (title bar, borders) down only once it hears that the
  // window went: the capture waits for that, not only for the window itself.
  ASSERT_TRUE(run_program({"xsetroot", "-solid", "#3a5f7a"}));
  QWidget own;
  own.setWindowTitle("Own framed window");
  own.setAutoFillBackground(true);
  QPalette palette = own.palette();
  palette.setColor(QPalette::Window, QColor(255, 0, 255));
  own.setPalette(palette);
  own.setGeometry(600, 400, 320, 180);
  own.show();
  ASSERT_TRUE(testing_support::pump_until([&] { return own.isActiveWindow(); }, 5s));
  // Framed: the toolkit has heard of the frame's extents from the window manager.
  ASSERT_TRUE(testing_support::pump_until([&] { return own.frameGeometry().top() < own.geometry().top(); }, 5s));
  testing_support::pump_for(200ms);
  // Copied before the capture, while the window is still shown with its frame.
  const QRect frame = own.frameGeometry();

  const QImage saved = QImage(QString::fromStdString(press_and_wait_for_file().string()));
  ASSERT_FALSE(saved.isNull());
  int left_behind = 0;
  // QRect's bottom() and right() are inclusive, hence <=: top 400 with height 180 gives bottom
  // 579.
  for (int y = frame.top(); y <= frame.bottom(); ++y)
    for (int x = frame.left(); x <= frame.right(); ++x)
      left_behind += saved.pixelColor(x, y) != QColor(0x3a, 0x5f, 0x7a);
  EXPECT_EQ(left_behind, 0) << "pixels of the window or its frame in the capture, of "
                            << frame.width() * frame.height();
  // Keeps the area with a 20 pixel margin for looking at; EXPECT above does not stop the test, so
  // it is written after a failed count too.
  saved.copy(frame.adjusted(-20, -20, 20, 20)).save(QString::fromStdString(
      testing_support::artefact_path("capture-without-own-frame.png").string()));
  EXPECT_TRUE(testing_support::pump_until([&] { return own.isVisible(); }, 3s)) << "the window came back";
}

TEST_F(CaptureFromShortcut, TheWindowInFrontStaysInFrontOfThisProgramsWindows) {
  QWidget own;
  own.setWindowTitle("Own window behind");
  own.setAutoFillBackground(true);
  QPalette palette = own.palette();
  palette.setColor(QPalette::Window, QColor(255, 0, 255));
  own.setPalette(palette);
  own.setGeometry(300, 200, 300, 200);
  own.show();
  ASSERT_TRUE(testing_support::pump_until([&] { return own.isActiveWindow(); }, 5s));
  Xterm::Options o;
  o.geometry = "60x20+250+150"; // over the window of ours
  Xterm xterm(o);
  ASSERT_TRUE(xterm.wait_active());

  press_and_wait_for_file();
  // Our window must be back first, or the checks below would pass merely because it was still
  // hidden.
  ASSERT_TRUE(testing_support::pump_until([&] { return own.isVisible(); }, 3s));
  testing_support::pump_for(300ms); // the window manager has had its say on the window shown again
  EXPECT_TRUE(xterm.wait_active()) << "the user's window lost the focus to ours";
  EXPECT_FALSE(own.isActiveWindow());
  const QPoint inside = own.mapToGlobal(QPoint(150, 100));
  // With our window at 300,200 this point is 450,300, which xterm covers; magenta there would mean
  // ours is on top.
  EXPECT_NE(QGuiApplication::primaryScreen()->grabWindow(0, inside.x(), inside.y(), 1, 1).toImage().pixelColor(0, 0),
            QColor(255, 0, 255))
      << "the window of ours came up over the user's";
}
