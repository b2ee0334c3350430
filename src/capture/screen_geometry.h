#pragma once
// Frame arithmetic: from a target and the size of what it shows to the source rectangle and the
// output size in pixels.

#include "base/result.h"
#include "capture/screen_records.h"

#include <cstdint>
#include <optional>

namespace capture::screen {

// The largest frame capture hands out: 512 MiB of RGBA. Larger ones are refused before any pixel
// is read.
inline constexpr uint64_t MAX_FRAME_PIXELS = 134'217'728;

struct FramePlan {
  Rect source;          // points, relative to the top-left corner of the display or window
  uint32_t width = 0;   // output pixels
  uint32_t height = 0;
  friend bool operator==(const FramePlan &, const FramePlan &) = default;
};

// `content`: the display's or the window's size in points; `point_pixel_scale`: its pixels per
// point (anything not a positive number counts as none). The failure texts are the user's.
base::Result<FramePlan> plan_frame(const Target &target, Size content, double point_pixel_scale,
                                   std::optional<Size> maximum);

// Half-open pixel box.
struct PixelBox {
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t width() const { return x1 - x0; }
  uint32_t height() const { return y1 - y0; }
  friend bool operator==(const PixelBox &, const PixelBox &) = default;
};

// The device pixels under `points` at `pixels_per_point`, grown outwards to whole pixels and
// clamped to a surface of `limit_width` x `limit_height` pixels.
PixelBox pixels_under(const Rect &points, double pixels_per_point, uint32_t limit_width, uint32_t limit_height);

// A double held as unsigned 32-bit: rounded half away from zero, negative and NaN to 0, too large
// saturated.
uint32_t rounded_u32(double value);

} // namespace capture::screen
