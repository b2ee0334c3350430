#include "capture/screen.h"

#include "base/channel.h"
#include "base/threads.h"
#include "capture/screen_filter.h"
#include "capture/screen_geometry.h"
#include "capture/screen_pixels.h"
#include "platform/own_windows.h"
#include "platform/x11/client_windows.h"
#include "platform/x11/connection.h"
#include "platform/x11/grab.h"
#include "platform/x11/monitors.h"

#include <QRectF>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <mutex>

#include <unistd.h>

namespace capture::screen {

namespace x11 = platform::x11;

namespace {

using Clock = std::chrono::steady_clock;
using Frame = base::Result<raster::RgbaImage>;
constexpr auto ANSWER_WAIT = std::chrono::seconds(60);
constexpr size_t GROUP_SIZE = 3;
constexpr const char *TIMED_OUT = "timed out waiting on channel";
// The server's answers come in bands of about this many pixels (1 MiB), each converted while the
// server copies the next; small frames come whole.
constexpr size_t BAND_PIXELS = size_t(1) << 18;

using Hook = std::function<void(bool)>;

// What the application registers for the capture workers to read.
struct Registered {
  std::mutex mutex;
  std::shared_ptr<const Hook> own_windows_hook;
  std::atomic<double> pixel_ratio{1.0};
};

Registered &registered() {
  static Registered instance;
  return instance;
}

std::shared_ptr<const Hook> own_windows_hook() {
  std::lock_guard lock(registered().mutex);
  return registered().own_windows_hook;
}

double pixel_ratio() { return registered().pixel_ratio.load(std::memory_order_relaxed); }

Rect in_points(const x11::PixelRect &r, double ratio) {
  return {r.x / ratio, r.y / ratio, r.width / ratio, r.height / ratio};
}

// Main-thread storage: what the hook's current call to hide is for (see `grabbed_areas`).
std::vector<Rect> GRABBED_AREAS;

// Runs the hook, telling it which areas the grab takes when it hides.
void run_hook(const Hook &hook, bool hidden, const std::vector<Rect> &areas) {
  if (hidden) GRABBED_AREAS = areas;
  hook(hidden);
  GRABBED_AREAS.clear();
}

// Keeps this program's windows over `areas` (global points) hidden while it lives, through the
// application's hook. The hiding is asked for at once and waited for only right before the grab
// (`wait`), so that the work before the grab goes on meanwhile.
class OwnWindowsHidden {
public:
  explicit OwnWindowsHidden(std::vector<Rect> areas)
      : hook_(own_windows_hook()), areas_(std::make_shared<const std::vector<Rect>>(std::move(areas))) {
    if (!hook_) return;
    if (base::is_main_thread()) {
      run_hook(*hook_, true, *areas_);
      return;
    }
    auto [tx, rx] = base::channel<bool>();
    auto sender = std::make_shared<base::Sender<bool>>(std::move(tx));
    base::post_main([hook = hook_, areas = areas_, sender] {
      run_hook(*hook, true, *areas);
      sender->send(true);
    });
    hiding_.emplace(std::move(rx));
  }
  ~OwnWindowsHidden() {
    if (!hook_) return;
    // Showing them again need not hold up the frame.
    if (base::is_main_thread()) run_hook(*hook_, false, *areas_);
    else base::post_main([hook = hook_, areas = areas_] { run_hook(*hook, false, *areas); });
  }
  OwnWindowsHidden(const OwnWindowsHidden &) = delete;
  OwnWindowsHidden &operator=(const OwnWindowsHidden &) = delete;

