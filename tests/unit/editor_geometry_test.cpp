// Where the editor's canvas puts the image, and what pointer drags make of boxes and points.

#include "editor/ui/geometry.h"
#include "editor/ui/labels.h"
#include "editor/ui/windows.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace editor::ui;
using editor::document::Item;
using editor::document::Text;
namespace tool = editor::document::tool;

namespace {

// Box edges are floats that went through scaling, so they are compared within a thousandth of a
// pixel.
void expect_box(const Box &got, const Box &want) {
  EXPECT_NEAR(got.x0, want.x0, 1e-3);
  EXPECT_NEAR(got.y0, want.y0, 1e-3);
  EXPECT_NEAR(got.x1, want.x1, 1e-3);
  EXPECT_NEAR(got.y1, want.y1, 1e-3);
}

} // namespace

TEST(CanvasPlacement, FitsCentresAndConvertsBothWays) {
  // The zoom of 0 asks for the fitting scale, the smaller of 1000/2000 and 1000/1000. At 0.5 the
  // image is 1000 by 500, which leaves 250 free above and below.
  const Placement fit = place(QSizeF(1000, 1000), 2000, 1000, 0, false);
  EXPECT_DOUBLE_EQ(fit.scale, 0.5);
  EXPECT_EQ(fit.image, QRectF(0, 250, 1000, 500));
  // The tolerance is 6 view units expressed in image pixels, so it shrinks as the scale grows: 6 /
  // 0.5 is 12 and 6 / 8 is 0.75.
  EXPECT_FLOAT_EQ(fit.tolerance(), 12);
  EXPECT_FLOAT_EQ(place(QSizeF(1000, 1000), 2000, 1000, 8, false).tolerance(), 0.75f);
  // A pinned canvas always fits, whatever zoom the session holds.
  EXPECT_DOUBLE_EQ(place(QSizeF(1000, 1000), 2000, 1000, 8, true).scale, 0.5);

  // Points beyond the image land on its edge; inside, the two conversions are inverse.
  const auto above = fit.to_image(QPointF(10, 100));
  ASSERT_TRUE(above);
  EXPECT_FLOAT_EQ(above->y, 0);
  const auto beyond = fit.to_image(QPointF(2000, 2000));
  EXPECT_EQ(*beyond, (Point{2000, 1000}));
  const auto inside = fit.to_image(QPointF(500, 500));
  // The free band of 250 comes off before scaling: x is 500 / 0.5 and y is (500 - 250) / 0.5.
  EXPECT_EQ(*inside, (Point{1000, 500}));
  EXPECT_EQ(fit.to_view(*inside), QPointF(500, 500));

  // An image without size has no place to convert to, so the result is empty.
  EXPECT_FALSE(place(QSizeF(1000, 1000), 0, 0, 0, false).to_image(QPointF(1, 1)));
}

