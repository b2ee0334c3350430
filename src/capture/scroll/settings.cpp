#include "capture/scroll/settings.h"

#include "platform/defaults.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace capture::scroll {
namespace {

constexpr const char *kAutoScroll = "scrollCaptureAutoScroll";
constexpr const char *kStrength = "scrollCaptureStepStrength";
constexpr const char *kOldStep = "scrollCaptureAutoStep";
constexpr const char *kInterval = "scrollCaptureInterval";
constexpr const char *kOverlap = "scrollCaptureOverlap";
constexpr const char *kMaximumFrames = "scrollCaptureMaxFrames";

// The lower bound first, then the upper one.
double clamped(double value, double low, double high) { return std::min(high, std::max(low, value)); }

// Pixels one wheel click moves a typical client's page (browsers and toolkits move about three
// lines), and about the most a common client moves (a terminal's five lines, a large page's step).
constexpr double kTypicalClickPixels = 50;
constexpr double kLargestClickPixels = 100;

} // namespace

Settings read_settings(const platform::Defaults &defaults) {
  Settings s;
  s.auto_scroll = defaults.has(kAutoScroll) && defaults.boolean(kAutoScroll);
  if (defaults.has(kStrength))
    s.strength = clamped(defaults.real(kStrength), 3, 12);
  else
    s.strength = std::round(36.0 / clamped(defaults.has(kOldStep) ? defaults.real(kOldStep) : 6.0, 3, 6));
  const double seconds = defaults.has(kInterval) ? clamped(defaults.real(kInterval), 0.3, 2.0) : 0.8;
  s.interval = std::chrono::nanoseconds(int64_t(std::llround(seconds * 1e9)));
  s.overlap = defaults.has(kOverlap) ? clamped(defaults.real(kOverlap), 0.1, 0.4) : 0.2;
  s.maximum_frames = defaults.has(kMaximumFrames) ? uint64_t(clamped(defaults.real(kMaximumFrames), 20, 120)) : 80;
  return s;
}

int32_t wheel_delta(double height, double strength) {
  const double step = std::max(1.0, std::round(height * strength / 36.0));
  return -int32_t(std::min(step, double(std::numeric_limits<int32_t>::max())));
}

uint32_t clicks_per_step(int32_t delta, double height) {
  const double wanted = std::round(std::abs(double(delta)) / kTypicalClickPixels);
  const double most = std::floor(height / 2 / kLargestClickPixels);
  const double clicks = std::min(wanted, most);
  return clicks >= 1 ? uint32_t(std::min(clicks, 1000.0)) : 1;
}

} // namespace capture::scroll
