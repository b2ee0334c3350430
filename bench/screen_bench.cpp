// Freezing displays end to end (connection, grab, BGRX to RGBA), for the sizes users have.
// Needs an X display that has the monitors asked for; scripts/bench-screen.sh starts a 3840x2160
// session with two 1920x1080 monitors added, which serves all three.
#include "capture/screen.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

void BM_FrozenDisplays(benchmark::State &state, uint32_t width, uint32_t height, size_t count) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no X display");
    return;
  }
  auto inventory = capture::screen::inventory();
  if (!inventory) {
    state.SkipWithError(inventory.error().c_str());
    return;
  }
  std::vector<capture::screen::Display> displays;
  for (const auto &display : inventory->displays)
    if (display.frame.width == width && display.frame.height == height && displays.size() < count)
      displays.push_back(display);
  if (displays.size() < count) {
    state.SkipWithError(("needs " + std::to_string(count) + " monitor(s) of " + std::to_string(width) + "x" +
                         std::to_string(height) + " (scripts/bench-screen.sh)")
                            .c_str());
    return;
  }
  for (auto _ : state) {
    auto frames = capture::screen::frozen_displays(displays);
    if (!frames) {
      state.SkipWithError(frames.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(frames->front().image.pixels.data());
  }
  state.counters["displays"] = double(count);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(width) * height * 4 * int64_t(count));
}

} // namespace

BENCHMARK_CAPTURE(BM_FrozenDisplays, 1080p, 1920, 1080, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FrozenDisplays, 2x1080p, 1920, 1080, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FrozenDisplays, 2160p, 3840, 2160, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
