// The area selector end to end on two monitors of one X screen: the shortcut freezes the displays,
// each monitor gets its selector window, and real pointer and key events select, cancel and read.
// Qt reads the monitors when it connects, so every case runs in a child started after the split.
#include "app/actions.h"
#include "capture/capture.h"
#include "capture/screen.h"
#include "capture/selector/canvas.h"
#include "capture/selector/selector.h"
#include "hotkeys/hotkeys.h"
#include "platform/defaults.h"
#include "platform/screens.h"
#include "prefs/capture_folder.h"
#include "support/test_support.h"
#include "support/x11_clients.h"
#include "toast/toast.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QScreen>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <gtest/gtest.h>

#include <fstream>

using namespace std::chrono_literals;
using capture::screen::Rect;
using testing_support::pump_until;
using testing_support::run_program;
using testing_support::Xterm;

namespace {

// Turns Qt strings into the std::string arguments that run_program takes and passes its result
// straight on, so callers can assert on it.
bool run(const QStringList &args) {
  std::vector<std::string> argv;
  for (const QString &a : args) argv.push_back(a.toStdString());
  return run_program(argv);
}

// The split lives in this process for as long as the child runs, so the child meets two monitors
// when it connects. The name must be that of a fixture case without its DISABLED_ prefix. The
// prefix keeps those cases out of a plain run, where SetUp would stop at its check for two
// screens.
void run_in_child(const char *name) {
  testing_support::TwoMonitors monitors;
  ASSERT_TRUE(monitors.ok);
  EXPECT_TRUE(testing_support::run_tests_in_child(std::string("SelectorOnTwoMonitors.DISABLED_") + name,
                                                  std::chrono::seconds(60)));
}

// Reads the notice straight from the widget, which works because the selector and the notices run
// inside the test process. Without a panel the result is an empty string.
std::string notice_text() { return toast::panel() ? toast::panel()->accessibleName().toStdString() : std::string(); }

// Leaves out names that begin with a dot, so a hidden .png does not count as a saved capture.
// Directory order is unspecified, so callers rely on the number of files and take the first one
// when they expect a single file.
std::vector<std::filesystem::path> captures_in(const std::filesystem::path &dir) {
  std::vector<std::filesystem::path> out;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".png" && e.path().filename().string()[0] != '.') out.push_back(e.path());
  return out;
}

// What the selector was opened with, kept by the test's selector road.
std::vector<capture::selector::Snapshot> &frozen() {
  // Lives until the process ends. The hook in SetUp refills it at each opening and nothing clears
  // it at closing, so the display ids stay usable after the selector has gone.
  static std::vector<capture::selector::Snapshot> snapshots;
  return snapshots;
}

// The copy owns its pixels, so the picture outlives the image it was made from, such as the local
// frame in on_screen.
QImage as_qimage(const raster::RgbaImage &image) { return image.view().copy(); }

// The part of a display's frozen frame at `r` (display pixels), as the selector saw it.
QImage frozen_part(size_t display, QRect r) { return as_qimage(frozen().at(display).image).copy(r); }

// Where two pictures of the same size first differ, for the failure message.
std::string first_difference(const QImage &a, const QImage &b) {
  // Sizes are compared first so that the loop below never reads outside the second picture. Equal
  // pictures give "none", the word the tests compare with. The comparison includes alpha while the
  // printed names hold red, green and blue alone, so two names that read alike mean a difference
  // in alpha.
  if (a.size() != b.size()) return "sizes differ";
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y))
        return "at " + std::to_string(x) + "," + std::to_string(y) + ": " + a.pixelColor(x, y).name().toStdString() +
               " vs " + b.pixelColor(x, y).name().toStdString();
  return "none";
}

// The colour expected under the overlay: 76 percent of each channel, rounded. The test desktop
// #708090 is 112, 128, 144 and becomes 85, 97, 109. Black would stay black, and a dimmed display
// could not be told from an undimmed one.
QColor dimmed(QColor c) { return QColor(qRound(c.red() * 0.76), qRound(c.green() * 0.76), qRound(c.blue() * 0.76)); }
// Two steps per channel leave room for rounding in the painting, yet stay far below the 27 steps
// between the desktop's red of 112 and its dimmed 85.
bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

