#include "capture/scroll/collector.h"

#include "capture/screen.h"
#include "capture/scroll/texts.h"
#include "capture/stitch.h"

#include <functional>
#include <string_view>
#include <thread>

namespace capture::scroll {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLook = std::chrono::milliseconds(30);

// The run so far, joined; a run that accepted no frame has nothing to show.
Collected finished(capture::stitch::Stitcher &stitcher, std::optional<std::string> warning) {
  std::optional<raster::RgbaImage> image = std::move(stitcher).finish();
  if (!image) return warning ? *warning : screen::message(std::nullopt);
  return Stitched{std::move(*image), std::move(warning)};
}

// Waits out the interval, looking at the state every 30 ms; returns early once the run is no
// longer simply running.
void pause(const State &state, std::chrono::nanoseconds interval) {
  const auto deadline = Clock::now() + interval;
  while (Clock::now() < deadline && phase(state) == Phase::Running) std::this_thread::sleep_for(kLook);
}

uint64_t content_digest(const raster::RgbaImage &image) {
  const std::string_view bytes(reinterpret_cast<const char *>(image.pixels.data()), image.pixels.size());
  return std::hash<std::string_view>{}(bytes) ^ (uint64_t(image.width) << 32 | image.height);
}

} // namespace

base::Result<raster::RgbaImage> settled_frame(const std::function<base::Result<raster::RgbaImage>()> &take,
                                              uint32_t attempts) {
  std::optional<uint64_t> last;
  for (uint32_t i = 1;; ++i) {
    auto frame = take();
    if (!frame) return frame;
    const uint64_t digest = content_digest(*frame);
    if (digest == last || i >= attempts) return frame;
    last = digest;
  }
}

Collected collect(const Job &job, const State &state, const Devices &devices) {
  capture::stitch::Stitcher stitcher(job.overlap);
  if (phase(state) == Phase::Cancelled) return Cancelled{};
  uint64_t added = 0, unchanged = 0;
  bool automatic = job.automatic;
  for (;;) {
    auto frame = devices.frame();
    // Taking a frame may have waited a while: a run cancelled meanwhile is over at once.
    if (phase(state) == Phase::Cancelled) return Cancelled{};
    if (!frame) {
      if (added == 0) return frame.error();
      return finished(stitcher, frame.error());
    }
    const auto pushed = stitcher.push(std::move(*frame));
    if (!pushed) {
      if (added == 0) return pushed.error();
      return finished(stitcher, pushed.error());
    }
    if (*pushed) {
      ++added;
      unchanged = 0;
    } else {
      ++unchanged;
    }
    if (devices.progress) devices.progress(added);
    if (added >= job.maximum_frames || phase(state) == Phase::FinishRequested || (automatic && unchanged >= 2))
      return finished(stitcher, std::nullopt);

    if (automatic) {
      const std::optional<int64_t> under = devices.window_under_point();
      if (!under || *under != job.window_number || phase(state) != Phase::Running) {
        automatic = false; // the user takes over, without a word
      } else if (const auto scrolled = devices.scroll_step(); !scrolled) {
        return finished(stitcher, std::string(texts::kInputFailed));
      }
    }
    pause(state, job.interval);
    if (phase(state) == Phase::Cancelled) return Cancelled{};
  }
}

} // namespace capture::scroll