  // Until the windows are hidden, at most until `deadline`: that counts against the caller's time
  // for the frame, and a frame is still taken when the hiding did not finish.
  void wait(Clock::time_point deadline) {
    if (!hiding_) return;
    (void)hiding_->recv_until(deadline);
    hiding_.reset();
  }

private:
  std::shared_ptr<const Hook> hook_;
  std::shared_ptr<const std::vector<Rect>> areas_;
  std::optional<base::Receiver<bool>> hiding_;
};

// The global rectangle (points) a display or area frame takes.
base::Result<Rect> grabbed_area(const x11::Connection &connection, const Target &target) {
  const double ratio = pixel_ratio();
  for (const x11::Monitor &monitor : x11::monitors(connection)) {
    if (monitor.id != target.id) continue;
    const Rect display = in_points(monitor.frame, ratio);
    if (target.kind == Target::Kind::Display) return display;
    return Rect{display.x + target.rect.x, display.y + target.rect.y, target.rect.width, target.rect.height};
  }
  return base::message("Display disconnected before capture.");
}

std::string process_name(int32_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

Inventory take_inventory(const x11::Connection &connection) {
  const double ratio = pixel_ratio();
  Inventory inventory;
  for (const x11::Monitor &monitor : x11::monitors(connection))
    inventory.displays.push_back({in_points(monitor.frame, ratio), monitor.id});

  const x11::ClientList clients = x11::client_windows(connection);
  const int32_t own_process = int32_t(getpid());
  for (const x11::ClientWindow &client : clients.windows) {
    WindowCandidate candidate;
    candidate.on_screen = client.on_screen;
    candidate.layer = client.layer;
    candidate.has_application = client.has_class || client.pid.has_value();
    candidate.process_id = client.pid.value_or(0);
    candidate.title = client.title;
    candidate.application_name =
        client.has_class || !client.pid ? client.class_name : process_name(*client.pid);
    candidate.frame = in_points(client.frame, ratio);
    candidate.window_id = client.id;
    if (auto window = keep_window(candidate, inventory.displays, own_process))
      inventory.windows.push_back(std::move(*window));
  }
  order_front_to_back(inventory.windows, clients.front_to_back);
  return inventory;
}

x11::PixelRect clipped(const x11::PixelRect &r, const xcb_screen_t &screen) {
  const int64_t left = std::max<int64_t>(r.x, 0), top = std::max<int64_t>(r.y, 0);
  const int64_t right = std::min<int64_t>(int64_t(r.x) + r.width, screen.width_in_pixels);
  const int64_t bottom = std::min<int64_t>(int64_t(r.y) + r.height, screen.height_in_pixels);
  if (right <= left || bottom <= top) return {int32_t(left), int32_t(top), 0, 0};
  return {int32_t(left), int32_t(top), uint32_t(right - left), uint32_t(bottom - top)};
}

// Where a target's pixels are: the drawable, and the rectangle of it that the target shows.
struct Surface {
  uint32_t drawable = 0;
  x11::PixelRect rect;
  bool own_contents = false; // a window's own pixmap (its alpha is real), not the screen
  std::shared_ptr<x11::WindowPixmap> pixmap;
};

// Where a display's pixels were when the inventory listed it.
x11::PixelRect listed_rect(const Display &display) {
  const double ratio = pixel_ratio();
  const Rect &f = display.frame;
  return {int32_t(std::llround(f.x * ratio)), int32_t(std::llround(f.y * ratio)),
          uint32_t(std::max<long long>(std::llround(f.width * ratio), 0)),
          uint32_t(std::max<long long>(std::llround(f.height * ratio), 0))};
}

base::Result<Surface> display_surface(const x11::Connection &connection, const std::vector<x11::Monitor> &monitors,
                                      uint32_t display_id) {
  for (const x11::Monitor &monitor : monitors)
    if (monitor.id == display_id) return Surface{connection.root(), clipped(monitor.frame, connection.screen()), false, nullptr};
  return base::message("Display disconnected before capture.");
}

base::Result<Surface> surface_of(const x11::Connection &connection, const Target &target) {
  if (target.kind == Target::Kind::Window) {
    const auto client = x11::client_window(connection, target.id);
    const auto frame = client && client->on_screen ? x11::top_level(connection, target.id) : std::nullopt;
    if (!frame) return base::message("Window closed before capture.");
    if (auto pixmap = x11::WindowPixmap::name(connection, *frame)) {
      const x11::PixelRect rect{0, 0, pixmap->width(), pixmap->height()};
      return Surface{pixmap->id(), rect, true, std::make_shared<x11::WindowPixmap>(std::move(*pixmap))};
    }
    // Nothing keeps the window's pixels off screen: what the screen shows of it is all there is.
    return Surface{connection.root(), clipped(client->frame, connection.screen()), false, nullptr};
  }
  return display_surface(connection, x11::monitors(connection), target.id);
}

// What the server has for a target now: where its pixels are and which of them make the frame.
struct Planned {
  Surface surface;
  x11::PixelRect rect; // of the surface's drawable
  FramePlan plan;
};

base::Result<Planned> planned(Surface surface, const Target &target, std::optional<Size> maximum) {
  const double ratio = pixel_ratio();
  const Size content{surface.rect.width / ratio, surface.rect.height / ratio};
  auto plan = plan_frame(target, content, ratio, maximum);
  if (!plan) return plan.failure();
  const PixelBox box = pixels_under(plan->source, ratio, surface.rect.width, surface.rect.height);
  if (box.width() == 0 || box.height() == 0) return base::message("Empty pixel selection");
  const x11::PixelRect rect{surface.rect.x + int32_t(box.x0), surface.rect.y + int32_t(box.y0), box.width(),
                            box.height()};
  return Planned{std::move(surface), rect, *plan};
}

// The frame the plan asks for, from the one the server's pixels made.
raster::RgbaImage sized(raster::RgbaImage image, const FramePlan &plan) {
  if (image.width == plan.width && image.height == plan.height) return image;
  raster::RgbaImage scaled = resized(image, plan.width, plan.height);
  recycle_pixels(std::move(image.pixels)); // the next frame of a series is taken at the same size
  return scaled;
}

// Asks the server for every target of `group` at once and converts its answers band by band
// while it copies the next. `watch` is renewed for each target, which has its own 60 seconds.
// `after` asks the server whatever else it should answer right after the pixels.
base::Result<std::vector<raster::RgbaImage>> grab_frames(x11::GrabSession &session, const std::vector<Planned> &group,
                                                         std::optional<x11::Watch> &watch,
                                                         const std::function<void()> &after = {}) {
  std::vector<x11::Area> areas;
  for (const Planned &p : group) areas.push_back({p.surface.drawable, p.rect});
  if (auto asked = session.request(areas, BAND_PIXELS); !asked) return asked.failure();
  if (after) after();
  std::vector<raster::RgbaImage> frames;
  std::vector<uint32_t> rows_left;
  for (const Planned &p : group) {
    auto frame = frame_image_of(p.rect.width, p.rect.height);
    if (!frame) return frame.failure();
    frames.push_back(std::move(*frame));
    rows_left.push_back(p.rect.height);
  }
  // All else is ready before the server has the requests: from then on, this thread may get its
  // core back only when the server is done.
  BandConversion conversion(session.bands()); // ends before the frames it writes into
  conversion.wake_helpers();
  session.send();
  size_t target = 0;
  for (size_t band = 0; band < session.bands(); ++band) {
    for (; rows_left[target] == 0; ++target) watch.emplace(session.shared_connection(), Clock::now() + ANSWER_WAIT);
    auto pixels = session.next();
    if (!pixels) return pixels.failure();
    const bool alpha = group[pixels->area].surface.own_contents && pixels->depth == 32;
    const ServerLayout layout = pixels->depth == 30 ? ServerLayout::TenBit
                                : alpha             ? ServerLayout::PremultipliedAlpha
                                                    : ServerLayout::Opaque;
    rows_left[pixels->area] -= pixels->height;
    conversion.add(pixels->data, pixels->stride, pixels->width, pixels->height, layout,
                   frames[pixels->area].row(pixels->top), pixels->owner);
  }
  conversion.finish();
  return frames;
}

Frame take_frame(x11::GrabSession &session, const Target &target, std::optional<Size> maximum,
                 OwnWindowsHidden *hidden, Clock::time_point deadline, std::optional<x11::Watch> &watch) {
  auto surface = surface_of(session.connection(), target);
  if (!surface) return surface.failure();
  auto plan = planned(std::move(*surface), target, maximum);
  if (!plan) return plan.failure();
  if (hidden) hidden->wait(deadline);
  const std::vector<Planned> group{std::move(*plan)};
  auto frames = grab_frames(session, group, watch);
  if (!frames) {
    if (target.kind == Target::Kind::Window && !x11::client_window(session.connection(), target.id))
      return base::message("Window closed before capture.");
    return base::message(message(frames.error()));
  }
  return sized(std::move(frames->front()), group.front().plan);
}

} // namespace

std::string message(const std::optional<std::string> &description) {
  if (description && !description->empty()) return *description;
  return "Screen capture did not return an image.";
}

base::Result<Inventory> inventory() {
  auto session = x11::GrabSession::open();
  if (!session) return base::message(message(session.error()));
  const x11::Watch watch(session->shared_connection(), Clock::now() + ANSWER_WAIT);
  Inventory taken = take_inventory(session->connection());
  if (watch.expired()) return base::message(TIMED_OUT);
  return taken;
}

base::Result<raster::RgbaImage> frame_with_maximum(const Target &target, std::optional<Size> maximum) {
  // One deadline for everything the frame waits on, hiding this program's windows included.
  const Clock::time_point deadline = Clock::now() + ANSWER_WAIT;
  auto session = x11::GrabSession::open();
  if (!session) return base::message(message(session.error()));
  std::optional<x11::Watch> watch(std::in_place, session->shared_connection(), deadline);
  // Only this program's windows over what the grab takes go; the others stay on screen.
  std::optional<OwnWindowsHidden> hidden;
  if (target.kind != Target::Kind::Window) {
    auto area = grabbed_area(session->connection(), target);
    if (!area) return area.failure();
    hidden.emplace(std::vector<Rect>{*area});
  }
  Frame frame = take_frame(*session, target, maximum, hidden ? &*hidden : nullptr, deadline, watch);
  if (watch->expired()) return base::message(TIMED_OUT);
  return frame;
}

// On the calling thread, through one kept connection: a thread and a connection per grab cost more
// than the grab itself on a busy machine. The groups of three displays keep at most three grabs
// asked at a time; the server copies the next band while the helpers convert the last.
base::Result<std::vector<FrozenFrame>> frozen_displays(const std::vector<Display> &displays) {
  std::vector<FrozenFrame> frozen;
  if (displays.empty()) return frozen;
  frozen.reserve(displays.size());
  std::vector<Rect> areas;
  for (const Display &display : displays) areas.push_back(display.frame);
  OwnWindowsHidden hidden(std::move(areas));
  auto session = x11::GrabSession::open();
  if (!session) return base::message(message(session.error()));
  const x11::Connection &connection = session->connection();

  for (size_t first = 0; first < displays.size(); first += GROUP_SIZE) {
    const size_t end = std::min(first + GROUP_SIZE, displays.size());
    const Clock::time_point deadline = Clock::now() + ANSWER_WAIT;
    std::optional<x11::Watch> watch(std::in_place, session->shared_connection(), deadline);
    // Taken where the displays were when the inventory listed them, and checked against the
    // server's monitors, asked right after the pixels: asked on their own they would keep the
    // freeze waiting for one more answer from the server, and asked first they would keep the
    // server from the pixels a moment.
    std::vector<Planned> group;
    for (size_t i = first; i < end && group.size() == i - first; ++i) {
      auto plan = planned(Surface{connection.root(), clipped(listed_rect(displays[i]), connection.screen()), false, nullptr},
                          Target::display(displays[i].display_id), std::nullopt);
      if (plan) group.push_back(std::move(*plan));
    }
    hidden.wait(deadline);
    std::optional<x11::MonitorsAsked> asked;
    base::Result<std::vector<raster::RgbaImage>> frames = base::message("");
    if (group.size() == end - first) frames = grab_frames(*session, group, watch, [&] { asked.emplace(connection); });
    if (!asked) asked.emplace(connection);
    const std::vector<x11::Monitor> monitors = asked->read();
    if (watch->expired()) return base::message(TIMED_OUT);
    // The group's displays as the server has them now: one that is gone fails the whole freeze,
    // one that is elsewhere (or was never taken) is taken where it is.
    bool moved = group.size() != end - first;
    group.resize(end - first);
    for (size_t i = first; i < end; ++i) {
      auto surface = display_surface(connection, monitors, displays[i].display_id);
      if (!surface) return surface.failure();
      if (!moved && surface->rect == group[i - first].surface.rect) continue;
      auto plan = planned(std::move(*surface), Target::display(displays[i].display_id), std::nullopt);
      if (!plan) return plan.failure();
      group[i - first] = std::move(*plan);
      moved = true;
    }
    if (moved) frames = grab_frames(*session, group, watch);
    if (watch->expired()) return base::message(TIMED_OUT);
    if (!frames) return base::message(message(frames.error()));
    for (size_t i = 0; i < group.size(); ++i)
      frozen.push_back({displays[first + i], sized(std::move((*frames)[i]), group[i].plan)});
  }
  return frozen;
}

void recycle(raster::RgbaImage frame) { recycle_pixels(std::move(frame.pixels)); }

std::span<const Rect> grabbed_areas() { return GRABBED_AREAS; }

void hide_own_windows(bool hidden) {
  std::vector<QRectF> areas;
  for (const Rect &a : GRABBED_AREAS) areas.emplace_back(a.x, a.y, a.width, a.height);
  platform::set_own_windows_hidden(hidden, areas);
}

void set_own_windows_hook(std::function<void(bool hidden)> hook) {
  auto shared = hook ? std::make_shared<const Hook>(std::move(hook)) : nullptr;
  std::lock_guard lock(registered().mutex);
  registered().own_windows_hook = std::move(shared);
}

void set_pixel_ratio(double ratio) {
  if (std::isfinite(ratio) && ratio > 0) registered().pixel_ratio.store(ratio, std::memory_order_relaxed);
}

} // namespace capture::screen
