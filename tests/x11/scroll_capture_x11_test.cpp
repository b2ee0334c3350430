// The scrolling capture end to end under the private X session, as the selector hands it over:
// the control panel over a real xterm holding a long numbered text, driven with real pointer and
// wheel input; the result is the PNG file the save road writes.
//
// The check needs the text's full rendering from elsewhere: the same xterm afterwards shows the
// text one screenful at a time (clear, print the next lines), each screen taken as a frame of the
// same area, and the screens stacked. Frames of a scrolling capture are enlarged to two pixels per
// point, which softens the rows at each frame's edges; the comparison allows those seams and
// nothing else: a line lost or repeated shifts everything below it.
#include "app/actions.h"
#include "capture/capture.h"
#include "capture/screen.h"
#include "capture/scroll/scroll.h"
#include "capture/selector/canvas.h"
#include "capture/selector/selector.h"
#include "editor/document.h"
#include "editor/ui/windows.h"
#include "hotkeys/hotkeys.h"
#include "platform/defaults.h"
#include "platform/own_windows.h"
#include "platform/window_frame.h"
#include "prefs/capture_folder.h"
#include "support/editor_windows.h"
#include "support/paged_text.h"
#include "support/test_support.h"
#include "support/x11_clients.h"
#include "toast/toast.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

extern char **environ;

using namespace std::chrono_literals;
using raster::RgbaImage;
using testing_support::xdotool;
namespace scroll = capture::scroll;
namespace screen = capture::screen;

namespace {

std::string output_of(const std::vector<std::string> &argv) {
  QStringList args;
  for (size_t i = 1; i < argv.size(); ++i) args << QString::fromStdString(argv[i]);
  QProcess p;
  p.start(QString::fromStdString(argv[0]), args);
  p.waitForFinished(10000);
  return p.readAllStandardOutput().trimmed().toStdString();
}

std::vector<std::filesystem::path> captures_in(const std::filesystem::path &dir) {
  std::vector<std::filesystem::path> out;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".png" && e.path().filename().string()[0] != '.') out.push_back(e.path());
  return out;
}

RgbaImage load(const std::filesystem::path &file) {
  return RgbaImage::from_qimage(QImage(QString::fromStdString(file.string())));
}

RgbaImage frame_of(const screen::Target &target) {
  auto frame = screen::frame_with_maximum(target, std::nullopt);
  EXPECT_TRUE(frame.ok()) << (frame.ok() ? "" : frame.error());
  return frame.ok() ? std::move(*frame) : RgbaImage();
}

// A frame of `target` once it holds still and differs from `before` (when given).
std::optional<RgbaImage> settled(const screen::Target &target, const RgbaImage *before, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  RgbaImage last = frame_of(target);
  int still = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    testing_support::pump_for(40ms);
    RgbaImage now = frame_of(target);
    still = now == last ? still + 1 : 0;
    if (still >= 2 && (!before || now != *before)) return now;
    last = std::move(now);
  }
  return std::nullopt;
}

// How far `joined` is from `expected`: rows that differ at all, and the largest mean difference
// of a row's bytes.
struct Difference {
  uint32_t rows = 0;
  double worst = 0;
  uint32_t first = 0;
};
Difference difference(const RgbaImage &joined, const RgbaImage &expected) {
  Difference d;
  for (uint32_t y = 0; y < std::min(joined.height, expected.height); ++y) {
    if (std::memcmp(joined.row(y), expected.row(y), joined.stride()) == 0) continue;
    if (d.rows++ == 0) d.first = y;
    uint64_t sum = 0;
    for (size_t i = 0; i < joined.stride(); ++i) sum += uint64_t(std::abs(int(joined.row(y)[i]) - int(expected.row(y)[i])));
    d.worst = std::max(d.worst, double(sum) / double(joined.stride()));
  }
  return d;
}

// A terminal holding lines of text (by default `lines` numbered lines of dense glyphs, each unlike
// the others), shown from a shell script that can later show them one screenful at a time.
class NumberedText {
public:
  static constexpr int kColumns = 80, kRows = 40;

  explicit NumberedText(int lines, std::string geometry = "+40+40") : lines_(lines) {
    testing_support::write_paged_text(dir_.path(), lines, kColumns, kRows, 5);
    launch(geometry);
  }
  // `text` in a terminal `columns` wide and `rows` high; lines too long for a row are cut.
  NumberedText(const std::vector<std::string> &text, int columns, int rows, std::string geometry = "+40+40")
      : lines_(int(text.size())), columns_(columns), rows_(rows) {
    testing_support::write_paged_lines(dir_.path(), testing_support::fitted_lines(text, columns), rows);
    launch(geometry);
  }

private:
  void launch(const std::string &geometry) {
    title_ = "tovrane-scroll-" + std::to_string(::getpid()) + "-" + std::to_string(++count_);
    std::vector<std::string> args = testing_support::paged_text_xterm(dir_.path(), columns_, rows_, geometry, title_);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "xterm", nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
  }

public:
  ~NumberedText() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

  // Waits for the window and the text; false when either does not come.
  bool ready() {
    if (pid_ <= 0) return false;
    window_ = output_of({"xdotool", "search", "--sync", "--limit", "1", "--name", "^" + title_ + "$"});
    if (window_.empty()) return false;
    if (!testing_support::pump_until([&] { return std::filesystem::exists(dir_ / "printed"); }, 10s)) return false;
    const std::string info = output_of({"xwininfo", "-id", window_});
    std::smatch m;
    auto number = [&](const char *label) {
      return std::regex_search(info, m, std::regex(std::string(label) + R"(:\s+(-?\d+))")) ? std::stoi(m[1]) : -1;
    };
    area_ = {double(number("Absolute upper-left X")), double(number("Absolute upper-left Y")), double(number("Width")),
             double(number("Height"))};
    line_height_ = int(area_.height) / rows_;
    return area_.width > 0 && int(area_.height) % rows_ == 0;
  }

  const std::string &window() const { return window_; }
  screen::Rect area() const { return area_; }
  QPoint centre() const { return QPoint(int(area_.x + area_.width / 2), int(area_.y + area_.height / 2)); }
  int line_height() const { return line_height_; }

  // Back to the top of the scrollback: wheel upwards until more clicks change nothing.
  bool to_top(const screen::Target &target) {
    RgbaImage shown = frame_of(target);
    for (int round = 0; round < 10; ++round) {
      xdotool({"mousemove", std::to_string(centre().x()), std::to_string(centre().y()), "click", "--repeat",
               std::to_string(lines_ / 4), "--delay", "1", "4"});
      auto moved = settled(target, &shown, round == 0 ? 3000ms : 800ms);
      if (!moved) {
        if (round == 0) {
          // The page never moved: keep what the screen showed and where the wheel went.
          QGuiApplication::primaryScreen()->grabWindow(0).save(
              QString::fromStdString(testing_support::artefact_path("scroll-to-top-unmoved.png").string()));
          ADD_FAILURE() << "the wheel moved nothing; the pointer is at "
                        << output_of({"xdotool", "getmouselocation", "--shell"}) << ", the page is " << window_;
        }
        return round > 0;
      }
      shown = std::move(*moved);
    }
    return false;
  }

