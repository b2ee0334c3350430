// The inventory and frame capture against the real X server of the test session, with real xterm
// windows of known titles, places and colours.
#include "base/threads.h"
#include "capture/screen.h"
#include "platform/x11/grab.h"
#include "support/test_support.h"
#include "support/x11_clients.h"

#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

extern char **environ;

using namespace std::chrono_literals;
using capture::screen::Target;

namespace {

struct Rgb {
  uint8_t r, g, b;
};
constexpr Rgb BLUE{0x30, 0x50, 0xa0};
constexpr Rgb RED{0xc0, 0x20, 0x20};
constexpr Rgb GREEN{0x20, 0xa0, 0x40};

std::string hex(Rgb c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

// An xterm of a known title, place, size and background, stopped with the test.
class Xterm {
public:
  Xterm(const std::string &title, const std::string &geometry, Rgb background)
      : background_(background), client_(options(title, geometry, background)) {}

  pid_t pid() const { return client_.pid(); }
  Rgb background() const { return background_; }
  void stop() { client_.stop(); }

private:
  static testing_support::Xterm::Options options(const std::string &title, const std::string &geometry, Rgb background) {
    testing_support::Xterm::Options o;
    o.title = title;
    o.geometry = geometry;
    o.background = hex(background);
    o.foreground = "white";
    return o;
  }

  Rgb background_;
  testing_support::Xterm client_;
};

// Polls the inventory until `done` holds for it, returning the last one.
capture::screen::Inventory inventory_when(const std::function<bool(const capture::screen::Inventory &)> &done,
                                          std::chrono::milliseconds timeout = 10s) {
  capture::screen::Inventory last;
  testing_support::pump_until(
      [&] {
        auto taken = capture::screen::inventory();
        if (!taken) return false;
        last = std::move(*taken);
        return done(last);
      },
      timeout);
  return last;
}

const capture::screen::Window *find_pid(const capture::screen::Inventory &inventory, pid_t pid) {
  for (const auto &w : inventory.windows)
    if (w.process_id == pid) return &w;
  return nullptr;
}

// The test's own connection, for what the server says without the code under test in between.
struct Server {
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  ~Server() { xcb_disconnect(c); }

  // The root's pixels through a plain image request, as straight RGBA.
  raster::RgbaImage root(int x, int y, uint32_t w, uint32_t h) const {
    xcb_get_image_reply_t *reply = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), ~0u),
        nullptr);
    raster::RgbaImage image(w, h);
    if (!reply) return image;
    const uint8_t *data = xcb_get_image_data(reply);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
      image.pixels[i * 4] = data[i * 4 + 2];
      image.pixels[i * 4 + 1] = data[i * 4 + 1];
      image.pixels[i * 4 + 2] = data[i * 4];
      image.pixels[i * 4 + 3] = 255;
    }
    std::free(reply);
    return image;
  }

  // The window manager's frame around client `id`, in root coordinates.
  capture::screen::Rect frame_of(uint32_t id) const {
    uint32_t window = id;
    for (;;) {
      xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
      if (!tree) return {};
      const bool top = tree->parent == screen->root;
      const uint32_t parent = tree->parent;
      std::free(tree);
      if (top) break;
      window = parent;
    }
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    const capture::screen::Rect rect{double(g->x), double(g->y), double(g->width + 2 * g->border_width),
                                     double(g->height + 2 * g->border_width)};
    std::free(g);
    return rect;
  }
};

// "none", or how many pixels differ and where the first rows and columns of them are.
std::string differences(const raster::RgbaImage &a, const raster::RgbaImage &b) {
  if (a.width != b.width || a.height != b.height) return "sizes differ";
  size_t count = 0;
  uint32_t left = a.width, right = 0, top = a.height, bottom = 0;
  for (uint32_t y = 0; y < a.height; ++y)
    for (uint32_t x = 0; x < a.width; ++x)
      if (std::memcmp(a.at(x, y), b.at(x, y), 4) != 0) {
        ++count;
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      }
  if (count == 0) return "none";
  return std::to_string(count) + " pixels in x " + std::to_string(left) + ".." + std::to_string(right) + ", y " +
         std::to_string(top) + ".." + std::to_string(bottom);
}

bool pixel_is(const raster::RgbaImage &image, uint32_t x, uint32_t y, Rgb c) {
  if (x >= image.width || y >= image.height) return false;
  const uint8_t *p = image.at(x, y);
  return p[0] == c.r && p[1] == c.g && p[2] == c.b && p[3] == 255;
}

