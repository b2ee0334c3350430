#include "capture/screen.h"

#include "base/channel.h"
#include "base/threads.h"
#include "capture/screen_filter.h"
#include "capture/screen_geometry.h"
#include "capture/screen_pixels.h"
#include "platform/x11/client_windows.h"
#include "platform/x11/connection.h"
#include "platform/x11/grab.h"
#include "platform/x11/monitors.h"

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

// Runs `job` on a thread of its own and waits for its answer until `deadline`.
template <typename T, typename Job>
base::Result<T> on_worker(Job job, Clock::time_point deadline) {
  auto [tx, rx] = base::channel<base::Result<T>>();
  auto sender = std::make_shared<base::Sender<base::Result<T>>>(std::move(tx));
  base::spawn_detached([sender, job = std::move(job)]() mutable { sender->send(job()); });
  auto answer = rx.recv_until(deadline);
  if (!answer) return answer.failure();
  return std::move(answer).value();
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
// application's hook. Waiting for the hiding ends at `deadline`: it counts against the caller's
// time for the frame.
class OwnWindowsHidden {
public:
  OwnWindowsHidden(Clock::time_point deadline, std::vector<Rect> areas)
      : hook_(own_windows_hook()), areas_(std::make_shared<const std::vector<Rect>>(std::move(areas))) {
    if (hook_) run(true, deadline);
  }
  ~OwnWindowsHidden() {
    if (hook_) run(false, std::nullopt);
  }
  OwnWindowsHidden(const OwnWindowsHidden &) = delete;
  OwnWindowsHidden &operator=(const OwnWindowsHidden &) = delete;

private:
  void run(bool hidden, std::optional<Clock::time_point> wait_until) const {
    if (base::is_main_thread()) {
      run_hook(*hook_, hidden, *areas_);
      return;
    }
    auto [tx, rx] = base::channel<bool>();
    auto sender = std::make_shared<base::Sender<bool>>(std::move(tx));
    base::post_main([hook = hook_, areas = areas_, hidden, sender] {
      run_hook(*hook, hidden, *areas);
      sender->send(true);
    });
    // Showing them again need not hold up the frame; hiding must be done before the grab.
    if (wait_until) (void)rx.recv_until(*wait_until);
  }

  std::shared_ptr<const Hook> hook_;
  std::shared_ptr<const std::vector<Rect>> areas_;
};

// The global rectangle (points) a display or area frame takes.
base::Result<Rect> grabbed_area(const Target &target) {
  auto connection = x11::Connection::open();
  if (!connection) return base::message(message(connection.error()));
  const double ratio = pixel_ratio();
  for (const x11::Monitor &monitor : x11::monitors(**connection)) {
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

base::Result<Inventory> take_inventory() {
  auto connection = x11::Connection::open();
  if (!connection) return base::message(message(connection.error()));
  const double ratio = pixel_ratio();
  Inventory inventory;
  for (const x11::Monitor &monitor : x11::monitors(**connection))
    inventory.displays.push_back({in_points(monitor.frame, ratio), monitor.id});

  const x11::ClientList clients = x11::client_windows(**connection);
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
  for (const x11::Monitor &monitor : x11::monitors(connection))
    if (monitor.id == target.id) return Surface{connection.root(), clipped(monitor.frame, connection.screen()), false, nullptr};
  return base::message("Display disconnected before capture.");
}

Frame take(const x11::Connection &connection, const Target &target, const Surface &surface,
           const x11::PixelRect &rect, const FramePlan &plan) {
  auto pixels = x11::grab(connection, surface.drawable, rect);
  if (!pixels) {
    if (target.kind == Target::Kind::Window && !x11::client_window(connection, target.id))
      return base::message("Window closed before capture.");
    return base::message(message(pixels.error()));
  }
  const bool alpha = surface.own_contents && pixels->depth == 32;
  auto image = pixels->depth == 30 ? rgba_from_rgb10(pixels->data, pixels->width, pixels->height, pixels->stride)
                                   : rgba_from_bgrx(pixels->data, pixels->width, pixels->height, pixels->stride, alpha);
  if (!image) return image;
  if (image->width == plan.width && image->height == plan.height) return image;
  return resized(*image, plan.width, plan.height);
}

// Checks the target against what the server has now and starts its grab on a thread of its own,
// which answers through `answer`. A failure here is returned and `answer` is dropped unanswered.
base::Status request_frame(std::shared_ptr<const x11::Connection> connection, const Target &target,
                           std::optional<Size> maximum, base::Sender<Frame> answer) {
  auto surface = surface_of(*connection, target);
  if (!surface) return surface.failure();
  const double ratio = pixel_ratio();
  const Size content{surface->rect.width / ratio, surface->rect.height / ratio};
  auto plan = plan_frame(target, content, ratio, maximum);
  if (!plan) return plan.failure();
  const PixelBox box = pixels_under(plan->source, ratio, surface->rect.width, surface->rect.height);
  if (box.width() == 0 || box.height() == 0) return base::message("Empty pixel selection");
  const x11::PixelRect rect{surface->rect.x + int32_t(box.x0), surface->rect.y + int32_t(box.y0), box.width(),
                            box.height()};

  auto sender = std::make_shared<base::Sender<Frame>>(std::move(answer));
  base::spawn_detached([connection, target, surface = std::move(*surface), rect, plan = *plan, sender]() mutable {
    Frame frame = take(*connection, target, surface, rect, plan);
    surface.pixmap.reset(); // freed while the connection is surely still open
    sender->send(std::move(frame));
  });
  return {};
}

} // namespace

std::string message(const std::optional<std::string> &description) {
  if (description && !description->empty()) return *description;
  return "Screen capture did not return an image.";
}

base::Result<Inventory> inventory() {
  return on_worker<Inventory>([] { return take_inventory(); }, Clock::now() + ANSWER_WAIT);
}

base::Result<raster::RgbaImage> frame_with_maximum(const Target &target, std::optional<Size> maximum) {
  // One deadline for everything the frame waits on, hiding this program's windows included.
  const Clock::time_point deadline = Clock::now() + ANSWER_WAIT;
  std::optional<OwnWindowsHidden> hidden;
  if (target.kind != Target::Kind::Window) {
    auto area = on_worker<Rect>([target] { return grabbed_area(target); }, deadline);
    if (!area) return area.failure();
    hidden.emplace(deadline, std::vector<Rect>{*area});
  }
  return on_worker<raster::RgbaImage>(
      [target, maximum, deadline]() -> Frame {
        auto connection = x11::Connection::open();
        if (!connection) return base::message(message(connection.error()));
        auto [tx, rx] = base::channel<Frame>();
        if (auto started = request_frame(*connection, target, maximum, std::move(tx)); !started)
          return started.failure();
        auto frame = rx.recv_until(deadline);
        if (!frame) return frame.failure();
        return std::move(frame).value();
      },
      deadline);
}

base::Result<std::vector<FrozenFrame>> frozen_displays(const std::vector<Display> &displays) {
  std::vector<FrozenFrame> frozen;
  if (displays.empty()) return frozen;
  frozen.reserve(displays.size());
  std::vector<Rect> frames;
  for (const Display &display : displays) frames.push_back(display.frame);
  OwnWindowsHidden hidden(Clock::now() + ANSWER_WAIT, std::move(frames));

  using Pending = std::vector<std::pair<Display, base::Receiver<Frame>>>;
  for (size_t first = 0; first < displays.size(); first += GROUP_SIZE) {
    const std::vector<Display> group(displays.begin() + first,
                                     displays.begin() + std::min(first + GROUP_SIZE, displays.size()));
    auto started = on_worker<Pending>(
        [group]() -> base::Result<Pending> {
          auto connection = x11::Connection::open();
          if (!connection) return base::message(message(connection.error()));
          Pending pending;
          for (const Display &display : group) {
            auto [tx, rx] = base::channel<Frame>();
            if (auto status = request_frame(*connection, Target::display(display.display_id), std::nullopt,
                                            std::move(tx));
                !status)
              return status.failure();
            pending.emplace_back(display, std::move(rx));
          }
          return pending;
        },
        Clock::now() + ANSWER_WAIT);
    if (!started) return started.failure();
    for (auto &[display, receiver] : *started) {
      auto frame = receiver.recv_for(ANSWER_WAIT);
      if (!frame) return frame.failure();
      if (!frame->ok()) return frame->failure();
      frozen.push_back({display, std::move(frame->value())});
    }
  }
  return frozen;
}

std::span<const Rect> grabbed_areas() { return GRABBED_AREAS; }

void set_own_windows_hook(std::function<void(bool hidden)> hook) {
  auto shared = hook ? std::make_shared<const Hook>(std::move(hook)) : nullptr;
  std::lock_guard lock(registered().mutex);
  registered().own_windows_hook = std::move(shared);
}

void set_pixel_ratio(double ratio) {
  if (std::isfinite(ratio) && ratio > 0) registered().pixel_ratio.store(ratio, std::memory_order_relaxed);
}

} // namespace capture::screen