  // The whole text as frames of `target` show it: one screenful at a time, stacked, and the empty
  // line the cursor sits on below it.
  RgbaImage rendering(const screen::Target &target, int scale) {
    RgbaImage shown = frame_of(target);
    RgbaImage out(shown.width, 0);
    for (int p = 0; p < pages(); ++p) {
      std::ofstream(dir_ / ("show" + std::to_string(p))) << "";
      auto page = settled(target, &shown, 5s);
      EXPECT_TRUE(page) << "page " << p << " did not appear";
      if (!page) return out;
      shown = *page;
      const size_t rows = size_t(std::min(rows_, lines_ - p * rows_)) * line_height_ * scale;
      out.pixels.insert(out.pixels.end(), page->pixels.begin(), page->pixels.begin() + rows * page->stride());
      out.height += uint32_t(rows);
    }
    out.pixels.resize(out.pixels.size() + size_t(line_height_) * scale * out.stride(), 255);
    out.height += uint32_t(line_height_ * scale);
    return out;
  }

private:
  int pages() const { return (lines_ + rows_ - 1) / rows_; }

  static inline int count_ = 0;
  testing_support::TempDir dir_;
  int lines_;
  int columns_ = kColumns, rows_ = kRows;
  std::string title_;
  pid_t pid_ = 0;
  std::string window_;
  screen::Rect area_;
  int line_height_ = 0;
};

// The joined capture in `file` against the text rendered a screenful at a time: only rows near
// the seams may differ, and only a little.
void expect_joined_like_rendering(const std::filesystem::path &file, NumberedText &text, const screen::Target &target) {
  const RgbaImage joined = load(file);
  const RgbaImage expected = text.rendering(target, 2);
  ASSERT_EQ(joined.width, expected.width);
  ASSERT_EQ(joined.height, expected.height);
  const Difference d = difference(joined, expected);
  if (d.rows > 60u || d.worst > 24.0) {
    // Both kept, to see whether the join or the rendering went wrong.
    static int failures = 0;
    const std::string stem = "scroll-mismatch-" + std::to_string(++failures);
    joined.view().save(QString::fromStdString(testing_support::artefact_path(stem + "-joined.png").string()));
    expected.view().save(QString::fromStdString(testing_support::artefact_path(stem + "-expected.png").string()));
  }
  EXPECT_LE(d.rows, 60u) << "first at row " << d.first;
  EXPECT_LE(d.worst, 24.0) << "first at row " << d.first << " (line " << d.first / (2 * text.line_height()) + 1 << ")";
}

// A window mapped right under the root, as the X server has it now (device pixels).
struct TopWindow {
  xcb_window_t id = 0;
  QRect frame;
  bool input_only = false;
  bool unmanaged = false;               // override-redirect: the window manager leaves it alone
  std::vector<xcb_window_t> children;   // the windows right inside it (a frame's client)
};

// Every window mapped right under the root, bottom to top, asked on a connection of its own.
std::vector<TopWindow> top_windows() {
  std::vector<TopWindow> out;
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return out;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  const xcb_window_t *children = tree ? xcb_query_tree_children(tree) : nullptr;
  for (int i = 0; tree && i < xcb_query_tree_children_length(tree); ++i) {
    xcb_get_window_attributes_reply_t *a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
    if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE) {
      TopWindow w{children[i], QRect(g->x, g->y, g->width, g->height), a->_class == XCB_WINDOW_CLASS_INPUT_ONLY,
                  bool(a->override_redirect), {}};
      xcb_query_tree_reply_t *inner = xcb_query_tree_reply(c, xcb_query_tree(c, children[i]), nullptr);
      if (inner)
        w.children.assign(xcb_query_tree_children(inner),
                          xcb_query_tree_children(inner) + xcb_query_tree_children_length(inner));
      free(inner);
      out.push_back(std::move(w));
    }
    free(a);
    free(g);
  }
  free(tree);
  xcb_disconnect(c);
  return out;
}

bool viewable(const QWidget *window) {
  auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t *c = x11 ? x11->connection() : nullptr;
  if (!c) return false;
  xcb_get_window_attributes_reply_t *a =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(window->winId())), nullptr);
  const bool out = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
  free(a);
  return out;
}

// Where a button's centre is on the screen as the X server has its window, once the window is
// there: on a busy machine the toolkit may not yet know where the window manager put it, and a
// window hidden for a frame is taken out of its frame meanwhile.
QPoint centre_on_screen(QPushButton *button) {
  const QPoint inside = button->mapTo(button->window(), button->rect().center());
  std::optional<QRect> window;
  testing_support::pump_until(
      [&] { return viewable(button->window()) && (window = platform::window_on_screen(button->window())); }, 10s);
  return window ? window->topLeft() + inside : button->mapToGlobal(button->rect().center());
}

class ScrollCapture : public ::testing::Test {
protected:
  void SetUp() override {
    auto &d = platform::Defaults::standard();
    d.set_string_array("AppleLanguages", {"en"});
    d.set_string("screenshotPostAction", "none");
    d.set_real("scrollCaptureInterval", 0.3);
    d.set_real("scrollCaptureStepStrength", 12);
    d.set_boolean("scrollCaptureAutoScroll", false);
    // Every frame of a display or area hides this program's windows over it: counting the hidings
    // counts the frames a run takes.
    screen::set_own_windows_hook([](bool hidden) {
      if (hidden) ++grabs;
      capture::screen::hide_own_windows(hidden);
    });
    auto adopted = prefs::adopt(folder.path().string());
    ASSERT_TRUE(adopted.ok()) << adopted.error();
    handle = *adopted;
    auto inventory = screen::inventory();
    ASSERT_TRUE(inventory.ok());
    ASSERT_FALSE(inventory->displays.empty());
    display = inventory->displays.front();
  }
  void TearDown() override {
    scroll::cancel_current();
    testing_support::pump_for(50ms);
    screen::set_own_windows_hook(nullptr);
  }

  capture::CaptureOutput output() const { return {capture::CaptureOutput::Save{"none", handle}}; }
  screen::Rect local(const screen::Rect &global) const {
    return {global.x - display.frame.x, global.y - display.frame.y, global.width, global.height};
  }
  screen::Target target_of(const screen::Rect &global) const {
    return screen::Target::scroll_area(display.display_id, local(global));
  }

  // Starts a scrolling capture of `global` as the selector would, and waits for its panel.
  void start(const screen::Rect &global) {
    scroll::start(target_of(global), display, local(global), output());
    ASSERT_TRUE(scroll::CURRENT);
    ASSERT_TRUE(testing_support::pump_until(
        [] { return !output_of({"xdotool", "search", "--onlyvisible", "--name", "^Scrolling Capture$"}).empty(); }, 5s));
    ASSERT_TRUE(testing_support::pump_until(
        [] { return scroll::CURRENT && scroll::CURRENT->panel->windowHandle()->isExposed(); }, 5s));
  }