// An xterm that appends every line typed into it to a file.
class ReadingXterm {
public:
  // xterm takes everything after -e as the command to run, so -e and the shell come last. The
  // argument after the script of sh -c becomes $0, which lets the script name the file without the
  // path being quoted into it. The window opens on the right display, at x 1100.
  explicit ReadingXterm(const std::filesystem::path &file) : file_(file) {
    process_.start("xterm", {"-title", "Tovrane reader", "-geometry", "50x8+1100+600", "-bg", "#204030", "-e", "sh",
                             "-c", "while read line; do printf '%s\\n' \"$line\" >> \"$0\"; done", QString::fromStdString(file.string())});
  }
  ~ReadingXterm() {
    process_.terminate();
    process_.waitForFinished(3000);
  }
  std::string typed() const { return testing_support::read_text(file_); }
  // Compares the process that owns the active window with this xterm. Typed keys go to the focused
  // window, so a case must have this before it can take the text as proof of where the keyboard
  // went. The shell is there for the nested command substitution.
  bool wait_active() const {
    const std::string pid = std::to_string(process_.processId());
    return pump_until([&] {
      QProcess p;
      p.start("sh", {"-c", "xdotool getwindowpid $(xdotool getactivewindow)"});
      p.waitForFinished(3000);
      return p.readAllStandardOutput().trimmed().toStdString() == pid;
    });
  }

private:
  std::filesystem::path file_;
  QProcess process_;
};

class SelectorOnTwoMonitors : public ::testing::Test {
protected:
  void SetUp() override {
    // Stops a case that was started directly, without the split that run_in_child sets up.
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the X server did not report two monitors";
    platform::Defaults::standard().set_string_array("AppleLanguages", {"en"});
    platform::Defaults::standard().set_string("screenshotPostAction", "none");
    ASSERT_TRUE(prefs::adopt(folder.path().string()).ok());
    capture::Hooks roads;
    // Stands between the capture code and the real selector: it keeps a copy of the frames and
    // then opens the selector as usual, so the tests can compare saved files and screen contents
    // with exactly what was frozen.
    roads.open_selector = [](std::vector<capture::selector::Snapshot> snapshots, std::vector<capture::screen::Window> windows,
                             capture::selector::Mode mode) {
      frozen().clear();
      // The copies must be taken before the next statement, which moves the snapshots away.
      for (const auto &s : snapshots) frozen().push_back({s.display, s.image});
      capture::selector::open(std::move(snapshots), std::move(windows), std::move(mode));
    };
    roads.close_selector = capture::selector::close;
    capture::set_hooks(roads);
    hotkeys::set_hooks({app::start_shortcut});
    hotkeys::register_all();
    // Without a registered shortcut the key press in open_selector would reach nothing, and the
    // case would fail much later with a timeout.
    ASSERT_TRUE(hotkeys::ACTIVE.has(app::CaptureKind::Area));
    // A desktop colour whose dimming shows.
    ASSERT_TRUE(run({"xsetroot", "-solid", "#708090"}));
  }
  // Runs even when SetUp or the case stopped at a failed ASSERT, so the selector may still be open
  // here. The desktop colour belongs to the X server and outlasts this child process, which is why
  // it has to be put back.
  void TearDown() override {
    capture::selector::close();
    hotkeys::unregister_all();
    run({"xsetroot", "-solid", "black"}); // the session's own desktop colour, for the suites after this one
  }

  // A failed ASSERT in this helper, or in the others below, returns from the helper alone. The
  // case is marked as failed but its next statement still runs.
  static void xdo(const QStringList &args) { ASSERT_TRUE(run(QStringList{"xdotool"} + args)) << args.join(' ').toStdString(); }

  // Moves the pointer and waits until Qt has seen it there.
  static void pointer_to(int x, int y) {
    // Coordinates are global over both monitors: x from 960 on lies on the right display.
    xdo({"mousemove", QString::number(x), QString::number(y)});
    ASSERT_TRUE(pump_until([&] { return QCursor::pos() == QPoint(x, y); }, 3s));
  }

