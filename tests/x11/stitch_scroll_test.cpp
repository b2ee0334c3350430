// The frame stitcher on frames of a real scrolling client: an xterm holding a long text is scrolled
// with wheel events and its text area grabbed after each step.
//
// The check needs a rendering of the whole text that owes nothing to the stitcher. A terminal draws
// each line the same wherever it stands on screen, so the same xterm is afterwards made to show
// the text one screenful at a time (clear, print the next lines); stacking those screens gives the
// text's full rendering. The stitched image must equal it row for row: every line present once, in
// order, nothing lost, nothing repeated.
#include "capture/stitch.h"
#include "support/paged_text.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using namespace std::chrono_literals;
using raster::RgbaImage;

constexpr int kColumns = 80, kRows = 24, kLines = 150;

struct Region {
  int16_t x, y;
  uint16_t width, height;
};

class Display {
public:
  Display() : conn_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(conn_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
  }
  ~Display() { xcb_disconnect(conn_); }
  bool ok() const { return !xcb_connection_has_error(conn_) && root_ != 0; }

  std::optional<Region> window_region(xcb_window_t window) {
    auto *geometry = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window), nullptr);
    auto *origin = xcb_translate_coordinates_reply(conn_, xcb_translate_coordinates(conn_, window, root_, 0, 0), nullptr);
    std::optional<Region> region;
    if (geometry && origin) region = Region{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
    free(geometry);
    free(origin);
    return region;
  }

  RgbaImage grab(const Region &r) {
    auto *reply = xcb_get_image_reply(
        conn_, xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, r.x, r.y, r.width, r.height, ~0u), nullptr);
    RgbaImage image(r.width, r.height);
    if (!reply) return image;
    const uint8_t *bgrx = xcb_get_image_data(reply);
    for (size_t i = 0; i < size_t(r.width) * r.height; ++i) {
      image.pixels[4 * i] = bgrx[4 * i + 2];
      image.pixels[4 * i + 1] = bgrx[4 * i + 1];
      image.pixels[4 * i + 2] = bgrx[4 * i];
      image.pixels[4 * i + 3] = 255;
    }
    free(reply);
    return image;
  }

  void pointer_to(int16_t x, int16_t y) {
    xcb_test_fake_input(conn_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, x, y, 0);
    sync();
  }

  // One notch of the wheel: button 4 scrolls back, 5 forward.
  void wheel(uint8_t button) {
    xcb_test_fake_input(conn_, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(conn_, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
  }

private:
  void sync() { free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

  xcb_connection_t *conn_;
  xcb_window_t root_ = 0;
};

// Waits until the region shows something other than `before` and holds still for three looks in
// a row; the terminal repaints asynchronously after every input.
std::optional<RgbaImage> settled_change(Display &display, const Region &region, const RgbaImage &before,
                                        std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  RgbaImage last = display.grab(region);
  int still = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(30ms);
    RgbaImage now = display.grab(region);
    still = now == last ? still + 1 : 0;
    if (still >= 2 && now != before) return now;
    last = std::move(now);
  }
  return std::nullopt;
}

std::string run(const std::string &command) {
  std::string out;
  if (FILE *pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

bool wait_for_file(const std::filesystem::path &path, std::chrono::milliseconds patience = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class Xterm {
public:
  Xterm(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
  }
  ~Xterm() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

private:
  pid_t pid_ = 0;
};

TEST(StitchScroll, XtermScrollbackJoinsIntoItsFullText) {
  Display display;
  ASSERT_TRUE(display.ok()) << "no X display";
  testing_support::TempDir dir;

  // Lines of dense glyphs without descenders, different on every line, so that the sampled columns
  // see every line and no two lines look alike.
  testing_support::write_paged_text(dir.path(), kLines, kColumns, kRows, 3);
  const int pages = (kLines + kRows - 1) / kRows;

  const std::string title = "tovrane-stitch-" + std::to_string(::getpid());
  Xterm xterm(testing_support::paged_text_xterm(dir.path(), kColumns, kRows, "+40+40", title));
  ASSERT_TRUE(xterm.started());
  const std::string id = run("xdotool search --sync --limit 1 --name '^" + title + "$'");
  ASSERT_FALSE(id.empty()) << "xterm window not found";
  ASSERT_TRUE(wait_for_file(dir / "printed"));
  const std::optional<Region> window = display.window_region(xcb_window_t(std::stoul(id)));
  ASSERT_TRUE(window);
  ASSERT_EQ(window->width % kColumns, 0) << window->width;
  ASSERT_EQ(window->height % kRows, 0) << window->height;
  const int line_height = window->height / kRows;
  const Region text = *window; // no border, no scroll bar: the window is the text area

  display.pointer_to(int16_t(text.x + text.width / 2), int16_t(text.y + text.height / 2));
  std::this_thread::sleep_for(200ms);

  // Back to the top of the scrollback: scroll back until more notches change nothing.
  RgbaImage shown = display.grab(text);
  std::optional<RgbaImage> top;
  for (int round = 0;; ++round) {
    for (int i = 0; i < kLines / 5; ++i) display.wheel(4);
    std::optional<RgbaImage> moved = settled_change(display, text, shown, round == 0 ? 5s : 1500ms);
    if (!moved) break;
    ASSERT_LT(round, 10) << "the view never reached the top";
    shown = *moved;
    top = std::move(moved);
  }
  ASSERT_TRUE(top) << "the wheel did not scroll the terminal";

  // Scroll down two notches at a time, grabbing each settled screen, until the view stops moving.
  capture::stitch::Stitcher stitcher(0.2);
  shown = *top;
  int frames = 0;
  for (;;) {
    const auto added = stitcher.push(shown);
    ASSERT_TRUE(added.ok()) << added.error();
    ++frames;
    ASSERT_LT(frames, kLines) << "the view never reached the bottom";
    display.wheel(5);
    display.wheel(5);
    std::optional<RgbaImage> next = settled_change(display, text, shown, 1500ms);
    if (!next) break;
    shown = std::move(*next);
  }
  ASSERT_GT(frames, 5);
  const std::optional<RgbaImage> joined = std::move(stitcher).finish();
  ASSERT_TRUE(joined);

  // The text one screenful at a time.
  std::vector<RgbaImage> screens;
  for (int p = 0; p < pages; ++p) {
    std::ofstream(dir / ("show" + std::to_string(p))) << "";
    std::optional<RgbaImage> screen = settled_change(display, text, shown, 5s);
    ASSERT_TRUE(screen) << "page " << p << " did not appear";
    shown = *screen;
    const int rows = std::min(kRows, kLines - p * kRows) * line_height;
    screens.push_back(RgbaImage(screen->width, uint32_t(rows),
                                std::vector<uint8_t>(screen->pixels.begin(), screen->pixels.begin() + rows * screen->stride())));
  }

  // The scrollback ends with the empty line the cursor sits on, drawn in the background colour.
  const uint32_t text_rows = uint32_t(kLines * line_height);
  ASSERT_EQ(joined->width, text.width);
  ASSERT_EQ(joined->height, text_rows + uint32_t(line_height));
  uint32_t y = 0;
  for (const RgbaImage &screen : screens)
    for (uint32_t r = 0; r < screen.height; ++r, ++y)
      ASSERT_EQ(std::memcmp(joined->row(y), screen.row(r), screen.stride()), 0)
          << "row " << y << " (line " << y / line_height + 1 << ")";
  const std::vector<uint8_t> white(joined->stride(), 255);
  for (; y < joined->height; ++y)
    ASSERT_EQ(std::memcmp(joined->row(y), white.data(), white.size()), 0) << "row " << y << " of the last line";
}

} // namespace