bool all_pixels_are(const raster::RgbaImage &image, Rgb c) {
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x)
      if (!pixel_is(image, x, y, c)) return false;
  return !image.empty();
}

// Polls frames of `target` until `done` holds (clients paint a moment after they map).
raster::RgbaImage frame_when(const Target &target, const std::function<bool(const raster::RgbaImage &)> &done) {
  raster::RgbaImage last;
  testing_support::pump_until([&] {
    auto frame = capture::screen::frame_with_maximum(target, std::nullopt);
    if (!frame) return false;
    last = std::move(*frame);
    return done(last);
  });
  return last;
}

// The xterm's window once it is listed and has painted its background.
capture::screen::Window listed(const Xterm &xterm) {
  const auto inventory = inventory_when([&](const auto &i) { return find_pid(i, xterm.pid()) != nullptr; });
  const auto *window = find_pid(inventory, xterm.pid());
  if (!window) return {};
  frame_when(Target::window(window->window_id), [&](const raster::RgbaImage &i) {
    return pixel_is(i, i.width - 10, i.height - 10, xterm.background());
  });
  return *window;
}

} // namespace

TEST(ScreenInventory, ListsXtermsFrontToBackWithTitlesPidsAndFrames) {
  Server server;
  Xterm back("Tovrane back window", "60x15+100+100", BLUE);
  const auto back_window = listed(back);
  Xterm front("한글 창 제목", "50x12+300+200", RED);
  const auto front_window = listed(front);
  ASSERT_NE(back_window.window_id, 0u);
  ASSERT_NE(front_window.window_id, 0u);

  auto index = [](const capture::screen::Inventory &i, pid_t pid) {
    const auto it = std::find_if(i.windows.begin(), i.windows.end(), [&](const auto &w) { return w.process_id == pid; });
    return it - i.windows.begin();
  };
  auto inventory = inventory_when([&](const auto &i) { return index(i, front.pid()) < index(i, back.pid()); });
  ASSERT_LT(index(inventory, front.pid()), index(inventory, back.pid()));

  const auto &b = *find_pid(inventory, back.pid());
  EXPECT_EQ(b.title, "Tovrane back window");
  EXPECT_EQ(b.application_name, "XTerm");
  EXPECT_EQ(b.frame, server.frame_of(b.window_id));
  EXPECT_EQ(b.frame.x, 100);
  EXPECT_EQ(b.frame.y, 100);
  const auto &f = *find_pid(inventory, front.pid());
  EXPECT_EQ(f.title, "한글 창 제목");
  EXPECT_EQ(f.frame, server.frame_of(f.window_id));
  for (const auto &w : inventory.windows) EXPECT_NE(w.process_id, getpid());

  // Raising the back window brings it to the front of the list.
  ASSERT_EQ(std::system(("xdotool windowactivate --sync " + std::to_string(b.window_id)).c_str()), 0);
  inventory = inventory_when([&](const auto &i) { return index(i, back.pid()) < index(i, front.pid()); });
  EXPECT_LT(index(inventory, back.pid()), index(inventory, front.pid()));
}

TEST(ScreenInventory, LeavesOutWindowsUnder80By60) {
  Xterm tiny("Tovrane tiny", "4x1+500+500", GREEN);
  Xterm big("Tovrane big", "40x10+700+500", GREEN);
  // Both map about together; once the larger one is listed the tiny one has had its chance.
  listed(big);
  std::string mapped;
  ASSERT_TRUE(testing_support::pump_until([&] {
    std::FILE *out = ::popen(("xdotool search --onlyvisible --pid " + std::to_string(tiny.pid())).c_str(), "r");
    char line[64] = {};
    mapped = out && std::fgets(line, sizeof line, out) ? line : "";
    if (out) ::pclose(out);
    return !mapped.empty();
  }));
  const auto inventory = capture::screen::inventory();
  ASSERT_TRUE(inventory.ok()) << inventory.error();
  EXPECT_EQ(find_pid(*inventory, tiny.pid()), nullptr);
  EXPECT_NE(find_pid(*inventory, big.pid()), nullptr);
}