  // Presses the area shortcut and waits until both displays show the selector.
  void open_selector() {
    // The key travels through the X server back to this same process, so the wait has to run the
    // event loop for the shortcut, the freeze and the windows to happen at all.
    xdo({"key", "alt+shift+4"});
    ASSERT_TRUE(pump_until([] {
      // The size is tested first because the list is empty while no selector is open, and the
      // indexing after it would then be out of range.
      return capture::selector::WINDOWS.size() == 2 && capture::selector::WINDOWS[0]->isVisible() &&
             capture::selector::WINDOWS[1]->isVisible();
    }, 10s));
    ASSERT_EQ(frozen().size(), 2u);
    // Painted: the bottom-left corner of each display, where no test puts a window, shows dimmed.
    ASSERT_TRUE(pump_until([] {
      for (size_t i = 0; i < 2; ++i) {
        // A visible window may not be painted yet, so the screen itself is polled. For a display
        // 1080 pixels high the corner is (5, 1075).
        const QPoint corner(5, int(frozen()[i].image.height) - 5);
        if (!near(on_screen(i).pixelColor(corner), dimmed(as_qimage(frozen()[i].image).pixelColor(corner)))) return false;
      }
      return true;
    }, 5s));
  }

  // The index is the display's place in the list, 0 for the left one. With no selector open, at()
  // throws.
  static capture::selector::Canvas *canvas(size_t display) { return capture::selector::WINDOWS.at(display)->canvas(); }

  // The display as the X server shows it now, our own windows included.
  static QImage on_screen(size_t display) {
    // The display id comes from the recorded snapshots, so a selector must have been opened
    // through the fixture's hook before this is called. It may be closed again by then.
    auto frame = capture::screen::frame_with_maximum(
        capture::screen::Target::display(frozen().at(display).display.display_id), std::nullopt);
    // This also runs inside polling loops, where one failed grab marks the case as failed even if
    // a later round succeeds.
    EXPECT_TRUE(frame.ok());
    return frame.ok() ? as_qimage(*frame) : QImage();
  }

  // After the first file appears it waits another 200 ms and lists the folder again, so that a
  // second, unwanted file is noticed. If none came the path is empty.
  std::filesystem::path wait_for_one_file(std::chrono::milliseconds timeout = 10s) {
    std::vector<std::filesystem::path> files;
    EXPECT_TRUE(pump_until([&] { return !(files = captures_in(folder.path())).empty(); }, timeout));
    testing_support::pump_for(200ms);
    files = captures_in(folder.path());
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::filesystem::path() : files.front();
  }