  // Waits until a running capture has taken `count` more grabs (a frame takes at least two: one
  // more when the screen was still changing), or has ended.
  void wait_for_grabs(int count) {
    const int until = grabs + count;
    ASSERT_TRUE(testing_support::pump_until([&] { return grabs >= until || !scroll::CURRENT; }, 30s));
  }

  // Clicks a button of the panel with the pointer, as a user does.
  static void click(QPushButton *button) {
    ASSERT_TRUE(button);
    const QPoint p = centre_on_screen(button);
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(p.x()), std::to_string(p.y()), "click", "1"}));
  }
  // Clicks once a frame has been reported: the run is surely under way then.
  static void click_after_progress(QPushButton *button, const QString &before) {
    ASSERT_TRUE(testing_support::pump_until(
        [&] { return scroll::CURRENT && scroll::CURRENT->label && scroll::CURRENT->label->text() != before; }, 10s));
    click(button);
  }

  std::filesystem::path wait_for_capture(std::chrono::milliseconds patience = 30s) {
    std::vector<std::filesystem::path> files;
    EXPECT_TRUE(testing_support::pump_until([&] { return !(files = captures_in(folder.path())).empty(); }, patience));
    // The run is over once its collector has returned: no other file can come from it then.
    EXPECT_TRUE(testing_support::pump_until([] { return !scroll::CURRENT && !scroll::collecting(); }, patience));
    files = captures_in(folder.path());
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::filesystem::path() : files.front();
  }

  testing_support::TempDir folder;
  prefs::FolderHandle handle;
  screen::Display display;
  // Outlives the test: a frame still under way when it ends may run the hook after.
  static inline std::atomic<int> grabs{0};
};

TEST_F(ScrollCapture, AutomaticRunJoinsEveryLineOnceInOrderAndLeavesTheFocusOnThePage) {
  platform::Defaults::standard().set_boolean("scrollCaptureAutoScroll", true);
  NumberedText text(100);
  ASSERT_TRUE(text.ready());
  const screen::Target target = target_of(text.area());
  ASSERT_TRUE(text.to_top(target));
  ASSERT_EQ(output_of({"xdotool", "getactivewindow"}), text.window());

  start(text.area());
  ASSERT_TRUE(scroll::CURRENT->job);
  EXPECT_TRUE(scroll::CURRENT->job->automatic);
  EXPECT_EQ(std::to_string(scroll::CURRENT->job->window_number), text.window());
  EXPECT_EQ(scroll::CURRENT->label->text(), "The selected window will scroll automatically.");
  // The panel beside the page, as the user sees it.
  QScreen *primary = QGuiApplication::primaryScreen();
  const QRect panel = scroll::CURRENT->panel->frameGeometry();
  EXPECT_FALSE(panel.intersects(QRect(int(text.area().x), int(text.area().y), int(text.area().width), int(text.area().height))));
  primary->grabWindow(0, 0, 0, 1920, 700).save(QString::fromStdString(testing_support::artefact_path("scroll-panel.png").string()));

  click(scroll::CURRENT->start_button);
  ASSERT_TRUE(testing_support::pump_until([] { return scroll::CURRENT && scroll::CURRENT->start_button->text() == "Done"; }, 5s));
  // The run ends by itself once the page stops moving.
  const auto file = wait_for_capture();
  EXPECT_FALSE(scroll::CURRENT);
  EXPECT_TRUE(std::regex_match(file.filename().string(),
                               std::regex(R"(Tovrane Shot - Scroll - \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.\d{3}\.png)")))
      << file.filename();
  EXPECT_EQ(output_of({"xdotool", "getactivewindow"}), text.window()) << "the panel took the focus";

  expect_joined_like_rendering(file, text, target);
}


TEST_F(ScrollCapture, ScrolledByHandJoinsTheSame) {
  NumberedText text(100);
  ASSERT_TRUE(text.ready());
  const screen::Target target = target_of(text.area());
  ASSERT_TRUE(text.to_top(target));

  start(text.area());
  EXPECT_FALSE(scroll::CURRENT->job->automatic);
  EXPECT_EQ(scroll::CURRENT->label->text(), "Start, then scroll the selected area.");
  click(scroll::CURRENT->start_button);
  // Two wheel clicks (ten lines) after each frame that added rows, until past the end.
  QString seen = scroll::CURRENT->label->text();
  for (int round = 0; round < 8; ++round) {
    ASSERT_TRUE(testing_support::pump_until([&] { return scroll::CURRENT && scroll::CURRENT->label->text() != seen; }, 10s))
        << "round " << round;
    seen = scroll::CURRENT->label->text();
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(text.centre().x()), std::to_string(text.centre().y()), "click",
                         "--repeat", "2", "--delay", "1", "5"}));
  }
  // 61 lines to scroll, ten per round: the 7th round's clicks reach the end, the 8th's move nothing.
  ASSERT_EQ(seen.toStdString(), "8 frames · Select Done to finish");
  // By hand, frames that add nothing do not end the run: it waits for Done.
  wait_for_grabs(8);
  ASSERT_TRUE(scroll::CURRENT);
  EXPECT_EQ(scroll::CURRENT->label->text().toStdString(), "8 frames · Select Done to finish");
  click(scroll::CURRENT->start_button);
  const auto file = wait_for_capture();

  expect_joined_like_rendering(file, text, target);
}

TEST_F(ScrollCapture, DoneRightAfterStartKeepsThePanelOutOfTheFrames) {
  // The page under the panel's corner, and the whole display selected: the panel lies inside the
  // area, yet no frame may show it.
  NumberedText text(20, "-0+0");
  ASSERT_TRUE(text.ready());
  // A long pause after the first frame: Done comes in it, and one more frame ends the run.
  platform::Defaults::standard().set_real("scrollCaptureInterval", 2.0);
  const screen::Rect whole = display.frame;
  start(whole);
  const QRect panel = scroll::CURRENT->panel->frameGeometry();
  EXPECT_TRUE(panel.intersects(QRect(int(text.area().x), int(text.area().y), int(text.area().width), int(text.area().height))));
  QGuiApplication::primaryScreen()->grabWindow(0).save(
      QString::fromStdString(testing_support::artefact_path("scroll-panel-inside-area.png").string()));

  click(scroll::CURRENT->start_button);
  click_after_progress(scroll::CURRENT->start_button, scroll::CURRENT->label->text());
  ASSERT_TRUE(testing_support::pump_until([] { return !scroll::CURRENT || !scroll::CURRENT->start_button->isEnabled(); }, 5s));
  const auto file = wait_for_capture();
  const RgbaImage joined = load(file);
  // Two frames were taken, and the second showed nothing new: the area once, without the panel.
  const RgbaImage expected = frame_of(target_of(whole));
  ASSERT_EQ(joined.width, expected.width);
  ASSERT_EQ(joined.height, expected.height);
  const Difference d = difference(joined, expected);
  EXPECT_EQ(d.rows, 0u) << "first at row " << d.first;
  if (d.rows > 0) {
    joined.view().save(QString::fromStdString(testing_support::artefact_path("scroll-panel-inside-area-joined.png").string()));
    expected.view().save(QString::fromStdString(testing_support::artefact_path("scroll-panel-inside-area-expected.png").string()));
  }
}