// Handles are numbered clockwise from the top-left corner, so 1 is the top edge, 3 the right, 4
// the bottom-right corner and 7 the left. object_bounds keeps the aspect on corners, while
// drag_bounds lets each edge follow the pointer freely.
TEST(CanvasBoxEdits, HandlesMoveScaleAndStopAtOnePixel) {
  const Box box{0, 0, 100, 50};
  struct Case {
    const char *what;
    std::optional<int> handle;
    // Every drag starts at the origin, so this point is also the distance moved.
    Point to;
    Box object; // object_bounds
    Box crop;   // drag_bounds
  };
  // In the first row the pointer asks for 200 by 50. Projecting that on the diagonal of 100 by 50
  // gives (200 * 100 + 50 * 50) / (100 * 100 + 50 * 50) = 1.8, hence 180 by 90. When a corner
  // passes the opposite one, the scale stops where the shorter side is one pixel: 2 by 1 for an
  // object, 1 by 1 for a crop.
  const Case cases[] = {
      {"bottom-right corner keeps the aspect", 4, {100, 0}, {0, 0, 180, 90}, {0, 0, 200, 50}},
      {"right edge", 3, {100, 0}, {0, 0, 200, 50}, {0, 0, 200, 50}},
      {"left edge far past the right one", 7, {500, 0}, {99, 0, 100, 50}, {99, 0, 100, 50}},
      {"top edge past the bottom", 1, {0, 400}, {0, 49, 100, 50}, {0, 49, 100, 50}},
      {"corner shrunk past the opposite one keeps one pixel", 4, {-400, -400}, {0, 0, 2, 1}, {0, 0, 1, 1}},
      {"move", kMoveCrop, {7, -3}, {7, -3, 107, 47}, {7, -3, 107, 47}},
      {"label move", kMoveLabel, {7, -3}, {7, -3, 107, 47}, {7, -3, 107, 47}},
      {"no handle moves an item", std::nullopt, {7, -3}, {7, -3, 107, 47}, {0, 0, 100, 50}},
      {"callout anchor leaves the box", kCalloutAnchor, {7, -3}, {0, 0, 100, 50}, {0, 0, 100, 50}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    expect_box(object_bounds(box, c.handle, {0, 0}, c.to), c.object);
    expect_box(drag_bounds(box, c.handle, {0, 0}, c.to), c.crop);
  }
  // A box thinner than a pixel has its corner edges moved alone.
  expect_box(object_bounds({0, 0, 100, 0.5f}, 4, {0, 0}, {10, 10}), {0, 0, 110, 10.5f});
}

TEST(CanvasBoxEdits, HandlesAreFoundStrictlyWithinTheTolerance) {
  const auto handles = box_handles({0, 0, 100, 50});
  EXPECT_EQ(handles[3], (Point{100, 25}));
  // The pointer is about 3.6 away from handle 3, within the 6 allowed.
  EXPECT_EQ(find_handle(handles, {103, 27}, 6), 3);
  // A distance of exactly 6 is already a miss.
  EXPECT_EQ(find_handle(handles, {106, 25}, 6), std::nullopt);
  EXPECT_EQ(find_handle(handles, {1, 1}, 6), 0);
}

TEST(CanvasShift, SquaresBoxesAndSnapsLines) {
  // The shorter side decides and the direction of the drag is kept. The drag is 50 right and 80
  // up, so the square has side 50 and ends at y 50.
  EXPECT_EQ(constrain(tool::rectangle, {100, 100}, {150, 20}), (Point{150, 50}));
  // Here 80 left and 30 down give a side of 30.
  EXPECT_EQ(constrain(tool::crop, {100, 100}, {20, 130}), (Point{70, 130}));
  const double length = 100;
  const Point thirty{float(length * std::cos(M_PI / 6)), float(-length * std::sin(M_PI / 6))};
  // Lines snap to the nearest multiple of 45 degrees and keep their length; 30 degrees is closer
  // to 45 than to 0. The y values are negative because y grows downwards.
  const Point snapped = constrain(tool::line, {0, 0}, thirty);
  EXPECT_NEAR(snapped.x, length * std::cos(M_PI / 4), 1e-3);
  EXPECT_NEAR(snapped.y, -length * std::sin(M_PI / 4), 1e-3);
  EXPECT_EQ(constrain(tool::pen, {0, 0}, thirty), thirty);
}

TEST(CanvasLabels, TheTopmostLabelOfTheToolsKindIsHit) {
  const auto label = [](Box b, bool callout, Point anchor = {}) {
    return Item{{{b.x0, b.y0}, {b.x1, b.y1}}, Text{"x", nullptr, callout, anchor}, {}};
  };
  // The first two labels overlap, and a later item lies on top. The callout's anchor is well
  // outside its box, so the two can be hit separately.
  const std::vector<Item> items = {label({0, 0, 50, 20}, false), label({10, 10, 60, 30}, false),
                                   label({200, 200, 260, 230}, true, {100, 100})};
  EXPECT_EQ(find_label_at(items, tool::text, {20, 15}, 2)->index, 1u);
  EXPECT_EQ(find_label_at(items, tool::text, {-2, 0}, 2)->index, 0u) << "the grown box includes its boundary";
  EXPECT_FALSE(find_label_at(items, tool::text, {-3, 0}, 2));
  EXPECT_FALSE(find_label_at(items, tool::text, {210, 210}, 2)) << "a callout is not a plain label";
  const auto anchor = find_label_at(items, tool::callout, {101, 101}, 2);
  ASSERT_TRUE(anchor);
  EXPECT_TRUE(anchor->on_anchor);
  EXPECT_FALSE(find_label_at(items, tool::callout, {210, 210}, 2)->on_anchor);
}

TEST(CanvasZoom, WheelFactorIsClamped) {
  // The factor is exp(0.015 * delta), held between 0.5 and 2. For 100 that would be about 4.48, so
  // the limit applies; 15 stays inside and shows the curve itself.
  EXPECT_DOUBLE_EQ(wheel_factor(100), 2);
  EXPECT_DOUBLE_EQ(wheel_factor(-100), 0.5);
  EXPECT_NEAR(wheel_factor(15), std::exp(0.225), 1e-12);
}

TEST(EditorWindowSizes, FollowTheImage) {
  struct Case {
    double w, h;
    QSize editor, pinned;
  };
  // The editor sizes fit 0.8 * width + 64 held within 610 and 1040, and 0.8 * height + 92 held
  // within 430 and 760. For 1000 by 700 that makes 864 by 652. Pinned sizes shrink in proportion
  // to a width of 600, are not enlarged in proportion, and are at least 120 by 90: 3000 by 100
  // would become 600 by 20 and is raised to 90.
  const Case cases[] = {
      {100, 100, {610, 430}, {120, 100}},  {600, 400, {610, 430}, {600, 400}},   {1000, 700, {864, 652}, {600, 420}},
      {2000, 1000, {1040, 760}, {600, 300}}, {1280, 800, {1040, 732}, {600, 375}}, {1200, 800, {1024, 732}, {600, 400}},
      {600, 600, {610, 572}, {600, 600}},  {400, 300, {610, 430}, {400, 300}},   {100, 50, {610, 430}, {120, 90}},
      {3000, 100, {1040, 430}, {600, 90}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(int(c.w)) + "x" + std::to_string(int(c.h)));
    EXPECT_EQ(editor_content_size(c.w, c.h), c.editor);
    EXPECT_EQ(pinned_content_size(c.w, c.h), c.pinned);
  }
}

TEST(LabelFieldFrame, FontAndSizeFollowTheViewScale) {
  // Font: the style's size as shown, kept within 8 and 160 points.
  EXPECT_DOUBLE_EQ(field_frame(0.5, 40, {0, 0}, 1000, 500, "").font_size, 20);
  // 8 * 40 is 320 and is cut to 160; below, 0.1 * 40 is 4 and is raised to 8.
  EXPECT_DOUBLE_EQ(field_frame(8, 40, {0, 0}, 1000, 500, "").font_size, 160);
  EXPECT_DOUBLE_EQ(field_frame(0.1, 40, {0, 0}, 1000, 500, "").font_size, 8);

  // An empty field is 155 wide with room, one row high; ten characters at 20 points make 224.
  const FieldFrame empty = field_frame(0.5, 40, {100, 50}, 1000, 500, "");
  // The origin is already in view units, so the scale of 0.5 leaves it alone. The height is one
  // row of 26.4 plus 8, that is 34.4.
  EXPECT_EQ(empty.frame, QRectF(100, 50, 155, 20 * 1.32 + 8));
  EXPECT_DOUBLE_EQ(field_frame(0.5, 40, {100, 50}, 1000, 500, "0123456789").frame.width(), 224);
  // Little room left: the remaining width, but at least 64.
  EXPECT_DOUBLE_EQ(field_frame(0.5, 40, {900, 50}, 1000, 500, "0123456789").frame.width(), 100);
  // Only 10 units remain, so the minimum wins and the field reaches past the canvas edge.
  EXPECT_DOUBLE_EQ(field_frame(0.5, 40, {990, 50}, 1000, 500, "0123456789").frame.width(), 64);
  // A trailing line feed adds a row; the width ignores the carriage return before a line feed.
  EXPECT_DOUBLE_EQ(field_frame(0.5, 40, {0, 0}, 1000, 500, "ab\r\n").frame.height(), 2 * 20 * 1.32 + 8);
  // Rows that do not fit stop at the canvas height.
  EXPECT_DOUBLE_EQ(field_frame(0.5, 40, {0, 0}, 1000, 100, "a\nb\nc\nd\ne\nf").frame.height(), 100);
  // The canvas height limits the field only down to 26, so it stays usable on a canvas 10 high.
  EXPECT_DOUBLE_EQ(field_frame(0.5, 40, {0, 0}, 1000, 10, "").frame.height(), 26);
}