  // Drags with the left button on the global points given.
  static void drag(QPoint from, QPoint to, const QStringList &held_at_release = {}) {
    // The stop halfway makes the selector see movement with the button down before the end point;
    // from (1100, 200) to (1300, 400) it is (1200, 300). The extra keys go down after the last
    // movement, so they count at the release and do not alter the drag, and they are let go
    // afterwards so that no modifier stays pressed on the server.
    pointer_to(from.x(), from.y());
    xdo({"mousedown", "1"});
    pointer_to((from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
    pointer_to(to.x(), to.y());
    for (const QString &key : held_at_release) xdo({"keydown", key});
    xdo({"mouseup", "1"});
    for (const QString &key : held_at_release) xdo({"keyup", key});
  }

  // SetUp adopts this as the capture folder, so whatever a case saves is found here.
  testing_support::TempDir folder;
};

// The geometry is columns by rows, then the global pixel position: "80x30+1000+100" starts 40
// pixels inside the right display.
Xterm::Options xterm_at(const std::string &geometry, const std::string &background) {
  Xterm::Options o;
  o.geometry = geometry;
  o.background = background;
  o.text = "Tovrane selector test\\nline two";
  return o;
}

} // namespace

TEST(SelectorX11, CoversBothDisplaysWithTheOverlay) { run_in_child("CoversBothDisplaysWithTheOverlay"); }
TEST_F(SelectorOnTwoMonitors, DISABLED_CoversBothDisplaysWithTheOverlay) {
  Xterm xterm(xterm_at("80x30+100+200", "#3050a0"));
  ASSERT_TRUE(xterm.wait_active());
  pointer_to(1500, 800); // on the desktop of the right display
  open_selector();

  // Index i must mean the same display in Qt's screens, the selector windows and the snapshots.
  // The other helpers and cases depend on that order.
  for (size_t i = 0; i < 2; ++i) {
    const QRect expected = QGuiApplication::screens().at(int(i))->geometry();
    EXPECT_EQ(capture::selector::WINDOWS[i]->geometry(), expected);
    const Rect f = frozen().at(i).display.frame;
    EXPECT_EQ(QRect(int(f.x), int(f.y), int(f.width), int(f.height)), expected);
  }
  // The keyboard belongs to the display under the pointer.
  EXPECT_EQ(QWidget::keyboardGrabber(), canvas(1));

  // Both displays show their frozen frame, dimmed, where no window is hovered.
  const QImage left = on_screen(0), right = on_screen(1);
  // The points read below are local to their display: (100, 900) on the right one is (1060, 900)
  // globally. Both lie away from the xterm, so they show plain dimming.
  const QImage frozen_left = as_qimage(frozen()[0].image), frozen_right = as_qimage(frozen()[1].image);
  EXPECT_TRUE(near(left.pixelColor(800, 900), dimmed(frozen_left.pixelColor(800, 900))))
      << left.pixelColor(800, 900).name().toStdString();
  EXPECT_TRUE(near(right.pixelColor(100, 900), dimmed(frozen_right.pixelColor(100, 900))));

  // Over the xterm: its window is outlined and not dimmed, the hint names it, the keyboard follows.
  pointer_to(300, 300);
  // The pointer crossed from the right display to the left one, so the grab has to move from
  // canvas 1 to canvas 0.
  ASSERT_TRUE(pump_until([] { return QWidget::keyboardGrabber() == canvas(0); }, 2s));
  const QString hint = canvas(0)->hint_label()->text();
  EXPECT_TRUE(hint.contains("  ·  XTerm  ")) << hint.toStdString();
  EXPECT_TRUE(hint.startsWith("  Drag area / click window  ·  Shift square  ·  Space move  ·  Ctrl delay  ·  Ctrl+C color"))
      << hint.toStdString();
  ASSERT_TRUE(canvas(0)->colour_label()->isVisible());
  const QString colour = canvas(0)->colour_label()->text();
  // The expected colour comes from the frozen frame, so the label must not report the overlay's
  // own pixels.
  EXPECT_EQ(colour.toStdString(), " 300, 300  " + frozen_left.pixelColor(300, 300).name(QColor::HexRgb).toUpper().toStdString() + " ");
  // Gives the hover a moment to be painted before the screen is read. The checks that follow are
  // exact, without near(), because a hovered window and the magnifier must show frozen pixels
  // unchanged.
  testing_support::pump_for(100ms);
  const QImage hovered = on_screen(0);
  EXPECT_EQ(hovered.pixelColor(150, 550), frozen_left.pixelColor(150, 550)) << "inside the hovered window";
  // The magnifier's centre cell shows the pixel under the pointer.
  EXPECT_EQ(hovered.pixelColor(300 + 16 + 55, 300 + 16 + 55), frozen_left.pixelColor(300, 300));

  QImage both(1920, 1080, QImage::Format_RGB32);
  // Both halves are drawn from separate grabs, the right one at x 960. The painter must end before
  // the picture is saved.
  QPainter painter(&both);
  painter.drawImage(0, 0, hovered);
  painter.drawImage(960, 0, on_screen(1));
  painter.end();
  both.save(QString::fromStdString(testing_support::artefact_path("selector-open.png").string()));
}

TEST(SelectorX11, EscapeAndRightClickCaptureNothingAndGiveTheKeyboardBack) {
  run_in_child("EscapeAndRightClickCaptureNothingAndGiveTheKeyboardBack");
}
TEST_F(SelectorOnTwoMonitors, DISABLED_EscapeAndRightClickCaptureNothingAndGiveTheKeyboardBack) {
  // Declared before the reader, so the directory is removed after the xterm that writes into it
  // has been stopped.
  testing_support::TempDir scratch;
  ReadingXterm reader(scratch / "typed.txt");
  ASSERT_TRUE(reader.wait_active());
  pointer_to(1300, 700);

  open_selector();
  xdo({"key", "Escape"});
  ASSERT_TRUE(pump_until([] { return capture::selector::WINDOWS.empty(); }, 3s));
  // The line reaches the file only if the selector has released the keyboard. The newline is
  // needed because the shell's read hands over whole lines.
  xdo({"type", "--delay", "5", "one\n"});
  ASSERT_TRUE(pump_until([&] { return reader.typed() == "one\n"; }, 5s)) << reader.typed();

  open_selector();
  xdo({"click", "3"});
  ASSERT_TRUE(pump_until([] { return capture::selector::WINDOWS.empty(); }, 3s));
  xdo({"type", "--delay", "5", "two\n"});
  // The file is appended to, so the first line is still expected in front of the second.
  ASSERT_TRUE(pump_until([&] { return reader.typed() == "one\ntwo\n"; }, 5s)) << reader.typed();

  // Time for a late save to appear, without which the check for an empty folder could pass too
  // early.
  testing_support::pump_for(300ms);
  EXPECT_TRUE(captures_in(folder.path()).empty());
}

TEST(SelectorX11, WindowsKeptFromTheLastSelectorShowTheNewFrozenFrames) {
  run_in_child("WindowsKeptFromTheLastSelectorShowTheNewFrozenFrames");
}
TEST_F(SelectorOnTwoMonitors, DISABLED_WindowsKeptFromTheLastSelectorShowTheNewFrozenFrames) {
  pointer_to(1300, 700);
  open_selector();
  // These are QPointers: one whose window was destroyed turns null and no longer matches, even if
  // a new window took the same address. The list itself empties on closing, so it has to be copied
  // while the selector is open.
  const std::vector<QPointer<capture::selector::SelectorPanel>> first = capture::selector::WINDOWS;
  xdo({"key", "Escape"});
  ASSERT_TRUE(pump_until([] { return capture::selector::WINDOWS.empty(); }, 3s));
  // Another desktop: the kept windows must not show the last selector's frames.
  ASSERT_TRUE(run({"xsetroot", "-solid", "#a05030"}));
  // The new colour must be on the screen before the shortcut is pressed, or the freeze could still
  // take the old desktop.
  ASSERT_TRUE(pump_until([] { return on_screen(0).pixelColor(5, 1075) == QColor("#a05030"); }, 5s));
  open_selector(); // waits until both displays show their new frozen frame, dimmed
  EXPECT_EQ(capture::selector::WINDOWS, first) << "the same windows, kept";
  EXPECT_EQ(as_qimage(frozen()[0].image).pixelColor(5, 1075), QColor("#a05030"));
}

TEST(SelectorX11, DragOnTheSecondDisplaySavesThatRegionOfTheFrozenFrame) {
  run_in_child("DragOnTheSecondDisplaySavesThatRegionOfTheFrozenFrame");
}
TEST_F(SelectorOnTwoMonitors, DISABLED_DragOnTheSecondDisplaySavesThatRegionOfTheFrozenFrame) {
  Xterm xterm(xterm_at("70x20+1000+50", "#602030"));
  ASSERT_TRUE(xterm.wait_active());
  pointer_to(1060, 100);
  open_selector();
  // The right display starts at x 960, so the global drag from (1060, 100) to (1360, 300) is the
  // local rectangle at (100, 100), 300 by 200. The end point is not part of it.
  drag({960 + 100, 100}, {960 + 400, 300});
  const auto file = wait_for_one_file();
  // Brought to one fixed pixel format, alpha included, for the pixel by pixel comparison.
  const QImage saved = QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGBA8888);
  const QImage expected = frozen_part(1, QRect(100, 100, 300, 200));
  ASSERT_EQ(saved.size(), QSize(300, 200));
  EXPECT_EQ(first_difference(saved, expected), "none") << "the saved file is that region of the frozen frame";
  EXPECT_TRUE(capture::selector::WINDOWS.empty());
}

