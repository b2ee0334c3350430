// Freezing displays end to end (connection, grab, BGRX to RGBA), for the sizes users have, beside
// the floor it is measured against: the X server's shared-memory image of the same rectangle of the
// root, into a segment attached once, with nothing else around it. Both in one run, so their ratio
// is not blurred by the machine's load changing between runs.
// Needs an X display that has the monitors asked for; scripts/bench-screen.sh starts a 3840x2160
// session with two 1920x1080 monitors added, which serves all three.
#include "capture/screen.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// `count` displays of `width` x `height` of the session, or nothing (and the benchmark skipped).
std::vector<capture::screen::Display> displays_of(benchmark::State &state, uint32_t width, uint32_t height,
                                                  size_t count) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no X display");
    return {};
  }
  auto inventory = capture::screen::inventory();
  if (!inventory) {
    state.SkipWithError(inventory.error().c_str());
    return {};
  }
  std::vector<capture::screen::Display> displays;
  for (const auto &display : inventory->displays)
    if (display.frame.width == width && display.frame.height == height && displays.size() < count)
      displays.push_back(display);
  if (displays.size() < count) {
    state.SkipWithError(("needs " + std::to_string(count) + " monitor(s) of " + std::to_string(width) + "x" +
                         std::to_string(height) + " (scripts/bench-screen.sh)")
                            .c_str());
    return {};
  }
  return displays;
}

void BM_FrozenDisplays(benchmark::State &state, uint32_t width, uint32_t height, size_t count) {
  const auto displays = displays_of(state, width, height, count);
  if (displays.empty()) return;
  for (auto _ : state) {
    auto frames = capture::screen::frozen_displays(displays);
    if (!frames) {
      state.SkipWithError(frames.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(frames->front().image.pixels.data());
    // As the selector does when it closes.
    for (auto &frame : *frames) capture::screen::recycle(std::move(frame.image));
  }
  state.counters["displays"] = double(count);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(width) * height * 4 * int64_t(count));
}

// The first freeze after a pause longer than what is kept between captures (five seconds): a new
// connection, fresh shared memory and fresh frame memory, as a user's first capture in a while.
void BM_FrozenDisplaysAfterIdle(benchmark::State &state, uint32_t width, uint32_t height) {
  const auto displays = displays_of(state, width, height, 1);
  if (displays.empty()) return;
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(5200));
    state.ResumeTiming();
    auto frames = capture::screen::frozen_displays(displays);
    if (!frames) {
      state.SkipWithError(frames.error().c_str());
      return;
    }
    for (auto &f : *frames) capture::screen::recycle(std::move(f.image));
  }
}

// The floor: one shared-memory image request of a rectangle of the root and its reply, on a
// connection opened and a segment attached (and faulted in) before timing starts. The server's
// copy is all that is left; the pixels stay as the server stores them.
class RawGrab {
public:
  RawGrab(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
      : c_(xcb_connect(nullptr, nullptr)), x_(x), y_(y), width_(width), height_(height),
        size_(size_t(width) * height * 4) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const int fd = memfd_create("bench-raw-grab", MFD_CLOEXEC);
    address_ = ftruncate(fd, off_t(size_)) == 0 ? mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                                : MAP_FAILED;
    if (address_ == MAP_FAILED) {
      close(fd);
      return;
    }
    segment_ = xcb_generate_id(c_);
    xcb_shm_attach_fd(c_, segment_, fd, 0);
    ok_ = grab();
  }
  ~RawGrab() {
    if (address_ != MAP_FAILED) {
      xcb_shm_detach(c_, segment_);
      munmap(address_, size_);
    }
    xcb_disconnect(c_);
  }
  bool ok() const { return ok_; }
  size_t size() const { return size_; }

  bool grab() {
    xcb_generic_error_t *error = nullptr;
    auto *reply = xcb_shm_get_image_reply(c_,
                                          xcb_shm_get_image(c_, root_, int16_t(x_), int16_t(y_), uint16_t(width_),
                                                            uint16_t(height_), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
                                          &error);
    const bool ok = reply != nullptr;
    std::free(reply);
    std::free(error);
    benchmark::DoNotOptimize(static_cast<volatile uint8_t *>(address_)[0]);
    return ok;
  }

private:
  xcb_connection_t *c_;
  xcb_window_t root_ = 0;
  uint32_t x_, y_, width_, height_;
  size_t size_;
  void *address_ = MAP_FAILED;
  xcb_shm_seg_t segment_ = 0;
  bool ok_ = false;
};

void BM_RawShmGrab(benchmark::State &state, uint32_t width, uint32_t height) {
  const auto displays = displays_of(state, width, height, 1);
  if (displays.empty()) return;
  const auto frame = displays.front().frame; // points are pixels here: the bench sets no pixel ratio
  RawGrab raw(uint32_t(frame.x), uint32_t(frame.y), width, height);
  if (!raw.ok()) {
    state.SkipWithError("the server returned no shared-memory image");
    return;
  }
  for (auto _ : state) raw.grab();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw.size()));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The two taken in turns, each iteration one raw grab and then one freeze of the same display, so
// that both meet the same load: the counters are their median times and the ratio of the medians.
// The raw grab here follows a freeze, as a user's capture follows a pause, instead of following
// another raw grab that left the server and the caches warm.
void BM_FreezeBesideRawGrab(benchmark::State &state, uint32_t width, uint32_t height) {
  const auto displays = displays_of(state, width, height, 1);
  if (displays.empty()) return;
  const auto frame = displays.front().frame;
  RawGrab raw(uint32_t(frame.x), uint32_t(frame.y), width, height);
  if (!raw.ok()) {
    state.SkipWithError("the server returned no shared-memory image");
    return;
  }
  using Clock = std::chrono::steady_clock;
  std::vector<double> raw_ms, freeze_ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    raw.grab();
    const auto grabbed = Clock::now();
    auto frames = capture::screen::frozen_displays(displays);
    const auto frozen = Clock::now();
    if (!frames) {
      state.SkipWithError(frames.error().c_str());
      return;
    }
    for (auto &f : *frames) capture::screen::recycle(std::move(f.image));
    raw_ms.push_back(std::chrono::duration<double, std::milli>(grabbed - start).count());
    freeze_ms.push_back(std::chrono::duration<double, std::milli>(frozen - grabbed).count());
  }
  state.counters["raw_ms"] = median(raw_ms);
  state.counters["freeze_ms"] = median(freeze_ms);
  state.counters["ratio"] = median(freeze_ms) / median(raw_ms);
}

} // namespace

BENCHMARK_CAPTURE(BM_RawShmGrab, 1080p, 1920, 1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FrozenDisplays, 1080p, 1920, 1080, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FrozenDisplays, 2x1080p, 1920, 1080, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RawShmGrab, 2160p, 3840, 2160)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FrozenDisplays, 2160p, 3840, 2160, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FrozenDisplaysAfterIdle, 1080p, 1920, 1080)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK_CAPTURE(BM_FrozenDisplaysAfterIdle, 2160p, 3840, 2160)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK_CAPTURE(BM_FreezeBesideRawGrab, 1080p, 1920, 1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FreezeBesideRawGrab, 2160p, 3840, 2160)->Unit(benchmark::kMillisecond)->UseRealTime();
