#pragma once
// The collector of a scrolling capture: on a thread of its own it captures the selected area again
// and again, feeds every frame to the stitcher and, when automatic scrolling is on, scrolls the
// window under the area between frames. It shares only the run's state value with the main thread.

#include "base/result.h"
#include "capture/capture.h"
#include "capture/screen_records.h"
#include "raster/rgba_image.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace capture::scroll {

// The run's state, written by the main thread only and read by the collector.
enum class Phase : uint8_t { Idle = 0, Running = 1, FinishRequested = 2, Cancelled = 3 };
using State = std::shared_ptr<std::atomic<uint8_t>>;
inline State make_state() { return std::make_shared<std::atomic<uint8_t>>(uint8_t(Phase::Idle)); }
inline Phase phase(const State &state) { return Phase(state->load()); }
inline void set_phase(const State &state, Phase phase) { state->store(uint8_t(phase)); }

// Global points, y downwards.
struct ScreenPoint {
  double x = 0;
  double y = 0;
};

// What one run works from, handed to the collector once when the run starts.
struct Job {
  CaptureOutput output;
  screen::Target target;               // the scroll area
  std::chrono::nanoseconds interval{}; // pause between frames
  double overlap = 0.2;
  uint64_t maximum_frames = 80;
  ScreenPoint point;                   // the selection's centre: the wheel turns there
  int64_t window_number = 0;           // the window under the point at the start; 0 or less: none
  int32_t wheel_delta = -1;            // pixels per step, negative
  bool automatic = false;
  // Beyond the record the run is made of: wheel clicks per step (clicks scroll by the client's own
  // amount) and device pixels per point, to find the point on the server.
  uint32_t clicks_per_step = 1;
  double pixels_per_point = 1;
};

// What the collector reaches outside itself. The real ones (`capture::scroll::real_devices`) take
// frames from the display server and post wheel input; tests may put their own in.
struct Devices {
  std::function<base::Result<raster::RgbaImage>()> frame;
  // The window now under the job's point as the main thread sees it; nothing when no answer came in time.
  std::function<std::optional<int64_t>()> window_under_point;
  std::function<base::Status()> scroll_step;
  // `frames` rows-adding frames so far; called on the collector's thread.
  std::function<void(uint64_t frames)> progress;
};

// How a run ended: cancelled (nothing), failed before any frame added rows (a message), or the
// stitched image with a warning when the run ended early.
struct Cancelled {};
struct Stitched {
  raster::RgbaImage image;
  std::optional<std::string> warning;
};
using Collected = std::variant<Cancelled, std::string, Stitched>;

Collected collect(const Job &job, const State &state, const Devices &devices);

// A frame once the screen holds still: frames are taken until two in a row are alike (a client
// repaints at its own pace after a scroll), at most `attempts` of them; the last one then stands.
// Only one frame is held at a time. A failed frame ends the wait with its message.
base::Result<raster::RgbaImage> settled_frame(const std::function<base::Result<raster::RgbaImage>()> &take,
                                              uint32_t attempts);

} // namespace capture::scroll