TEST(SelectorX11, ClickOnAWindowCapturesItClippedToTheDisplay) {
  run_in_child("ClickOnAWindowCapturesItClippedToTheDisplay");
}
TEST_F(SelectorOnTwoMonitors, DISABLED_ClickOnAWindowCapturesItClippedToTheDisplay) {
  Xterm xterm(xterm_at("60x15+800+300", "#205020")); // across the two displays
  ASSERT_TRUE(xterm.wait_active());
  capture::screen::Window listed;
  // The window is found by the xterm's process id, and the wait lasts until the inventory lists
  // it.
  ASSERT_TRUE(pump_until([&] {
    auto inventory = capture::screen::inventory();
    if (!inventory) return false;
    for (const auto &w : inventory->windows)
      if (w.process_id == xterm.pid()) listed = w;
    return listed.window_id != 0;
  }));
  // Checks the set-up: the window must begin on the left display and reach past x 1000, where the
  // click lands.
  ASSERT_LT(listed.frame.x, 960);
  ASSERT_GT(listed.frame.x + listed.frame.width, 1000);
  pointer_to(1000, int(listed.frame.y + 50));
  open_selector();
  xdo({"click", "1"});
  const auto file = wait_for_one_file();
  EXPECT_NE(file.filename().string().find("Tovrane Shot - XTerm - "), std::string::npos) << file.filename();
  // The click is on the right display, so the part left of x 960 is cut off and the rest starts at
  // local x 0. A window from 800 to 1300, for example, would leave a width of 340.
  const QRect clipped(0, int(listed.frame.y), int(listed.frame.x + listed.frame.width) - 960, int(listed.frame.height));
  const QImage saved = QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGBA8888);
  ASSERT_EQ(saved.size(), clipped.size());
  EXPECT_EQ(first_difference(saved, frozen_part(1, clipped)), "none");
}