TEST(ScreenFrames, DisplayFrameIsTheRootImage) {
  Server server;
  Xterm xterm("Tovrane display", "60x15+200+150", BLUE);
  const auto window = listed(xterm);
  const auto inventory = capture::screen::inventory();
  ASSERT_TRUE(inventory.ok()) << inventory.error();
  ASSERT_EQ(inventory->displays.size(), 1u);
  EXPECT_EQ(inventory->displays[0].frame, (capture::screen::Rect{0, 0, 1920, 1080}));

  // The screen may still change after the xterm's first paint (its shell's prompt, the title
  // bar's colour once it has the focus): each frame is compared with the root as the server has
  // it right after, until the screen has settled.
  std::string last = "no frame";
  const auto matches_root = [&](const raster::RgbaImage &frame) {
    last = differences(frame, server.root(0, 0, 1920, 1080));
    return last == "none";
  };
  std::optional<raster::RgbaImage> image;
  ASSERT_TRUE(testing_support::pump_until([&] {
    auto frozen = capture::screen::frozen_displays(inventory->displays);
    if (!frozen || frozen->size() != 1) return false;
    EXPECT_EQ((*frozen)[0].display, inventory->displays[0]);
    image = std::move((*frozen)[0].image);
    return matches_root(*image);
  }, 10s)) << last;
  ASSERT_EQ(image->width, 1920u);
  ASSERT_EQ(image->height, 1080u);
  // The xterm's lower right corner is its background.
  EXPECT_TRUE(pixel_is(*image, uint32_t(window.frame.x + window.frame.width - 10),
                       uint32_t(window.frame.y + window.frame.height - 10), BLUE));

  EXPECT_TRUE(testing_support::pump_until([&] {
    const auto single = capture::screen::frame_with_maximum(Target::display(inventory->displays[0].display_id), std::nullopt);
    return single.ok() && matches_root(*single);
  }, 10s)) << last;
}

TEST(ScreenFrames, WindowAndAreaFramesShowTheirPixels) {
  Server server;
  Xterm xterm("Tovrane frames", "60x15+150+120", BLUE);
  const auto window = listed(xterm);
  const auto &f = window.frame;

  // Compared with the root read right after it: the title bar's focus colour and the shell's
  // prompt may still come after the first paint.
  const auto image = frame_when(Target::window(window.window_id), [&](const raster::RgbaImage &i) {
    return pixel_is(i, uint32_t(f.width - 10), uint32_t(f.height - 10), BLUE) &&
           i == server.root(int(f.x), int(f.y), uint32_t(f.width), uint32_t(f.height));
  });
  ASSERT_EQ(image.width, uint32_t(f.width));
  ASSERT_EQ(image.height, uint32_t(f.height));
  EXPECT_TRUE(image == server.root(int(f.x), int(f.y), uint32_t(f.width), uint32_t(f.height)));

  // A patch inside the terminal, away from its text, as an area of the display.
  const capture::screen::Rect patch{f.x + f.width - 90, f.y + f.height - 50, 80, 40};
  const auto inventory = capture::screen::inventory();
  ASSERT_TRUE(inventory.ok());
  const uint32_t display = inventory->displays[0].display_id;
  const auto area = capture::screen::frame_with_maximum(Target::area(display, patch), std::nullopt);
  ASSERT_TRUE(area.ok()) << area.error();
  EXPECT_EQ(area->width, 80u);
  EXPECT_EQ(area->height, 40u);
  EXPECT_TRUE(all_pixels_are(*area, BLUE));

  // A scroll area is taken at two pixels per point.
  const auto scroll = capture::screen::frame_with_maximum(Target::scroll_area(display, patch), std::nullopt);
  ASSERT_TRUE(scroll.ok()) << scroll.error();
  EXPECT_EQ(scroll->width, 160u);
  EXPECT_EQ(scroll->height, 80u);
  EXPECT_TRUE(all_pixels_are(*scroll, BLUE));

  // A thumbnail keeps the proportions inside its maximum.
  const auto thumbnail = capture::screen::frame_with_maximum(Target::window(window.window_id), capture::screen::Size{100, 100});
  ASSERT_TRUE(thumbnail.ok()) << thumbnail.error();
  EXPECT_EQ(thumbnail->width, 100u);
  EXPECT_EQ(thumbnail->height, uint32_t(std::lround(f.height * 100 / f.width)));

  const auto outside = capture::screen::frame_with_maximum(Target::area(display, {2000, 10, 50, 50}), std::nullopt);
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error(), "The selected area is outside the display.");
  const auto unplugged = capture::screen::frame_with_maximum(Target::area(0xFFFFFFF0, {0, 0, 50, 50}), std::nullopt);
  ASSERT_FALSE(unplugged.ok());
  EXPECT_EQ(unplugged.error(), "Display disconnected before capture.");
}