// ---- pages whose lines differ only in a narrow column ----

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> numbers(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back(std::to_string(i));
  return lines;
}

std::vector<std::string> numbered_sentences(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back("line " + std::to_string(i) + " of a long numbered text, the same words on every line");
  return lines;
}

// A source file (this one) as `nl -ba` shows it: every line numbered in a narrow gutter. The
// compiler names it relative to where it compiled, the folder the suite is built in, so the
// suite finds it from wherever it is run.
std::vector<std::string> numbered_source(int count) {
  const std::filesystem::path source =
      std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / __FILE__;
  QProcess nl;
  nl.start("nl", {"-ba", QString::fromStdString(source.lexically_normal().string())});
  nl.waitForFinished(5000);
  std::vector<std::string> lines = lines_of(nl.readAllStandardOutput().toStdString());
  if (int(lines.size()) > count) lines.resize(size_t(count));
  return lines;
}

struct PageCase {
  const char *name;
  std::vector<std::string> (*lines)();
  int columns;
  bool automatic;
};

std::string case_name(const char *name) {
  std::string out;
  for (const char ch : std::string(name)) out += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return out;
}

class NarrowChanges : public ScrollCapture, public ::testing::WithParamInterface<PageCase> {};

// Every line once, in order, whether the page scrolls by itself or by the user's wheel, though
// only a few columns at one edge tell one line from the next.
TEST_P(NarrowChanges, EveryLineOnceInOrder) {
  const PageCase &c = GetParam();
  const std::vector<std::string> lines = c.lines();
  ASSERT_GT(lines.size(), 200u) << "no text for the page";
  constexpr int kRows = 40;
  platform::Defaults::standard().set_boolean("scrollCaptureAutoScroll", c.automatic);
  NumberedText text(lines, c.columns, kRows);
  ASSERT_TRUE(text.ready());
  const screen::Target target = target_of(text.area());
  ASSERT_TRUE(text.to_top(target));

  start(text.area());
  ASSERT_EQ(scroll::CURRENT->job->automatic, c.automatic);
  click(scroll::CURRENT->start_button);
  if (!c.automatic) {
    // Six wheel clicks (30 lines of the 40 shown) after each frame that added rows, to the end.
    const int rounds = (int(lines.size()) + 1 - kRows + 29) / 30;
    QString seen = scroll::CURRENT->label->text();
    for (int round = 0; round < rounds; ++round) {
      ASSERT_TRUE(testing_support::pump_until([&] { return scroll::CURRENT && scroll::CURRENT->label->text() != seen; }, 10s))
          << "round " << round << ": " << seen.toStdString();
      seen = scroll::CURRENT->label->text();
      ASSERT_TRUE(xdotool({"mousemove", std::to_string(text.centre().x()), std::to_string(text.centre().y()), "click",
                           "--repeat", "6", "--delay", "1", "5"}));
    }
    ASSERT_TRUE(testing_support::pump_until([&] { return scroll::CURRENT && scroll::CURRENT->label->text() != seen; }, 10s));
    click(scroll::CURRENT->start_button);
  }
  const auto file = wait_for_capture(90s);
  ASSERT_FALSE(file.empty());
  load(file).view().save(QString::fromStdString(
      testing_support::artefact_path("scroll-" + case_name(c.name) + ".png").string()));
  expect_joined_like_rendering(file, text, target);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, NarrowChanges,
    ::testing::Values(PageCase{"seq 1 400, automatic", [] { return numbers(400); }, 80, true},
                      PageCase{"seq 1 400, by hand", [] { return numbers(400); }, 80, false},
                      PageCase{"300 numbered lines, automatic", [] { return numbered_sentences(300); }, 80, true},
                      PageCase{"300 numbered lines, by hand", [] { return numbered_sentences(300); }, 80, false},
                      PageCase{"nl -ba source, narrow, automatic", [] { return numbered_source(240); }, 40, true},
                      PageCase{"nl -ba source, narrow, by hand", [] { return numbered_source(240); }, 40, false},
                      PageCase{"nl -ba source, wide, automatic", [] { return numbered_source(240); }, 160, true},
                      PageCase{"nl -ba source, wide, by hand", [] { return numbered_source(240); }, 160, false}),
    [](const auto &info) { return case_name(info.param.name); });

// Pointer input straight from this process (XTest on a connection of its own): a press or release
// is on the server when the call returns, so the test knows whether the panel was on screen then.
class Pointer {
public:
  Pointer() : conn_(xcb_connect(nullptr, nullptr)) {
    if (!xcb_connection_has_error(conn_)) root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
  }
  ~Pointer() { xcb_disconnect(conn_); }
  void move(QPoint p) { fake(XCB_MOTION_NOTIFY, 0, p); }
  void press(QPoint p) {
    move(p);
    fake(XCB_BUTTON_PRESS, 1, p);
  }
  void release() { fake(XCB_BUTTON_RELEASE, 1, QPoint()); }

private:
  void fake(uint8_t type, uint8_t detail, QPoint p) {
    xcb_test_fake_input(conn_, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE,
                        int16_t(p.x()), int16_t(p.y()), 0);
    free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); // done when this answers
  }
  xcb_connection_t *conn_;
  xcb_window_t root_ = 0;
};


// The panel over the selected area (the whole display) is hidden around every frame; a stand-in
// takes its place. A click on Done ends the run wherever it lands in that dance: on the panel, on
// the stand-in, pressed on one and released on the other.
class PanelOverTheArea : public ScrollCapture {
protected:
  void SetUp() override {
    ScrollCapture::SetUp();
    if (HasFatalFailure()) return;
    // Something to capture that changes nothing between frames: the run goes on until Done.
    text_ = std::make_unique<NumberedText>(20, "-0+0");
    ASSERT_TRUE(text_->ready());
  }

  // Starts a run over the whole display and waits until it runs.
  void start_run() {
    start(display.frame);
    const QRect panel = scroll::CURRENT->panel->frameGeometry();
    ASSERT_TRUE(panel.intersects(QRect(0, 0, int(display.frame.width), int(display.frame.height))));
    // Done takes Start's place; found while the panel is surely on screen, before any frame.
    done_ = centre_on_screen(scroll::CURRENT->start_button);
    click(scroll::CURRENT->start_button);
    ASSERT_TRUE(testing_support::pump_until(
        [] { return scroll::CURRENT && scroll::CURRENT->start_button->text() == "Done"; }, 5s));
  }
  static bool hidden() { return scroll::CURRENT && !scroll::CURRENT->panel->isVisible(); }
  static bool shown() {
    return scroll::CURRENT && scroll::CURRENT->panel->isVisible() && scroll::CURRENT->panel->windowHandle()->isExposed();
  }
  // Waits for the run's end and its file, and removes the file for the next run.
  void expect_run_ended(const std::string &how) {
    EXPECT_TRUE(testing_support::pump_until([] { return !scroll::CURRENT; }, 15s))
        << how << ": the click on Done was lost; the pointer is at "
        << output_of({"xdotool", "getmouselocation", "--shell"}) << ", the panel's frame is at " << frames();
    if (scroll::CURRENT) {
      QGuiApplication::primaryScreen()->grabWindow(0).save(
          QString::fromStdString(testing_support::artefact_path("scroll-done-lost.png").string()));
      scroll::cancel_current();
      return;
    }
    const auto file = wait_for_capture();
    if (!file.empty()) std::filesystem::remove(file);
  }