TEST(SelectorX11, SmallDragDoesNothingAndCtrlAtReleaseTakesALiveFrameLater) {
  run_in_child("SmallDragDoesNothingAndCtrlAtReleaseTakesALiveFrameLater");
}
TEST_F(SelectorOnTwoMonitors, DISABLED_SmallDragDoesNothingAndCtrlAtReleaseTakesALiveFrameLater) {
  pointer_to(1100, 200);
  open_selector();
  // Ten pixels wide but sixty high: one short side must be enough to refuse the selection. The
  // selector still closes.
  drag({1100, 200}, {1110, 260});
  ASSERT_TRUE(pump_until([] { return capture::selector::WINDOWS.empty(); }, 3s));
  testing_support::pump_for(300ms);
  EXPECT_TRUE(captures_in(folder.path()).empty());

  open_selector();
  drag({1100, 200}, {1300, 400}, {"ctrl"});
  ASSERT_TRUE(pump_until([] { return capture::selector::WINDOWS.empty(); }, 3s));
  // What the display shows after the selection is what the delayed frame holds.
  Xterm later(xterm_at("80x30+1000+100", "#c02020"));
  ASSERT_TRUE(later.wait_active());
  // The xterm is opened after the selector has closed and before the frame is taken. A second
  // later the folder must still be empty, which tells the delayed capture from an immediate one.
  testing_support::pump_for(1s);
  EXPECT_TRUE(captures_in(folder.path()).empty()) << "nothing before the delay";
  const auto file = wait_for_one_file(10s);
  const QImage saved(QString::fromStdString(file.string()));
  ASSERT_EQ(saved.size(), QSize(200, 200));
  // Local (190, 190) of the selection is global (1290, 390), inside the red xterm. The frozen
  // frame has another colour there, so red can only come from a live frame.
  EXPECT_EQ(saved.pixelColor(190, 190), QColor("#c02020"));
  EXPECT_NE(frozen_part(1, QRect(140, 200, 200, 200)).pixelColor(190, 190), QColor("#c02020"));
}

