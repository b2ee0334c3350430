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

#include <cstdlib>
#include <string>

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

// The floor: one shared-memory image request of the display's rectangle of the root and its reply,
// on a connection opened and a segment attached (and faulted in) before timing starts. The server's
// copy is all that is left; the pixels stay as the server stores them.
void BM_RawShmGrab(benchmark::State &state, uint32_t width, uint32_t height) {
  const auto displays = displays_of(state, width, height, 1);
  if (displays.empty()) return;
  const auto frame = displays.front().frame; // points are pixels here: the bench sets no pixel ratio
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const size_t size = size_t(width) * height * 4;
  const int fd = memfd_create("bench-raw-grab", MFD_CLOEXEC);
  void *address = ftruncate(fd, off_t(size)) == 0 ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                                   : MAP_FAILED;
  if (address == MAP_FAILED) {
    state.SkipWithError("no shared memory");
    xcb_disconnect(c);
    return;
  }
  const xcb_shm_seg_t segment = xcb_generate_id(c);
  xcb_shm_attach_fd(c, segment, fd, 0);
  auto grab = [&] {
    xcb_generic_error_t *error = nullptr;
    auto *reply = xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, root, int16_t(frame.x), int16_t(frame.y), uint16_t(width), uint16_t(height), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
        &error);
    const bool ok = reply != nullptr;
    std::free(reply);
    std::free(error);
    return ok;
  };
  if (!grab()) state.SkipWithError("the server returned no shared-memory image");
  else
    for (auto _ : state) {
      grab();
      benchmark::DoNotOptimize(static_cast<volatile uint8_t *>(address)[0]);
    }
  xcb_shm_detach(c, segment);
  xcb_disconnect(c);
  munmap(address, size);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

} // namespace

BENCHMARK_CAPTURE(BM_RawShmGrab, 1080p, 1920, 1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FrozenDisplays, 1080p, 1920, 1080, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FrozenDisplays, 2x1080p, 1920, 1080, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RawShmGrab, 2160p, 3840, 2160)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FrozenDisplays, 2160p, 3840, 2160, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