  // The windows right under the root that hold `point`, bottom to top, as the server stacks them:
  // which of them took a lost click.
  static std::string stack_at(QPoint point, xcb_window_t panel) {
    std::ostringstream out;
    for (const TopWindow &w : top_windows()) {
      if (!w.frame.contains(point)) continue;
      out << " [" << w.id << (w.input_only ? " input-only" : "") << (w.unmanaged ? " unmanaged" : "") << " "
          << w.frame.x() << "," << w.frame.y() << " " << w.frame.width() << "x" << w.frame.height();
      if (w.id == panel || std::find(w.children.begin(), w.children.end(), panel) != w.children.end())
        out << " the panel";
      out << "]";
    }
    return out.str();
  }

  // The panel's frame as the toolkit and as the X server have it.
  static std::string frames() {
    if (!scroll::CURRENT || !scroll::CURRENT->panel) return "(no panel)";
    const auto text = [](QRect r) {
      return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
             std::to_string(r.height());
    };
    return text(scroll::CURRENT->panel->frameGeometry()) + " to the toolkit, " +
           text(scroll::CURRENT->panel->frame_on_screen()) + " on the server; its window is " +
           std::to_string(scroll::CURRENT->panel->winId()) + "; the windows there, bottom to top:" +
           stack_at(scroll::CURRENT->panel->frame_on_screen().center(), xcb_window_t(scroll::CURRENT->panel->winId()));
  }

  std::unique_ptr<NumberedText> text_;
  Pointer pointer_;
  QPoint done_; // where Done is on the screen
};

TEST_F(PanelOverTheArea, DoneClickedAtRandomMomentsAlwaysEndsTheRun) {
  std::mt19937 random(::getpid());
  for (int run = 0; run < 20; ++run) {
    start_run();
    ASSERT_FALSE(HasFatalFailure());
    // A moment somewhere in the frames' rhythm: a frame every 0.3 s, the panel hidden around each.
    testing_support::pump_for(std::chrono::milliseconds(random() % 900));
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(done_.x()), std::to_string(done_.y()), "click", "1"}));
    expect_run_ended("run " + std::to_string(run));
  }
}

TEST_F(PanelOverTheArea, DoneEndsTheRunWhereverPressAndReleaseLand) {
  struct Case {
    const char *name;
    bool (*press_when)();
    bool (*release_when)();
  };
  for (const Case &c : {Case{"pressed and released while the panel is hidden", hidden, hidden},
                        Case{"pressed on the panel, released while it is hidden", shown, hidden},
                        Case{"pressed while the panel is hidden, released once it is back", hidden, shown}}) {
    start_run();
    ASSERT_FALSE(HasFatalFailure());
    const QPoint done = done_;
    ASSERT_TRUE(testing_support::pump_until(c.press_when, 10s)) << c.name;
    pointer_.press(done);
    ASSERT_TRUE(testing_support::pump_until([&] { return !scroll::CURRENT || c.release_when(); }, 10s)) << c.name;
    pointer_.release();
    expect_run_ended(c.name);
  }
}

// The windows mapped right under the root that take input but show nothing and that the window
// manager leaves alone, as the X server has them now (device pixels).
std::vector<QRect> input_only_windows() {
  std::vector<QRect> out;
  for (const TopWindow &w : top_windows())
    if (w.input_only && w.unmanaged) out.push_back(w.frame);
  return out;
}

// Hidden for a frame, the panel leaves a stand-in exactly where it was, which shows nothing: the
// screen there is the page under the panel. The screenshot outlines where the stand-in lies.
TEST_F(PanelOverTheArea, AStandInThatShowsNothingTakesThePanelsPlaceWhileItIsHidden) {
  start_run();
  ASSERT_FALSE(HasFatalFailure());
  const QRect panel = scroll::CURRENT->panel->frame_on_screen();
  std::vector<QRect> stand_ins;
  // Caught between a frame's hiding and showing, both on this thread.
  ASSERT_TRUE(testing_support::pump_until([&] { return hidden() && !(stand_ins = input_only_windows()).empty(); }, 10s));
  QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  ASSERT_TRUE(hidden()) << "the panel came back before the screen was read";
  EXPECT_TRUE(std::find(stand_ins.begin(), stand_ins.end(), panel) != stand_ins.end())
      << "no stand-in over the panel's frame " << panel.x() << "," << panel.y() << " " << panel.width() << "x"
      << panel.height();

  QPainter painter(&shot);
  painter.setPen(QPen(QColor(230, 0, 160), 2, Qt::DashLine));
  painter.drawRect(panel.adjusted(-2, -2, 1, 1));
  const QString note = "stand-in for the panel: takes clicks, draws nothing";
  const QRect label = painter.fontMetrics().boundingRect(note).adjusted(-4, -2, 4, 2);
  const QRect placed = label.translated(panel.left() - label.left(), panel.bottom() + 8 - label.top());
  painter.fillRect(placed, Qt::white);
  painter.drawText(placed, Qt::AlignCenter, note);
  painter.end();
  shot.copy(panel.adjusted(-420, -40, 40, 120).intersected(shot.rect()))
      .save(QString::fromStdString(testing_support::artefact_path("scroll-panel-stand-in.png").string()));

  click(scroll::CURRENT->start_button);
  expect_run_ended("the stand-in's run");
}

// Reads a rectangle of the screen back every 50 ms on a connection of its own, and listens for the
// window there being unmapped, until stopped.
class ScreenWatch {
public:
  ScreenWatch(QRect rect, xcb_window_t window) : rect_(rect), window_(window) {
    conn_ = xcb_connect(nullptr, nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(conn_, window_, XCB_CW_EVENT_MASK, &mask);
    reference_ = grab();
    thread_ = std::thread([this] {
      while (!stop_) {
        if (grab() != reference_) ++changed_;
        ++reads_;
        while (xcb_generic_event_t *e = xcb_poll_for_event(conn_)) {
          if ((e->response_type & 0x7f) == XCB_UNMAP_NOTIFY) ++unmapped_;
          free(e);
        }
        std::this_thread::sleep_for(50ms); // the rate of the look, not a wait for anything
      }
    });
  }
  ~ScreenWatch() {
    stop_ = true;
    thread_.join();
    xcb_disconnect(conn_);
  }
  int changed() const { return changed_; }
  int unmapped() const { return unmapped_; }
  int reads() const { return reads_; }

private:
  std::vector<uint8_t> grab() {
    auto *reply = xcb_get_image_reply(conn_,
                                      xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(rect_.x()),
                                                    int16_t(rect_.y()), uint16_t(rect_.width()), uint16_t(rect_.height()), ~0u),
                                      nullptr);
    std::vector<uint8_t> bytes;
    if (reply) bytes.assign(xcb_get_image_data(reply), xcb_get_image_data(reply) + xcb_get_image_data_length(reply));
    free(reply);
    return bytes;
  }