TEST(ScreenFrames, RedirectedWindowIsCapturedOnItsOwn) {
  // A compositing manager keeps every window's pixels off screen; stand in for one.
  Server server;
  xcb_composite_redirect_subwindows(server.c, server.screen->root, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
  free(xcb_get_input_focus_reply(server.c, xcb_get_input_focus(server.c), nullptr));

  Xterm below("Tovrane below", "60x15+100+100", BLUE);
  const auto window = listed(below);
  Xterm cover("Tovrane cover", "60x15+200+150", RED);
  listed(cover);
  const auto &f = window.frame;
  // (150, 120) inside the lower window lies under the cover on screen.
  const auto image = frame_when(Target::window(window.window_id), [&](const raster::RgbaImage &i) {
    return pixel_is(i, 150, 120, BLUE) && pixel_is(i, uint32_t(f.width - 10), uint32_t(f.height - 10), BLUE);
  });
  EXPECT_TRUE(pixel_is(image, 150, 120, BLUE));
  EXPECT_EQ(image.width, uint32_t(f.width));
  EXPECT_EQ(image.height, uint32_t(f.height));
  EXPECT_TRUE(pixel_is(server.root(int(f.x) + 150, int(f.y) + 120, 1, 1), 0, 0, RED));
}

TEST(ScreenFrames, ClosedWindowIsReported) {
  Xterm xterm("Tovrane closing", "40x10+400+300", GREEN);
  const auto window = listed(xterm);
  ASSERT_NE(window.window_id, 0u);
  xterm.stop();
  inventory_when([&](const auto &i) { return find_pid(i, window.process_id) == nullptr; });
  const auto frame = capture::screen::frame_with_maximum(Target::window(window.window_id), std::nullopt);
  ASSERT_FALSE(frame.ok());
  EXPECT_EQ(frame.error(), "Window closed before capture.");
}

// Monitors made with xrandr on the one screen, side by side, removed again at the end.
class SplitScreen {
public:
  explicit SplitScreen(int count) : count_(count) {
    const int width = 1920 / count;
    for (int i = 0; i < count && ok_; ++i) {
      const std::string command = "xrandr --setmonitor tovrane-" + std::to_string(i) + " " + std::to_string(width) +
                                  "/254x1080/286+" + std::to_string(i * width) + "+0 " + (i == 0 ? "screen" : "none") +
                                  " >/dev/null";
      ok_ = std::system(command.c_str()) == 0;
    }
  }
  ~SplitScreen() {
    for (int i = 0; i < count_; ++i)
      (void)std::system(("xrandr --delmonitor tovrane-" + std::to_string(i) + " >/dev/null 2>&1").c_str());
  }
  bool ok() const { return ok_; }

private:
  int count_;
  bool ok_ = true;
};

TEST(ScreenFrames, MonitorsOnOneScreenFreezeSeparatelyInTheOrderAsked) {
  Server server;
  Xterm xterm("Tovrane monitors", "60x15+1000+400", BLUE);
  listed(xterm);
  // Two monitors take one group; four take a group of three and one of one.
  for (const int count : {2, 4}) {
    SplitScreen split(count);
    ASSERT_TRUE(split.ok());
    const double width = 1920.0 / count;
    // The window manager may move windows to suit the new monitors: wait until it is done.
    std::optional<capture::screen::Inventory> previous;
    const auto inventory = std::make_optional(inventory_when([&](const capture::screen::Inventory &now) {
      const bool settled = previous && previous->displays == now.displays && previous->windows == now.windows &&
                           now.displays.size() == size_t(count);
      previous = now;
      return settled;
    }));
    ASSERT_EQ(inventory->displays.size(), size_t(count));
    for (int i = 0; i < count; ++i)
      EXPECT_EQ(inventory->displays[i].frame, (capture::screen::Rect{i * width, 0, width, 1080})) << i;

    std::vector<capture::screen::Display> asked(inventory->displays.rbegin(), inventory->displays.rend());
    const auto frozen = capture::screen::frozen_displays(asked);
    ASSERT_TRUE(frozen.ok()) << frozen.error();
    ASSERT_EQ(frozen->size(), asked.size());
    const raster::RgbaImage root = server.root(0, 0, 1920, 1080);
    for (size_t i = 0; i < asked.size(); ++i) {
      const auto &frame = (*frozen)[i];
      EXPECT_EQ(frame.display, asked[i]);
      ASSERT_EQ(frame.image.width, uint32_t(width));
      ASSERT_EQ(frame.image.height, 1080u);
      const size_t left = size_t(asked[i].frame.x) * 4;
      bool same = true;
      for (uint32_t y = 0; y < 1080 && same; ++y)
        same = std::equal(frame.image.row(y), frame.image.row(y) + frame.image.stride(), root.row(y) + left);
      EXPECT_TRUE(same) << count << " monitors, display " << i;
    }

    // An area is relative to its own display: 20 x 10 points inside the terminal's lower right.
    const auto *window = find_pid(*inventory, xterm.pid());
    ASSERT_NE(window, nullptr);
    const double px = window->frame.x + window->frame.width - 30, py = window->frame.y + window->frame.height - 20;
    const auto display = std::find_if(inventory->displays.begin(), inventory->displays.end(), [&](const auto &d) {
      return px >= d.frame.x && px < d.frame.x + d.frame.width;
    });
    ASSERT_NE(display, inventory->displays.end());
    const auto area = capture::screen::frame_with_maximum(
        Target::area(display->display_id, {px - display->frame.x - 20, py - 10, 20, 10}), std::nullopt);
    ASSERT_TRUE(area.ok()) << area.error();
    EXPECT_TRUE(all_pixels_are(*area, BLUE)) << count << " monitors";

    // Displays that moved since they were listed (here: listed elsewhere, or off the screen) are
    // frozen where the server has them now.
    auto listed_elsewhere = inventory->displays;
    listed_elsewhere.front().frame.x += 10;
    listed_elsewhere.back().frame.y = 5000;
    const auto refrozen = capture::screen::frozen_displays(listed_elsewhere);
    ASSERT_TRUE(refrozen.ok()) << refrozen.error();
    for (size_t i = 0; i < listed_elsewhere.size(); ++i) {
      const auto &frame = (*refrozen)[i];
      EXPECT_EQ(frame.display, listed_elsewhere[i]);
      ASSERT_EQ(frame.image.width, uint32_t(width));
      const size_t left = size_t(inventory->displays[i].frame.x) * 4;
      bool same = true;
      for (uint32_t y = 0; y < 1080 && same; ++y)
        same = std::equal(frame.image.row(y), frame.image.row(y) + frame.image.stride(), root.row(y) + left);
      EXPECT_TRUE(same) << count << " monitors, display " << i << " listed elsewhere";
    }

    // One display gone fails the whole freeze.
    auto with_gone = inventory->displays;
    with_gone.push_back({{0, 0, 100, 100}, 0xFFFFFFF0});
    const auto failed = capture::screen::frozen_displays(with_gone);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Display disconnected before capture.");
  }
}

TEST(ScreenFrames, PixelRatioMakesPointsOfPixels) {
  Server server;
  Xterm xterm("Tovrane ratio", "60x15+300+200", BLUE);
  const auto window = listed(xterm);
  capture::screen::set_pixel_ratio(2);
  struct Restore {
    ~Restore() { capture::screen::set_pixel_ratio(1); }
  } restore;
  const auto inventory = capture::screen::inventory();
  ASSERT_TRUE(inventory.ok()) << inventory.error();
  EXPECT_EQ(inventory->displays[0].frame, (capture::screen::Rect{0, 0, 960, 540}));
  const auto *halved = find_pid(*inventory, xterm.pid());
  ASSERT_NE(halved, nullptr);
  EXPECT_EQ(halved->frame, (capture::screen::Rect{window.frame.x / 2, window.frame.y / 2, window.frame.width / 2,
                                                  window.frame.height / 2}));
  // 2 pixels per point: an area of 20 x 10 points is 40 x 20 pixels, and so is its scroll frame.
  const capture::screen::Rect patch{halved->frame.x + halved->frame.width - 30, halved->frame.y + halved->frame.height - 20,
                                    20, 10};
  for (const Target &target : {Target::area(inventory->displays[0].display_id, patch),
                               Target::scroll_area(inventory->displays[0].display_id, patch)}) {
    const auto frame = capture::screen::frame_with_maximum(target, std::nullopt);
    ASSERT_TRUE(frame.ok()) << frame.error();
    EXPECT_EQ(frame->width, 40u);
    EXPECT_EQ(frame->height, 20u);
    EXPECT_TRUE(all_pixels_are(*frame, BLUE));
  }
}

TEST(ScreenFrames, OwnWindowsHookRunsOnTheMainThreadAroundTheFreeze) {
  std::vector<std::pair<bool, bool>> calls; // (hidden, on the main thread)
  capture::screen::set_own_windows_hook([&](bool hidden) { calls.emplace_back(hidden, base::is_main_thread()); });
  const auto inventory = capture::screen::inventory();
  ASSERT_TRUE(inventory.ok());
  std::atomic<bool> done = false;
  bool hidden_during_grab = false;
  std::thread worker([&] {
    auto frozen = capture::screen::frozen_displays(inventory->displays);
    hidden_during_grab = frozen.ok();
    done = true;
  });
  EXPECT_TRUE(testing_support::pump_until([&] { return done.load() && calls.size() == 2; }));
  worker.join();
  capture::screen::set_own_windows_hook(nullptr);
  EXPECT_TRUE(hidden_during_grab);
  EXPECT_EQ(calls, (std::vector<std::pair<bool, bool>>{{true, true}, {false, true}}));
}

namespace {

// A private X server of 320 x 240 pixels of `depth` bits (30: ten per colour, as deep-colour
// desktops run), with a plain root of `background` (kept: the server does not reset when xsetroot
// leaves). Stopped with the test.
class PrivateServer {
public:
  PrivateServer(int depth, Rgb background) {
    for (int attempt = 0; attempt < 20 && !ready_; ++attempt) {
      display_ = ":" + std::to_string(900 + (getpid() + attempt * 7) % 90);
      const std::string socket = "/tmp/.X11-unix/X" + display_.substr(1);
      if (::access(socket.c_str(), F_OK) == 0) continue;
      std::vector<std::string> args = {"Xvfb",     display_, "-screen", "0", "320x240x" + std::to_string(depth),
                                       "-nolisten", "tcp",   "-noreset"};
      std::vector<char *> argv;
      for (auto &a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      posix_spawn_file_actions_t quiet;
      posix_spawn_file_actions_init(&quiet);
      posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
      if (posix_spawnp(&pid_, "Xvfb", &quiet, nullptr, argv.data(), environ) != 0) pid_ = 0;
      posix_spawn_file_actions_destroy(&quiet);
      ready_ = pid_ > 0 && testing_support::pump_until([&] { return ::access(socket.c_str(), F_OK) == 0; }, 5s) &&
               testing_support::run_program({"xsetroot", "-display", display_, "-solid", hex(background)});
      if (!ready_) stop();
    }
  }
  ~PrivateServer() { stop(); }
  bool ready() const { return ready_; }
  const std::string &display() const { return display_; }
  // The server stops answering (true) or goes on (false).
  void pause(bool paused) const { ::kill(pid_, paused ? SIGSTOP : SIGCONT); }

private:
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  std::string display_;
  pid_t pid_ = 0;
  bool ready_ = false;
};

} // namespace

// $DISPLAY names another server while this lives.
class OtherDisplay {
public:
  explicit OtherDisplay(const std::string &display) : session_(std::getenv("DISPLAY")) {
    ::setenv("DISPLAY", display.c_str(), 1);
  }
  ~OtherDisplay() { ::setenv("DISPLAY", session_.c_str(), 1); }

private:
  std::string session_;
};

TEST(ScreenFrames, DeepColourDisplayKeepsItsColours) {
  PrivateServer server(30, BLUE);
  ASSERT_TRUE(server.ready());
  OtherDisplay other(server.display());

  const auto inventory = capture::screen::inventory();
  ASSERT_TRUE(inventory.ok()) << inventory.error();
  ASSERT_EQ(inventory->displays.size(), 1u);
  const auto frame =
      capture::screen::frame_with_maximum(Target::display(inventory->displays[0].display_id), std::nullopt);
  ASSERT_TRUE(frame.ok()) << frame.error();
  ASSERT_EQ(frame->width, 320u);
  ASSERT_EQ(frame->height, 240u);
  // Ten bits a colour come down to eight: within one step of the colour asked for.
  auto near = [](uint8_t got, uint8_t want) { return std::abs(int(got) - int(want)) <= 1; };
  const uint8_t *p = frame->at(160, 120);
  EXPECT_TRUE(near(p[0], BLUE.r) && near(p[1], BLUE.g) && near(p[2], BLUE.b) && p[3] == 255)
      << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << "," << int(p[3]);
}

TEST(ScreenFrames, AFreezeInMemoryAnEarlierOneGaveBackShowsTheScreenAsItIsNow) {
  Server server;
  Xterm blue("Tovrane first", "60x15+200+150", BLUE);
  listed(blue);
  const auto inventory = capture::screen::inventory();
  ASSERT_TRUE(inventory.ok()) << inventory.error();
  auto first = capture::screen::frozen_displays(inventory->displays);
  ASSERT_TRUE(first.ok()) << first.error();
  const uint8_t *memory = (*first)[0].image.pixels.data();
  capture::screen::recycle(std::move((*first)[0].image)); // as the selector does when it closes

  // Another desktop colour, and a screen that has stopped changing (window decorations follow the
  // focus a moment after a window maps).
  ASSERT_TRUE(testing_support::run_program({"xsetroot", "-solid", hex(GREEN)}));
  struct Restore {
    ~Restore() { (void)testing_support::run_program({"xsetroot", "-solid", "black"}); }
  } restore;
  raster::RgbaImage before = server.root(0, 0, 1920, 1080);
  ASSERT_TRUE(testing_support::pump_until([&] {
    raster::RgbaImage now = server.root(0, 0, 1920, 1080);
    const bool settled = pixel_is(now, 5, 1075, GREEN) && now == before;
    before = std::move(now);
    return settled;
  }));
  const auto second = capture::screen::frozen_displays(inventory->displays);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ((*second)[0].image.pixels.data(), memory);
  EXPECT_EQ(differences((*second)[0].image, server.root(0, 0, 1920, 1080)), "none");
}

TEST(GrabSessions, GoFromCaptureToCaptureOnTheirOwnDisplay) {
  const platform::x11::Connection *kept = nullptr;
  {
    auto session = platform::x11::GrabSession::open();
    ASSERT_TRUE(session.ok()) << session.error();
    kept = &session->connection();
  }
  std::string gone;
  {
    PrivateServer server(24, GREEN);
    ASSERT_TRUE(server.ready());
    OtherDisplay other(server.display());
    auto elsewhere = platform::x11::GrabSession::open();
    ASSERT_TRUE(elsewhere.ok()) << elsewhere.error();
    EXPECT_NE(&elsewhere->connection(), kept);
    EXPECT_EQ(elsewhere->connection().display_name(), server.display());
    gone = server.display();
  }
  {
    // That server stopped while its session was idle: the session is not lent again.
    OtherDisplay other(gone);
    const auto dead = platform::x11::GrabSession::open();
    EXPECT_FALSE(dead.ok());
  }
  auto again = platform::x11::GrabSession::open();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(&again->connection(), kept);
}

TEST(GrabSessions, AWatchEndsTheWaitForAServerThatStoppedAnswering) {
  PrivateServer server(24, GREEN);
  ASSERT_TRUE(server.ready());
  OtherDisplay other(server.display());
  auto session = platform::x11::GrabSession::open();
  ASSERT_TRUE(session.ok()) << session.error();
  const platform::x11::Area root{session->connection().root(), {0, 0, 320, 240}};
  {
    // Answered in time: the watch ends without touching the connection.
    const platform::x11::Watch watch(session->shared_connection(), std::chrono::steady_clock::now() + 60s);
    const auto asked = session->request({root});
    ASSERT_TRUE(asked.ok()) << asked.error();
    const auto pixels = session->next();
    ASSERT_TRUE(pixels.ok()) << pixels.error();
    EXPECT_EQ(pixels->data[0], GREEN.b);
    EXPECT_FALSE(watch.expired());
  }
  server.pause(true);
  {
    const platform::x11::Watch watch(session->shared_connection(), std::chrono::steady_clock::now() + 300ms);
    const auto asked = session->request({root});
    ASSERT_TRUE(asked.ok()) << asked.error();
    const auto pixels = session->next();
    EXPECT_FALSE(pixels.ok());
    EXPECT_TRUE(watch.expired());
  }
  EXPECT_TRUE(session->connection().failed());
  server.pause(false);
}
