/*
 * Works out which part of a display or window to grab and how many pixels the result has.
 * plan_frame clips an area to the content, snaps it to whole device pixels, then picks one scale
 * for both axes; pixels_under maps points to a pixel box. Both pass their doubles through
 * saturating conversions.
 */
#include "capture/screen_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace capture::screen {

namespace {

uint32_t saturated_u32(double value) {
  // Negated so that NaN also gives 0; converting NaN or an out-of-range double to an integer is
  // undefined.
  if (!(value > 0)) return 0;
  if (value >= double(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return uint32_t(value);
}

double usable_scale(double scale, double otherwise) { return std::isfinite(scale) && scale > 0 ? scale : otherwise; }

} // namespace

uint32_t rounded_u32(double value) { return saturated_u32(std::round(value)); }

base::Result<FramePlan> plan_frame(const Target &target, Size content, double point_pixel_scale,
                                   std::optional<Size> maximum) {
  const double cw = content.width, ch = content.height;
  Rect source{0, 0, cw, ch};
  double floor_scale = 1.0;

  if (target.kind == Target::Kind::Area || target.kind == Target::Kind::ScrollArea) {
    const Rect &r = target.rect;
    const double left = std::max(r.x, 0.0), top = std::max(r.y, 0.0);
    const double right = std::min(r.x + r.width, cw), bottom = std::min(r.y + r.height, ch);
    if (!(right > left) || !(bottom > top)) return base::message("The selected area is outside the display.");

    const double s1 = std::max(usable_scale(point_pixel_scale, 1.0), 1.0);
    // The pixel size is rounded first and the factors derived from it, so the content's far edge
    // lands on its last pixel: 1366 points at 1.25 make 1708 pixels, not 1707.5.
    const uint32_t pw = rounded_u32(cw * s1), ph = rounded_u32(ch * s1);
    const double sx = pw / cw, sy = ph / ch;
    const uint32_t px0 = std::min(saturated_u32(std::floor(left * sx)), pw);
    const uint32_t py0 = std::min(saturated_u32(std::floor(top * sy)), ph);
    const uint32_t px1 = std::min(saturated_u32(std::ceil(right * sx)), pw);
    const uint32_t py1 = std::min(saturated_u32(std::ceil(bottom * sy)), ph);
    if (px1 <= px0 || py1 <= py0) return base::message("Empty pixel selection");

    // Back to points, now on pixel edges: at 1.5, 10.5 to 100.5 points become pixels 15 to 151, so
    // x is 10 and the output 136 wide.
    source = {px0 / s1, py0 / s1, (px1 - px0) / s1, (py1 - py0) / s1};
    if (target.kind == Target::Kind::ScrollArea) floor_scale = 2.0;
  }

  double scale = std::max(floor_scale, usable_scale(point_pixel_scale, floor_scale));
  if (!(source.width > 0) || !(source.height > 0)) return base::message("Window has no visible area.");
  // The smaller ratio wins, keeping the proportions, and may go below floor_scale: 1920 x 1080
  // within 480 x 480 gives 0.25, hence 480 x 270.
  if (maximum) scale = std::min({scale, maximum->width / source.width, maximum->height / source.height});

  // A very thin source may round to 0 once scaled down; it keeps one pixel.
  const uint32_t width = std::max<uint32_t>(1, rounded_u32(source.width * scale));
  const uint32_t height = std::max<uint32_t>(1, rounded_u32(source.height * scale));
  // Widened to 64 bits, as the product of two 32-bit sizes can overflow 32.
  if (uint64_t(width) * height > MAX_FRAME_PIXELS) return base::message("Unsupported capture dimensions.");
  return FramePlan{source, width, height};
}

PixelBox pixels_under(const Rect &points, double pixels_per_point, uint32_t limit_width, uint32_t limit_height) {
  const double s = usable_scale(pixels_per_point, 1.0);
  // A hair of tolerance so that 10.5 points at 2 pixels per point stays 21 pixels, not 22.
  constexpr double EPSILON = 1e-6;
  auto low = [&](double v, uint32_t limit) { return std::min(saturated_u32(std::floor(v * s + EPSILON)), limit); };
  auto high = [&](double v, uint32_t limit) { return std::min(saturated_u32(std::ceil(v * s - EPSILON)), limit); };
  return {low(points.x, limit_width), low(points.y, limit_height), high(points.x + points.width, limit_width),
          high(points.y + points.height, limit_height)};
}

} // namespace capture::screen
