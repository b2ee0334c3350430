// Peak memory of one scrolling capture: 80 frames of a 1920x1080 area (enlarged to two pixels per
// point, as scrolling frames are on a display of one pixel per point), each scrolled by real wheel
// clicks and stitched. Needs a page to scroll under the area: bench/scroll-memory.sh
// shows a long text full screen and names the area in TOVRANE_SCROLL_AREA ("x,y,width,height").
//
// Counters: idle_mib (resident before the run), peak_mib (highest resident during it), result_mib
// and frame_mib (the joined image and one frame, uncompressed) and bound_mib = idle + result +
// three frames, the most the run may use.
#include "capture/screen.h"
#include "capture/scroll/collector.h"
#include "capture/scroll/settings.h"
#include "platform/x11/scroll_input.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// A field of /proc/self/status in kiB ("VmRSS", "VmHWM").
double status_kib(const std::string &field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
  return 0;
}

void BM_ScrollMemory(benchmark::State &state) {
  const char *area_text = std::getenv("TOVRANE_SCROLL_AREA");
  double x = 0, y = 0, w = 0, h = 0;
  if (!area_text || std::sscanf(area_text, "%lf,%lf,%lf,%lf", &x, &y, &w, &h) != 4) {
    state.SkipWithError("needs a page under TOVRANE_SCROLL_AREA (bench/scroll-memory.sh)");
    return;
  }
  auto inventory = capture::screen::inventory();
  if (!inventory || inventory->displays.empty()) {
    state.SkipWithError("no display");
    return;
  }
  const capture::screen::Display display = inventory->displays.front();
  const capture::screen::Rect rect{x - display.frame.x, y - display.frame.y, w, h};

  capture::scroll::Job job;
  job.target = capture::screen::Target::scroll_area(display.display_id, rect);
  job.interval = std::chrono::milliseconds(300);
  job.overlap = 0.2;
  job.maximum_frames = 80;
  job.point = {x + w / 2, y + h / 2};
  job.window_number = platform::x11::window_at(int32_t(job.point.x), int32_t(job.point.y));
  job.wheel_delta = capture::scroll::wheel_delta(h, 3);
  job.clicks_per_step = capture::scroll::clicks_per_step(job.wheel_delta, h);
  job.automatic = job.window_number > 0;
  if (!job.automatic) {
    state.SkipWithError("no window under the area's centre");
    return;
  }
  // The real frames and wheel; the window is asked here rather than through the main thread,
  // which has no event loop in this program.
  capture::scroll::Devices devices;
  devices.frame = [&] {
    return capture::scroll::settled_frame(
        [&] { return capture::screen::frame_with_maximum(job.target, std::nullopt); }, 6);
  };
  devices.window_under_point = [&]() -> std::optional<int64_t> {
    return platform::x11::window_at(int32_t(job.point.x), int32_t(job.point.y));
  };
  devices.scroll_step = [&] {
    return platform::x11::post_wheel(int32_t(job.point.x), int32_t(job.point.y), job.clicks_per_step, true);
  };
  uint64_t frames = 0;
  devices.progress = [&](uint64_t n) { frames = n; };

  for (auto _ : state) {
    const double idle = status_kib("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
    auto run = capture::scroll::make_state();
    capture::scroll::set_phase(run, capture::scroll::Phase::Running);
    capture::scroll::Collected collected = capture::scroll::collect(job, run, devices);
    const double peak = status_kib("VmHWM");
    auto *stitched = std::get_if<capture::scroll::Stitched>(&collected);
    if (!stitched) {
      state.SkipWithError("the run gave no image");
      return;
    }
    const double mib = 1024;
    const double result = double(stitched->image.pixels.size()) / (1024.0 * 1024.0);
    const double frame = double(stitched->image.width) * (h * 2) * 4 / (1024.0 * 1024.0);
    state.counters["frames"] = double(frames);
    state.counters["idle_mib"] = idle / mib;
    state.counters["peak_mib"] = peak / mib;
    state.counters["result_mib"] = result;
    state.counters["frame_mib"] = frame;
    state.counters["bound_mib"] = idle / mib + result + 3 * frame;
    if (stitched->warning) state.SetLabel(*stitched->warning);
  }
}

} // namespace

BENCHMARK(BM_ScrollMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
