/*
 * Checks the arithmetic that turns a capture target, the size of its content and a scale into a
 * source rectangle and an output size in pixels, with no display involved. Two tables drive
 * plan_frame: one holds the plans it must return, the other the texts it must refuse with. The
 * remaining tests call the helpers beneath that arithmetic directly, for pixel boxes and for
 * rounding.
 */
#include "capture/screen_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

using capture::screen::FramePlan;
using capture::screen::PixelBox;
using capture::screen::Rect;
using capture::screen::Size;
using capture::screen::Target;

namespace {

// The source is in points, relative to the content, while width and height are output pixels, so
// at scale 2 a 1440x900 source goes with 2880x1800.
struct PlanCase {
  const char *what;
  Target target;
  Size content;
  double scale;
  std::optional<Size> maximum;
  Rect source;
  uint32_t width, height;
};

// The text is compared whole, so rewording a message in the planner means changing it here too.
struct FailCase {
  const char *what;
  Target target;
  Size content;
  double scale;
  std::optional<Size> maximum;
  const char *text;
};

} // namespace

TEST(FramePlan, SourceAndOutputSizes) {
  // The area at 0.3 covers points 0.3 to 10.3, which is pixels 0.6 to 20.6 at 2x; grown outwards
  // that is 0 to 21, or 10.5 points. The thumbnail is 2560x800 before its maximum, and an eighth
  // of that fits 320x180 with the proportions kept.
  const PlanCase cases[] = {
      {"whole 1x display", Target::display(1), {1920, 1080}, 1, {}, {0, 0, 1920, 1080}, 1920, 1080},
      {"whole 2x display", Target::display(1), {1440, 900}, 2, {}, {0, 0, 1440, 900}, 2880, 1800},
      {"2x area at (0.3, 0.3)", Target::area(1, {0.3, 0.3, 10, 10}), {1440, 900}, 2, {}, {0, 0, 10.5, 10.5}, 21, 21},
      {"1x area", Target::area(1, {10, 20, 100, 50}), {1920, 1080}, 1, {}, {10, 20, 100, 50}, 100, 50},
      {"1x scroll area doubles", Target::scroll_area(1, {10, 20, 100, 50}), {1920, 1080}, 1, {}, {10, 20, 100, 50}, 200, 100},
      {"2x scroll area stays 2x", Target::scroll_area(1, {10, 20, 100, 50}), {1440, 900}, 2, {}, {10, 20, 100, 50}, 200, 100},
      {"area clipped at the top left", Target::area(1, {-10, -20, 50, 60}), {1920, 1080}, 1, {}, {0, 0, 40, 40}, 40, 40},
      {"area clipped at the bottom right", Target::area(1, {1900, 1070, 50, 60}), {1920, 1080}, 1, {}, {1900, 1070, 20, 10}, 20, 10},
      {"window thumbnail", Target::window(5), {1280, 400}, 2, Size{320, 180}, {0, 0, 1280, 400}, 320, 100},
      {"maximum larger than the frame", Target::window(5), {300, 200}, 1, Size{3000, 3000}, {0, 0, 300, 200}, 300, 200},
      {"invalid scale counts as none", Target::area(1, {0, 0, 10, 10}), {100, 100}, std::nan(""), {}, {0, 0, 10, 10}, 10, 10},
      {"exactly the largest frame", Target::display(1), {16384, 8192}, 1, {}, {0, 0, 16384, 8192}, 16384, 8192},
  };
  for (const PlanCase &c : cases) {
    const auto plan = capture::screen::plan_frame(c.target, c.content, c.scale, c.maximum);
    ASSERT_TRUE(plan.ok()) << c.what << ": " << plan.error();
    EXPECT_EQ(*plan, (FramePlan{c.source, c.width, c.height})) << c.what;
  }
}

TEST(FramePlan, RefusesWhatCannotBeCaptured) {
  // The 10000x4000 scroll area is given at scale 1; its doubling to 20000x8000 is what takes it
  // over the limit.
  const FailCase cases[] = {
      {"area left of the display", Target::area(1, {-200, 10, 100, 100}), {1920, 1080}, 1, {}, "The selected area is outside the display."},
      {"area below the display", Target::area(1, {10, 1080, 100, 100}), {1920, 1080}, 1, {}, "The selected area is outside the display."},
      {"empty area", Target::scroll_area(1, {10, 10, 0, 100}), {1920, 1080}, 1, {}, "The selected area is outside the display."},
      {"display smaller than a pixel", Target::area(1, {0, 0, 0.4, 0.4}), {0.4, 0.4}, 1, {}, "Empty pixel selection"},
      {"window without area", Target::window(5), {0, 300}, 1, {}, "Window has no visible area."},
      {"one pixel over the limit", Target::display(1), {16384, 8193}, 1, {}, "Unsupported capture dimensions."},
      {"2x scroll area too large", Target::scroll_area(1, {0, 0, 10000, 4000}), {10000, 4000}, 1, {}, "Unsupported capture dimensions."},
  };
  for (const FailCase &c : cases) {
    const auto plan = capture::screen::plan_frame(c.target, c.content, c.scale, c.maximum);
    ASSERT_FALSE(plan.ok()) << c.what;
    EXPECT_EQ(plan.error(), c.text) << c.what;
  }
}

// The box holds edges, not a size. At scale 1 the rectangle from (0.25, 1.5) to (10.25, 11.5)
// takes its start down to 0 and 1 and its end up to 11 and 12. An end at 1950 is cut to the
// surface's 1920.
TEST(FramePlan, PixelsUnderPointsGrowOutwardsAndStayOnTheSurface) {
  EXPECT_EQ(capture::screen::pixels_under({0, 0, 10.5, 10.5}, 2, 2880, 1800), (PixelBox{0, 0, 21, 21}));
  EXPECT_EQ(capture::screen::pixels_under({0.25, 1.5, 10, 10}, 1, 1920, 1080), (PixelBox{0, 1, 11, 12}));
  EXPECT_EQ(capture::screen::pixels_under({1900, 1070, 50, 50}, 1, 1920, 1080), (PixelBox{1900, 1070, 1920, 1080}));
  EXPECT_EQ(capture::screen::pixels_under({10, 20, 100, 50}, 1.5, 1920, 1080), (PixelBox{15, 30, 165, 105}));
}

TEST(FramePlan, RoundsHalvesAwayFromZeroAndSaturates) {
  EXPECT_EQ(capture::screen::rounded_u32(20.5), 21u);
  EXPECT_EQ(capture::screen::rounded_u32(20.49), 20u);
  // Converting a negative, NaN or too large double to an unsigned integer is undefined in C++, so
  // these results depend on handling them before the cast.
  EXPECT_EQ(capture::screen::rounded_u32(-3), 0u);
  EXPECT_EQ(capture::screen::rounded_u32(std::nan("")), 0u);
  EXPECT_EQ(capture::screen::rounded_u32(1e12), 4294967295u);
}