  QRect rect_;
  xcb_window_t window_;
  xcb_connection_t *conn_;
  xcb_window_t root_ = 0;
  std::vector<uint8_t> reference_;
  std::atomic<bool> stop_{false};
  std::atomic<int> changed_{0}, unmapped_{0}, reads_{0};
  std::thread thread_;
};

// Frames are taken again and again during a run; only this program's windows over the area may
// go for them. A pinned picture elsewhere stays on screen, unchanged, the whole run.
TEST_F(ScrollCapture, APinnedPictureBesideTheAreaStaysOnScreenThroughTheRun) {
  platform::Defaults::standard().set_boolean("scrollCaptureAutoScroll", true);
  NumberedText text(100);
  ASSERT_TRUE(text.ready());
  const screen::Target target = target_of(text.area());
  ASSERT_TRUE(text.to_top(target));

  raster::RgbaImage picture(400, 300);
  for (uint32_t y = 0; y < picture.height; ++y)
    for (uint32_t x = 0; x < picture.width; ++x) {
      uint8_t *p = picture.at(x, y);
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x ^ y), p[3] = 255;
    }
  const size_t before = editor::ui::WINDOWS.size();
  ASSERT_TRUE(editor::ui::open_window(editor::ui::Source::capture("Tovrane Shot pinned.png"), true, nullptr,
                                      editor::document::Document(std::make_shared<const RgbaImage>(picture)))
                  .ok());
  ASSERT_EQ(editor::ui::WINDOWS.size(), before + 1);
  struct Close {
    ~Close() { testing_support::close_editor_windows(); }
  } close;
  QWidget *pinned = nullptr;
  for (const auto &[address, w] : editor::ui::WINDOWS) pinned = w.get();
  ASSERT_TRUE(testing_support::pump_until([&] { return pinned->isVisible() && pinned->windowHandle()->isExposed(); }, 5s));
  pinned->move(1400, 650);
  ASSERT_TRUE(testing_support::pump_until([&] { return pinned->frameGeometry().topLeft() == QPoint(1400, 650); }, 5s));
  const QRect area(int(text.area().x), int(text.area().y), int(text.area().width), int(text.area().height));
  ASSERT_FALSE(pinned->frameGeometry().intersects(area));
  // Shown and still: two looks alike.
  ASSERT_TRUE(testing_support::pump_until([&] {
    const QImage a = QGuiApplication::primaryScreen()->grabWindow(0, 1400, 650, pinned->width(), pinned->height()).toImage();
    testing_support::pump_for(60ms);
    return a == QGuiApplication::primaryScreen()->grabWindow(0, 1400, 650, pinned->width(), pinned->height()).toImage();
  }, 5s));

  start(text.area());
  ASSERT_FALSE(scroll::CURRENT->panel->frameGeometry().intersects(pinned->frameGeometry()));
  {
    ScreenWatch watch(pinned->geometry(), xcb_window_t(pinned->winId()));
    click(scroll::CURRENT->start_button);
    const auto file = wait_for_capture();
    EXPECT_FALSE(file.empty());
    EXPECT_GT(watch.reads(), 0);
    EXPECT_EQ(watch.unmapped(), 0) << "the pinned picture was unmapped during the run";
    EXPECT_EQ(watch.changed(), 0) << "the pinned picture left the screen during the run";
    if (!file.empty()) expect_joined_like_rendering(file, text, target);
  }
}

TEST_F(ScrollCapture, CancelBeforeOrDuringTheRunLeavesNothing) {
  NumberedText text(60);
  ASSERT_TRUE(text.ready());
  const uint64_t notices = toast::sequence();

  start(text.area());
  click(scroll::CURRENT->panel->cancel_button());
  ASSERT_TRUE(testing_support::pump_until([] { return !scroll::CURRENT; }, 5s));
  ASSERT_TRUE(testing_support::pump_until(
      [] { return output_of({"xdotool", "search", "--onlyvisible", "--name", "^Scrolling Capture$"}).empty(); }, 5s));

  start(text.area());
  click(scroll::CURRENT->start_button);
  click_after_progress(scroll::CURRENT->panel->cancel_button(), scroll::CURRENT->label->text());
  ASSERT_TRUE(testing_support::pump_until([] { return !scroll::CURRENT; }, 5s));
  // The collector sees the cancel within its next look, and returns without a result.
  ASSERT_TRUE(testing_support::pump_until([] { return !scroll::collecting(); }, 10s));
  EXPECT_TRUE(captures_in(folder.path()).empty());
  EXPECT_EQ(toast::sequence(), notices);
}

TEST_F(ScrollCapture, ASecondCaptureCancelsTheFirst) {
  NumberedText text(60);
  ASSERT_TRUE(text.ready());
  start(text.area());
  click(scroll::CURRENT->start_button);
  ASSERT_TRUE(testing_support::pump_until(
      [] { return scroll::CURRENT && scroll::CURRENT->label->text() == "1 frames · Select Done to finish"; }, 10s));
  const scroll::State first = scroll::CURRENT->state;

  const screen::Rect half{text.area().x, text.area().y, text.area().width, text.area().height / 2};
  start(half);
  EXPECT_EQ(scroll::phase(first), scroll::Phase::Cancelled);
  EXPECT_NE(scroll::CURRENT->state, first);
  EXPECT_EQ(scroll::phase(scroll::CURRENT->state), scroll::Phase::Idle);
  ASSERT_TRUE(testing_support::pump_until([] { return !scroll::collecting(); }, 10s)) << "the first run goes on";
  const std::string panels = output_of({"xdotool", "search", "--onlyvisible", "--name", "^Scrolling Capture$"});
  EXPECT_EQ(std::count(panels.begin(), panels.end(), '\n'), 0) << panels;
  EXPECT_TRUE(captures_in(folder.path()).empty());
  ASSERT_TRUE(scroll::CURRENT);
  EXPECT_EQ(scroll::CURRENT->label->text(), "Start, then scroll the selected area.");
}