TEST(SelectorX11, CtrlCCopiesTheColourUnderThePointer) { run_in_child("CtrlCCopiesTheColourUnderThePointer"); }
TEST_F(SelectorOnTwoMonitors, DISABLED_CtrlCCopiesTheColourUnderThePointer) {
  Xterm xterm(xterm_at("40x10+1200+500", "#3050a0"));
  ASSERT_TRUE(xterm.wait_active());
  // Inside the xterm but below its two lines of text, so the pixel is plain background.
  pointer_to(1300, 620);
  open_selector();
  xdo({"key", "ctrl+c"});
  ASSERT_TRUE(pump_until([] { return notice_text() == "#3050A0"; }, 3s)) << notice_text();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "#3050A0");
  EXPECT_TRUE(capture::selector::WINDOWS.empty());
}

// The key is found by its place: with a layout that types another script the same key still copies.
TEST(SelectorX11, CtrlCCopiesTheColourWhateverScriptTheLayoutTypes) {
  run_in_child("CtrlCCopiesTheColourWhateverScriptTheLayoutTypes");
}
TEST_F(SelectorOnTwoMonitors, DISABLED_CtrlCCopiesTheColourWhateverScriptTheLayoutTypes) {
  struct Layout {
    const char *name;
    const char *c_key; // what the C key types in that layout
  };
  Xterm xterm(xterm_at("40x10+1200+500", "#3050a0"));
  ASSERT_TRUE(xterm.wait_active());
  for (const Layout layout : {Layout{"ru", "Cyrillic_es"}, Layout{"gr", "Greek_psi"}}) {
    SCOPED_TRACE(layout.name);
    // The layout is a setting of the X server, so it reaches both xdotool and this process, and
    // the last line of the case has to set it back.
    ASSERT_TRUE(run({"setxkbmap", layout.name}));
    // Overwrites the colour copied in the previous round, which would otherwise satisfy the wait
    // below at once.
    QGuiApplication::clipboard()->setText("before");
    pointer_to(1300, 620);
    open_selector();
    xdo({"key", QString("ctrl+") + layout.c_key});
    // EXPECT rather than ASSERT, so a failure in one layout still lets the loop go on and the us
    // layout be restored.
    EXPECT_TRUE(pump_until([] { return QGuiApplication::clipboard()->text() == "#3050A0"; }, 3s))
        << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_TRUE(pump_until([] { return capture::selector::WINDOWS.empty(); }, 3s));
    // If the key did not close the selector, this does, and the next round starts without one.
    capture::selector::close();
  }
  ASSERT_TRUE(run({"setxkbmap", "us"}));
}

TEST(SelectorX11, CtrlAReadsACodeInTheRectangleAndStaysSilentWithoutOne) {
  run_in_child("CtrlAReadsACodeInTheRectangleAndStaysSilentWithoutOne");
}
TEST_F(SelectorOnTwoMonitors, DISABLED_CtrlAReadsACodeInTheRectangleAndStaysSilentWithoutOne) {
  const std::string payload = "https://tovrane.example/selector?code=42";
  // Size 0 by 0 asks for the smallest matrix, one pixel per module. It is enlarged five times
  // below with Qt's default scaling, which does not smooth, so the edges stay sharp.
  const ZXing::BitMatrix bits = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(payload, 0, 0);
  QImage code(bits.width(), bits.height(), QImage::Format_RGB32);
  for (int y = 0; y < bits.height(); ++y)
    for (int x = 0; x < bits.width(); ++x) code.setPixel(x, y, bits.get(x, y) ? 0xff000000u : 0xffffffffu);
  QLabel shown;
  shown.setPixmap(QPixmap::fromImage(code.scaled(code.size() * 5)));
  // Without a frame the geometry set next is that of the code itself, starting at (1200, 300).
  shown.setWindowFlags(Qt::FramelessWindowHint);
  shown.setGeometry(1200, 300, code.width() * 5, code.height() * 5);
  shown.show();
  ASSERT_TRUE(pump_until([&] { return shown.isVisible(); }, 2s));
  // Being visible does not mean being drawn on the server, and the code must be there when the
  // displays are frozen.
  testing_support::pump_for(300ms);

  // No rectangle and no window under the pointer: nothing happens.
  pointer_to(1100, 900);
  open_selector();
  // The sequence is compared after the key press, so a notice that came and went in between would
  // be noticed too.
  const uint64_t notices = toast::sequence();
  xdo({"key", "ctrl+a"});
  testing_support::pump_for(300ms);
  EXPECT_EQ(capture::selector::WINDOWS.size(), 2u);
  EXPECT_EQ(toast::sequence(), notices);

  // A rectangle around the code, Ctrl+A while the button is down.
  pointer_to(1180, 280);
  xdo({"mousedown", "1"});
  pointer_to(1250, 350);
  // The drag starts 20 pixels above and to the left of the code and ends 20 pixels past its far
  // corner, so the rectangle holds all of it.
  pointer_to(1220 + code.width() * 5, 320 + code.height() * 5);
  testing_support::pump_for(100ms);
  on_screen(1).save(QString::fromStdString(testing_support::artefact_path("selector-drag.png").string()));
  // The release that follows reaches the closed selector in the same batch of events: it must not
  // select anything.
  xdo({"key", "ctrl+a"});
  xdo({"mouseup", "1"});
  ASSERT_TRUE(pump_until([] { return notice_text() == "Code copied."; }, 10s)) << notice_text();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), payload);
  EXPECT_TRUE(capture::selector::WINDOWS.empty());
  EXPECT_TRUE(captures_in(folder.path()).empty());
}

TEST(SelectorX11, ScrollModeHintsAndHandsTheAreaToTheScrollingCapture) {
  run_in_child("ScrollModeHintsAndHandsTheAreaToTheScrollingCapture");
}
TEST_F(SelectorOnTwoMonitors, DISABLED_ScrollModeHintsAndHandsTheAreaToTheScrollingCapture) {
  struct Started {
    capture::screen::Target target;
    capture::screen::Display display;
    Rect rect;
    bool save = false;
  };
  std::optional<Started> started;
  // Replaces the fixture's hooks. Nothing records the frames here, so frozen() stays empty, and
  // the case presses the key and waits by itself instead of using open_selector and on_screen.
  capture::Hooks roads;
  roads.open_selector = capture::selector::open;
  roads.close_selector = capture::selector::close;
  // Stands in for the scrolling capture: it records what it is handed, and no capture runs.
  roads.start_scroll = [&](capture::screen::Target target, capture::screen::Display display, Rect rect,
                           capture::CaptureOutput output) { started = Started{target, display, rect, output.save() != nullptr}; };
  capture::set_hooks(roads);
  ASSERT_TRUE(hotkeys::ACTIVE.has(app::CaptureKind::Scroll));

  pointer_to(1500, 500);
  xdo({"key", "alt+shift+5"});
  ASSERT_TRUE(pump_until([] { return capture::selector::WINDOWS.size() == 2 && capture::selector::WINDOWS[1]->isVisible(); }, 10s));
  EXPECT_EQ(canvas(1)->hint_label()->text().toStdString(), "  Drag the scroll area  ·  Esc cancel  ");
  // Alt at the release does not stop a scrolling capture.
  drag({960 + 100, 100}, {960 + 400, 300}, {"alt"});
  ASSERT_TRUE(pump_until([&] { return started.has_value(); }, 3s));
  EXPECT_TRUE(capture::selector::WINDOWS.empty());
  EXPECT_EQ(started->target.kind, capture::screen::Target::Kind::ScrollArea);
  // The target and the rectangle are local to the right display, 1060 - 960 = 100, while the
  // display's own frame stays in global coordinates.
  EXPECT_EQ(started->target.rect, (Rect{100, 100, 300, 200}));
  EXPECT_EQ(started->target.id, platform::display_id(QGuiApplication::screens().at(1)).value_or(0));
  EXPECT_EQ(started->display.frame, (Rect{960, 0, 960, 1080}));
  EXPECT_EQ(started->rect, (Rect{100, 100, 300, 200}));
  EXPECT_TRUE(started->save) << "the output chosen before the selector is handed on";
}