TEST_F(ScrollCapture, AnotherWindowOverThePointTurnsTheRunToManualSilently) {
  platform::Defaults::standard().set_boolean("scrollCaptureAutoScroll", true);
  NumberedText text(100);
  ASSERT_TRUE(text.ready());
  const screen::Target target = target_of(text.area());
  ASSERT_TRUE(text.to_top(target));
  start(text.area());
  ASSERT_TRUE(scroll::CURRENT->job->automatic);
  click(scroll::CURRENT->start_button);
  ASSERT_TRUE(testing_support::pump_until(
      [] { return scroll::CURRENT && scroll::CURRENT->label->text() == "2 frames · Select Done to finish"; }, 10s));

  // A window comes up over the middle of the area: the page is no longer the one under the point.
  testing_support::Xterm::Options o;
  o.title = "tovrane-cover";
  o.geometry = "20x5+" + std::to_string(text.centre().x() - 40) + "+" + std::to_string(text.centre().y() - 30);
  testing_support::Xterm cover(o);
  ASSERT_TRUE(cover.wait_active());
  // By hand now: frames that add nothing no longer end the run (the wheel, still turning, would
  // have moved nothing under the point, and two such frames end an automatic run), and nothing is
  // said.
  const uint64_t notices = toast::sequence();
  wait_for_grabs(8);
  ASSERT_TRUE(scroll::CURRENT) << "the run ended by itself";
  EXPECT_EQ(toast::sequence(), notices);
  const QString before = scroll::CURRENT->label->text();
  wait_for_grabs(8);
  ASSERT_TRUE(scroll::CURRENT) << "the run ended by itself";
  EXPECT_EQ(scroll::CURRENT->label->text(), before) << "the page still scrolls";
  click(scroll::CURRENT->start_button);
  const auto file = wait_for_capture();
  EXPECT_FALSE(file.empty());
}

TEST_F(ScrollCapture, ResultsReachTheSaveRoadOrANoticeAndStaleOnesAreDropped) {
  const screen::Rect area{100, 100, 200, 100};
  const auto notice = [] { return toast::panel() ? toast::panel()->accessibleName().toStdString() : std::string(); };
  RgbaImage image(400, 200);
  std::fill(image.pixels.begin(), image.pixels.end(), 0x80);

  // A run that ended early: what was collected is saved, with the reason under the notice.
  start(area);
  scroll::State state = scroll::CURRENT->state;
  scroll::deliver(output(), scroll::Stitched{image, "Display disconnected before capture."}, state);
  EXPECT_FALSE(scroll::CURRENT);
  const auto file = wait_for_capture();
  EXPECT_EQ(load(file), image);
  ASSERT_TRUE(testing_support::pump_until(
      [&] { return notice() == "Saved the portion captured so far.\nDisplay disconnected before capture."; }, 5s))
      << notice();

  // A run that failed before its first frame: only the notice.
  start(area);
  scroll::deliver(output(), std::string("Empty pixel selection"), scroll::CURRENT->state);
  EXPECT_FALSE(scroll::CURRENT);
  ASSERT_TRUE(testing_support::pump_until([&] { return notice() == "Empty pixel selection"; }, 5s)) << notice();

  // The result of a capture that is no longer on screen changes nothing.
  start(area);
  const uint64_t notices = toast::sequence();
  scroll::deliver(output(), scroll::Stitched{image, std::nullopt}, state);
  scroll::deliver(output(), std::string("late"), state);
  scroll::show_progress(state, 9);
  testing_support::pump_for(300ms);
  ASSERT_TRUE(scroll::CURRENT);
  EXPECT_EQ(scroll::CURRENT->label->text(), "Start, then scroll the selected area.");
  EXPECT_EQ(captures_in(folder.path()).size(), 1u);
  EXPECT_EQ(toast::sequence(), notices);
}

TEST_F(ScrollCapture, FromTheShortcutThroughTheSelectorToTheFile) {
  platform::Defaults::standard().set_boolean("scrollCaptureAutoScroll", true);
  capture::Hooks roads;
  roads.open_selector = capture::selector::open;
  roads.close_selector = capture::selector::close;
  roads.start_scroll = scroll::start;
  capture::set_hooks(roads);
  hotkeys::set_hooks({app::start_shortcut});
  hotkeys::register_all();
  struct Undo {
    ~Undo() {
      capture::selector::close();
      hotkeys::unregister_all();
      capture::set_hooks({});
    }
  } undo;
  ASSERT_TRUE(hotkeys::ACTIVE.has(app::CaptureKind::Scroll));

  NumberedText text(70);
  ASSERT_TRUE(text.ready());
  const screen::Target target = target_of(text.area());
  ASSERT_TRUE(text.to_top(target));

  ASSERT_TRUE(xdotool({"key", "alt+shift+5"}));
  ASSERT_TRUE(testing_support::pump_until(
      [] {
        return !capture::selector::WINDOWS.empty() && capture::selector::WINDOWS.front()->isVisible() &&
               capture::selector::WINDOWS.front()->windowHandle()->isExposed();
      },
      10s));
  const screen::Rect a = text.area();
  auto to = [](double x, double y) {
    return xdotool({"mousemove", std::to_string(int(x)), std::to_string(int(y))}) &&
           testing_support::pump_until([&] { return QCursor::pos() == QPoint(int(x), int(y)); }, 3s);
  };
  ASSERT_TRUE(to(a.x, a.y));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  ASSERT_TRUE(to(a.x + a.width / 2, a.y + a.height / 2));
  ASSERT_TRUE(to(a.x + a.width, a.y + a.height));
  ASSERT_TRUE(xdotool({"mouseup", "1"}));

  ASSERT_TRUE(testing_support::pump_until([] { return scroll::CURRENT && scroll::CURRENT->panel->isVisible(); }, 5s));
  EXPECT_TRUE(capture::selector::WINDOWS.empty());
  ASSERT_TRUE(scroll::CURRENT->job);
  EXPECT_EQ(scroll::CURRENT->job->target.rect, local(a));
  EXPECT_TRUE(scroll::CURRENT->job->automatic);
  ASSERT_TRUE(testing_support::pump_until([] { return scroll::CURRENT->panel->windowHandle()->isExposed(); }, 5s));
  click(scroll::CURRENT->start_button);
  const auto file = wait_for_capture();
  ASSERT_FALSE(file.empty());

  expect_joined_like_rendering(file, text, target);
}

// ---- a web page in a real browser ----

// A long page of sections, each a row of red and blue cells that spell its number in binary above
// a paragraph of text; with `fixed_bands`, under a header that sticks to the top and over a footer
// fixed to the bottom. Every section is `kSection` CSS pixels tall, so where each number must
// appear is known.
constexpr int kSections = 14, kSection = 200, kBar = 30, kCells = 10, kCell = 80;
constexpr int kHeader = 50, kFooter = 40;

std::string long_page(const std::string &title, bool fixed_bands) {
  std::string page = R"(<!doctype html><html><head><meta charset="utf-8"><title>)" + title + R"(</title>
<style>body{margin:0;font:15px/1.4 sans-serif;background:#fff;color:#222}
header{position:sticky;top:0;height:50px;background:#283c5a;color:#fff;font-size:20px;line-height:50px;padding-left:12px}
footer{position:fixed;bottom:0;left:0;right:0;height:40px;background:#cfe8cf;line-height:40px;padding-left:12px}
.s{height:200px;overflow:hidden}.bar{display:flex;height:30px}.bar i{width:80px;height:30px;flex:none}
.one{background:rgb(200,30,30)}.zero{background:rgb(30,30,200)}p{margin:6px 12px}main{padding-bottom:40px}</style>
</head><body>)";
  page += fixed_bands ? "<header>A long page</header><main>" : "<main style='padding:20px 0 0'>";
  const char *words[] = {"alpha", "beta", "gamma", "delta", "scroll", "capture", "page", "river"};
  for (int k = 0; k < kSections; ++k) {
    page += "<div class=s><div class=bar>";
    for (int b = 0; b < kCells; ++b) page += (k >> b) & 1 ? "<i class=one></i>" : "<i class=zero></i>";
    page += "</div><p><b>Section " + std::to_string(k) + "</b> ";
    for (int w = 0; w < 60; ++w) page += std::string(words[(k * 7 + w * 3) % 8]) + std::to_string(k * 60 + w) + " ";
    page += "</p></div>";
  }
  page += "</main>";
  if (fixed_bands) page += "<footer>A footer that stays</footer>";
  return page + "</body></html>";
}

class Browser {
public:
  Browser(const std::filesystem::path &page, const std::string &geometry_position, const std::string &size) {
    std::vector<std::string> args{"chromium", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                  "--no-default-browser-check", "--password-store=basic",
                                  "--user-data-dir=" + (profile_ / "profile").string(),
                                  "--window-position=" + geometry_position, "--window-size=" + size,
                                  "--app=file://" + page.string()};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP); // its helpers go with it
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    if (::posix_spawnp(&pid_, "chromium", &files, &attributes, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
  }
  ~Browser() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

private:
  testing_support::TempDir profile_;
  pid_t pid_ = 0;
};

// One row of cells found in the joined image: its number and the rows it spans.
struct FoundBar {
  int number;
  uint32_t top, rows;
};

std::vector<FoundBar> bars_in(const RgbaImage &image, int scale) {
  auto near = [](const uint8_t *p, int r, int g, int b) {
    return std::abs(p[0] - r) <= 12 && std::abs(p[1] - g) <= 12 && std::abs(p[2] - b) <= 12;
  };
  std::vector<FoundBar> found;
  for (uint32_t y = 0; y < image.height; ++y) {
    int number = 0;
    bool bar = true;
    for (int b = 0; b < kCells && bar; ++b) {
      const uint8_t *p = image.at(uint32_t((b * kCell + kCell / 2) * scale), y);
      if (near(p, 200, 30, 30)) number |= 1 << b;
      else bar = near(p, 30, 30, 200);
    }
    if (!bar) continue;
    if (!found.empty() && found.back().number == number && found.back().top + found.back().rows == y)
      ++found.back().rows;
    else
      found.push_back({number, y, 1});
  }
  return found;
}

// Rows in [from, to) of the image whose pixel at column `x` has the colour (r, g, b).
uint32_t rows_coloured(const RgbaImage &image, uint32_t x, uint8_t r, uint8_t g, uint8_t b, uint32_t from, uint32_t to) {
  uint32_t n = 0;
  for (uint32_t y = from; y < to; ++y) {
    const uint8_t *p = image.at(x, y);
    n += p[0] == r && p[1] == g && p[2] == b;
  }
  return n;
}

class BrowserPage : public ScrollCapture, public ::testing::WithParamInterface<bool> {};

TEST_P(BrowserPage, ComesOutWhole) {
  const bool fixed_bands = GetParam();
  testing_support::TempDir site;
  const std::string title = "tovrane-page-" + std::to_string(::getpid()) + (fixed_bands ? "-bands" : "-plain");
  std::ofstream(site / "page.html") << long_page(title, fixed_bands);
  platform::Defaults::standard().set_boolean("scrollCaptureAutoScroll", true);
  ASSERT_TRUE(xdotool({"mousemove", "1900", "1060"})); // no hover effects on the page

  Browser browser(site / "page.html", "40,40", "900,640");
  ASSERT_TRUE(browser.started());
  // Searching while the browser makes and drops its start-up windows can end in an X error, so the
  // search is repeated until the page's window is there.
  std::string window;
  testing_support::pump_until([&] {
    window = output_of({"xdotool", "search", "--onlyvisible", "--limit", "1", "--name", "^" + title + "$"});
    return !window.empty();
  }, std::chrono::seconds(30));
  ASSERT_FALSE(window.empty()) << "no browser window";
  const std::string info = output_of({"xwininfo", "-id", window});
  std::smatch m;
  auto number = [&](const char *label) {
    return std::regex_search(info, m, std::regex(std::string(label) + R"(:\s+(-?\d+))")) ? std::stoi(m[1]) : -1;
  };
  // The whole window, the browser's own frame included, as a user would drag it: the frame stays
  // put like any header or footer of a page.
  const screen::Rect area{double(number("Absolute upper-left X")), double(number("Absolute upper-left Y")),
                          double(number("Width")), double(number("Height"))};
  ASSERT_GT(area.width, kCells * kCell);
  const screen::Target target = target_of(area);
  // Loaded once the first section's cells are on screen and hold still.
  ASSERT_TRUE(testing_support::pump_until([&] {
    auto shown = settled(target, nullptr, 1000ms);
    return shown && !bars_in(*shown, 2).empty();
  }, 20s)) << "the page did not load";

  start(area);
  ASSERT_TRUE(scroll::CURRENT->job->automatic) << "no window under the point";
  click(scroll::CURRENT->start_button);
  ASSERT_TRUE(xdotool({"mousemove", "1900", "1060"}));
  const auto file = wait_for_capture(40s);
  ASSERT_FALSE(file.empty());
  const RgbaImage joined = load(file);
  joined.view().save(QString::fromStdString(
      testing_support::artefact_path(fixed_bands ? "scroll-browser-page-bands.png" : "scroll-browser-page.png").string()));

  // Every section once, in order, whole, and exactly one section's height below the one before.
  const std::vector<FoundBar> bars = bars_in(joined, 2);
  ASSERT_EQ(bars.size(), size_t(kSections));
  for (int k = 0; k < kSections; ++k) {
    EXPECT_EQ(bars[k].number, k);
    EXPECT_EQ(bars[k].rows, uint32_t(2 * kBar)) << "section " << k;
    if (k > 0) {
      EXPECT_EQ(bars[k].top - bars[k - 1].top, uint32_t(2 * kSection)) << "section " << k;
    }
  }
  if (fixed_bands) {
    // The footer once, whole, below everything; the header once above everything (the browser's
    // own bar may shade its top rows).
    EXPECT_EQ(rows_coloured(joined, 20, 0xcf, 0xe8, 0xcf, bars.back().top, joined.height), uint32_t(2 * kFooter));
    const uint32_t header = rows_coloured(joined, 20, 0x28, 0x3c, 0x5a, 0, bars.front().top);
    EXPECT_GE(header, uint32_t(2 * kHeader - 20));
    EXPECT_LE(header, uint32_t(2 * kHeader));
    EXPECT_EQ(rows_coloured(joined, 20, 0x28, 0x3c, 0x5a, bars.front().top, joined.height), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, BrowserPage, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "WithStickyHeaderAndFixedFooter" : "Plain"; });

} // namespace
