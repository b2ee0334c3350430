// Rendering of annotation documents, judged on the resulting pixels.

#include "editor/document.h"
#include "editor/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace editor::document;

namespace {

// Colours are packed with alpha in the top byte and red in the lowest, so 0xFF0000FF is opaque red
// and reads back from an image as the bytes 255, 0, 0, 255.
constexpr uint32_t black = 0xFF000000;
constexpr uint32_t red = 0xFF0000FF;

// Copies the four RGBA bytes over the buffer one pixel at a time. The result is shared as const,
// so it can serve as a document's base or as an item's picture without being changed through that
// pointer.
raster::SharedImage filled(uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba) {
  raster::RgbaImage image(w, h);
  for (size_t i = 0; i < image.pixels.size(); i += 4) std::copy(rgba.begin(), rgba.end(), image.pixels.begin() + i);
  return std::make_shared<const raster::RgbaImage>(std::move(image));
}

// White is opaque and clear has alpha 0. Tests that measure coverage start from clear, where the
// alpha channel alone shows what was drawn, while colour and blending tests start from white.
raster::SharedImage white(uint32_t w, uint32_t h) { return filled(w, h, {255, 255, 255, 255}); }
raster::SharedImage clear(uint32_t w, uint32_t h) { return filled(w, h, {0, 0, 0, 0}); }

// The default Style supplies whatever is not passed here, such as fill and blur radius, so a test
// that depends on those sets them on the returned item.
Item shape(uint8_t kind, std::vector<Point> points, float width = 4, uint32_t colour = black) {
  Item item{std::move(points), Shape{kind}, Style{}};
  item.style.width = width;
  item.style.colour = colour;
  return item;
}

// The order of the vector is the painting order: a later item lies over an earlier one, and a blur
// sees just what precedes it.
raster::RgbaImage render(raster::SharedImage base, std::vector<Item> items) {
  Document doc(std::move(base));
  doc.items = std::move(items);
  return doc.render();
}

// A pixel counts as painted unless it is fully transparent or pure white, which lets one check
// serve both base images. Even a faint anti-aliased edge that turns 255 into 254 counts.
bool painted(const raster::RgbaImage &image, uint32_t x, uint32_t y) {
  const uint8_t *p = image.at(x, y);
  return p[3] != 0 && !(p[0] == 255 && p[1] == 255 && p[2] == 255);
}

// Rows above `shaft` that carry paint anywhere: how far the wings reach up.
int painted_rows_above(const raster::RgbaImage &image, uint32_t shaft) {
  // Starting at the shaft row makes an image without paint above it give 0. The break leaves just
  // the inner loop, so the minimum keeps the highest painted row: first paint in row 56 with the
  // shaft at 60 gives 4.
  uint32_t top = shaft;
  for (uint32_t y = 0; y < shaft; ++y)
    for (uint32_t x = 0; x < image.width; ++x)
      if (image.at(x, y)[3] != 0) {
        top = std::min(top, y);
        break;
      }
  return int(shaft - top);
}

std::array<uint8_t, 4> pixel(const raster::RgbaImage &image, uint32_t x, uint32_t y) {
  const uint8_t *p = image.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

} // namespace

TEST(Render, ArrowWingLengthFollowsLengthAndWidth) {
  struct Case {
    float length, width, wing;
  };
  // Wings leave the tip at 0.52 rad off the shaft; their reach above the shaft is sin(0.52) * L
  // plus the half width of the round cap.
  for (const Case c : {Case{10, 4, 4.5f}, Case{200, 1, 10}, Case{200, 5, 20}}) {
    SCOPED_TRACE(testing::Message() << "length " << c.length << " width " << c.width);
    // The added half pixel centres the shaft on row 60, so its stroke spreads evenly to both
    // sides.
    const uint32_t shaft = 60;
    const auto image =
        render(clear(260, 120), {shape(tool::arrow, {{20, shaft + 0.5f}, {20 + c.length, shaft + 0.5f}}, c.width)});
    const double reach = std::sin(0.52) * c.wing + c.width / 2;
    // For length 10 and width 4 the reach is 0.497 x 4.5 + 2 = 4.2, so paint starts near y = 56.3
    // and four rows are counted. The tolerance of one row absorbs this rounding to whole rows.
    EXPECT_NEAR(painted_rows_above(image, shaft), reach, 1.0);
  }
}

TEST(Render, ArrowWingsLeaveTheTipAtTheirExactLengthAndAngle) {
  struct Case {
    Point from, to;
    float width, wing;
  };
  // Length 10 with width 4: 0.45 x 10 is below max(16, 10). Then the 4 x width and 10 floors.
  for (const Case c : {Case{{5, 5}, {11, 13}, 4, 4.5f}, Case{{0, 0}, {0, 200}, 1, 10}, Case{{300, 40}, {100, 40}, 5, 20}}) {
    SCOPED_TRACE(testing::Message() << "width " << c.width);
    const QPainterPath path = arrow_path({c.from, c.to}, c.width);
    // Each stroke is a move followed by a line. Elements 0 and 1 belong to the shaft, and each
    // wing starts afresh at the tip, so the wing ends sit at indices 3 and 5.
    ASSERT_EQ(path.elementCount(), 6);
    const double shaft = std::atan2(double(c.to.y - c.from.y), double(c.to.x - c.from.x));
    for (const int wing : {3, 5}) {
      ASSERT_TRUE(path.elementAt(wing - 1).isMoveTo());
      EXPECT_EQ(QPointF(path.elementAt(wing - 1)), QPointF(c.to.x, c.to.y));
      const QPointF tip = QPointF(path.elementAt(wing)) - QPointF(c.to.x, c.to.y);
      EXPECT_NEAR(std::hypot(tip.x(), tip.y()), c.wing, 1e-4);
      // Pointing back along the shaft, 0.52 rad to either side.
      const double off = std::remainder(std::atan2(-tip.y(), -tip.x()) - shaft, 2 * M_PI);
      EXPECT_NEAR(std::fabs(off), 0.52, 1e-5);
    }
  }
}

TEST(Render, PenIsOneSplineThroughEveryPoint) {
  const auto image = render(clear(100, 80), {shape(tool::pen, {{10, 60}, {50, 10}, {90, 60}}, 2)});
  EXPECT_GT(image.at(50, 10)[3], 200); // on the curve at its middle point
  EXPECT_EQ(image.at(50, 7)[3], 0);    // and no further: it does not overshoot
  EXPECT_EQ(image.at(30, 60)[3], 0);   // not a closed shape
  int second_half = 0;                 // the spline's second piece passes near (72.5, 31.9)
  // Summing eight rows of column 72 catches the stroke without depending on which row the
  // anti-aliased curve falls in.
  for (uint32_t y = 28; y < 36; ++y) second_half += image.at(72, y)[3];
  EXPECT_GT(second_half, 200);

  // A single point has no segment to stroke, yet it must leave a mark. At width 6 the dot covers
  // its middle pixel completely.
  const auto dot = render(clear(20, 20), {shape(tool::pen, {{10, 10}}, 6)});
  EXPECT_EQ(dot.at(10, 10)[3], 255);
}

TEST(Render, FillAppliesToRectanglesAndEllipsesOnly) {
  struct Case {
    const char *name;
    uint8_t kind;
    bool fill;
    bool centre_painted;
  };
  for (const Case c : {Case{"filled rectangle", tool::rectangle, true, true},
                       Case{"open rectangle", tool::rectangle, false, false},
                       Case{"filled ellipse", tool::ellipse, true, true},
                       Case{"line with fill set", tool::line, true, false}}) {
    SCOPED_TRACE(c.name);
    Item item = shape(c.kind, {{10, 10}, {50, 30}}, 2, red);
    item.style.fill = c.fill;
    const auto image = render(white(60, 40), {item});
    EXPECT_EQ(painted(image, 40, 16), c.centre_painted); // off the diagonal, inside the box
    // This matters for the line alone, since the second operand is true for the other kinds. It
    // proves that the line was drawn through its midpoint, so the unpainted pixel above is not due
    // to a missing item.
    EXPECT_TRUE(painted(image, 30, 20) || c.kind != tool::line);
  }
  Item ellipse = shape(tool::ellipse, {{10, 10}, {50, 30}}, 2, red);
  ellipse.style.fill = true;
  const auto image = render(white(60, 40), {ellipse});
  EXPECT_EQ(pixel(image, 30, 20), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_FALSE(painted(image, 10, 10)); // the box corner lies outside the inscribed ellipse
}

TEST(Render, TranslucentPaintBlendsStraightAlpha) {
  Item item = shape(tool::rectangle, {{2, 2}, {18, 18}}, 1, 0x800000FF); // red at alpha 128
  item.style.fill = true;
  const auto over_white = render(white(20, 20), {item});
  // Over white, green becomes 255 x (1 - 128 / 255) = 127, while red is 255 in both layers and
  // stays there.
  const auto p = pixel(over_white, 10, 10);
  EXPECT_EQ(p[0], 255);
  EXPECT_NEAR(p[1], 127, 1);
  EXPECT_EQ(p[3], 255); // an opaque picture stays opaque under translucent paint
  // On a transparent base the colour must come back undimmed, with the translucency held in alpha
  // alone. Premultiplied bytes would read 128 for red here.
  const auto over_clear = render(clear(20, 20), {item});
  EXPECT_EQ(pixel(over_clear, 10, 10), (std::array<uint8_t, 4>{255, 0, 0, 128}));
}

TEST(Render, BlurTakesEarlierItemsButNotLaterOnes) {
  // The region spans the whole image, so the position in the list, not the place, decides which
  // line is blurred.
  Item blur = shape(tool::blur, {{0, 0}, {100, 100}});
  blur.style.blur_radius = 6;
  const auto image = render(white(100, 100), {shape(tool::line, {{10, 30}, {90, 30}}, 4),
                                              blur, shape(tool::line, {{10, 70}, {90, 70}}, 4)});
  EXPECT_GT(image.at(50, 30)[0], 40);            // the earlier line is smeared towards white
  EXPECT_LT(image.at(50, 36)[0], 250);           // and spread beyond its stroke
  EXPECT_EQ(pixel(image, 50, 70), (std::array<uint8_t, 4>{0, 0, 0, 255})); // the later one stays sharp
  // Row 76 lies four rows below the later stroke, which ends at 72, so any smearing of that stroke
  // would show here.
  EXPECT_EQ(pixel(image, 50, 76), (std::array<uint8_t, 4>{255, 255, 255, 255}));
}

TEST(Render, BlurRadiusIsClampedToOneToEighty) {
  auto with_radius = [](float radius) {
    raster::RgbaImage base(40, 40);
    // Neighbouring bytes differ strongly in this pattern. On a flat picture every radius would
    // give the same result and the comparisons would prove nothing.
    for (uint32_t i = 0; i < base.pixels.size(); ++i) base.pixels[i] = uint8_t(i * 37 % 251);
    Item blur = shape(tool::blur, {{2, 2}, {38, 38}});
    blur.style.blur_radius = radius;
    return render(std::make_shared<const raster::RgbaImage>(base), {blur});
  };
  EXPECT_EQ(with_radius(0.3f), with_radius(1));
  EXPECT_EQ(with_radius(200), with_radius(80));
  // Shows that radii within the range still matter, so the two equalities above come from the
  // clamp and not from an ignored radius.
  EXPECT_NE(with_radius(1), with_radius(2));
}

TEST(Render, PixelateMakesBlocksInsideItsRegionOnly) {
  raster::RgbaImage base(20, 20);
  for (uint32_t y = 0; y < 20; ++y)
    for (uint32_t x = 0; x < 20; ++x) {
      uint8_t *p = base.at(x, y);
      // Red encodes the column and green the row, with a maximum of 19 x 12 = 228, so no value
      // wraps and no two base pixels are equal. Equal pixels in the result therefore come from
      // pixelation.
      p[0] = uint8_t(x * 12), p[1] = uint8_t(y * 12), p[2] = uint8_t((x * y) % 256), p[3] = 255;
    }
  Item pixelate = shape(tool::blur, {{5, 5}, {15, 12}}); // a 10 x 7 region
  pixelate.style.blur_radius = 4;
  pixelate.style.pixelate = true;
  const auto image = render(std::make_shared<const raster::RgbaImage>(base), {pixelate});

  // Down to 3 x 2 and back: columns fall into blocks of 3, 4, 3 and rows into 3, 4.
  const auto column_block = [](uint32_t x) { return x < 3 ? 0 : x < 7 ? 1 : 2; };
  // The borders fit sampling at pixel centres: row 2 gives 2.5 x 2 / 7 = 0.71, still block 0, and
  // row 3 gives 3.5 x 2 / 7 = 1, the start of block 1.
  const auto row_block = [](uint32_t y) { return y < 3 ? 0 : 1; };
  for (uint32_t y = 0; y < 7; ++y)
    for (uint32_t x = 0; x < 10; ++x)
      for (uint32_t v = 0; v < 7; ++v)
        for (uint32_t u = 0; u < 10; ++u) {
          const bool same_block = column_block(x) == column_block(u) && row_block(y) == row_block(v);
          // The comparison works in both directions: pixels of one block must match, and pixels of
          // different blocks must differ.
          EXPECT_EQ(pixel(image, 5 + x, 5 + y) == pixel(image, 5 + u, 5 + v), same_block)
              << "(" << x << ", " << y << ") vs (" << u << ", " << v << ")";
        }
  for (uint32_t y = 0; y < 20; ++y)
    for (uint32_t x = 0; x < 20; ++x)
      if (x < 5 || x >= 15 || y < 5 || y >= 12) {
        ASSERT_EQ(pixel(image, x, y), pixel(base, x, y)) << x << ", " << y;
      }
}

TEST(Render, LabelBoxTwiceItsSizeShowsTwoByTwoBlocks) {
  raster::RgbaImage text(3, 2);
  for (uint32_t i = 0; i < 6; ++i) {
    uint8_t *p = text.at(i % 3, i / 3);
    // Six distinct colours, one per pixel, so a swapped or interpolated sample cannot pass
    // unnoticed.
    p[0] = uint8_t(40 * i), p[1] = uint8_t(255 - 40 * i), p[2] = 7, p[3] = 255;
  }
  const auto pixels = std::make_shared<const raster::RgbaImage>(text);
  Item label{{{10, 10}, {16, 14}}, Text{"x", pixels, false, {}}, Style{}};
  const auto image = render(white(30, 30), {label});
  // Integer division maps each 2 x 2 block to one source pixel: image pixel (13, 12) has x = 3 and
  // y = 2 and must show text pixel (1, 1).
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 6; ++x) EXPECT_EQ(pixel(image, 10 + x, 10 + y), pixel(text, x / 2, y / 2));
  EXPECT_EQ(pixel(image, 16, 10), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(image, 9, 9), (std::array<uint8_t, 4>{255, 255, 255, 255}));
}

TEST(Render, CalloutDrawsTailThenDotThenText) {
  const auto glyphs = filled(20, 10, {0, 0, 255, 255});
  // The box has exactly the size of the glyph picture, so the text is drawn unscaled. The last
  // field of Text is the tip the tail points to, here up and left of the box.
  Item callout{{{50, 50}, {70, 60}}, Text{"x", glyphs, true, {10, 10}}, Style{}};
  callout.style.colour = red;
  callout.style.width = 2;
  const auto image = render(white(80, 80), {callout});
  EXPECT_EQ(pixel(image, 8, 10), (std::array<uint8_t, 4>{255, 0, 0, 255})); // the dot around the tip
  EXPECT_EQ(pixel(image, 30, 30), (std::array<uint8_t, 4>{255, 0, 0, 255})); // the tail
  EXPECT_EQ(pixel(image, 51, 51), (std::array<uint8_t, 4>{0, 0, 255, 255})); // text over the tail's end
  // Six rows below the tip is clear of the dot and off the tail, which bounds the dot's size.
  EXPECT_FALSE(painted(image, 10, 16));
}

TEST(Render, ItemsOutsideTheImageAreClippedOrSkipped) {
  const float huge = 1e30f, nan = std::numeric_limits<float>::quiet_NaN();
  Item label{{{-3, -2}, {3, 2}}, Text{"x", filled(6, 4, {0, 255, 0, 255}), false, {}}, Style{}};
  // Each entry misses the 30 x 30 picture or has coordinates that no pixel can hold: 1e30 exceeds
  // the integer range, and NaN fails every ordered comparison, so a plain bounds test may not
  // reject it.
  std::vector<Item> outside = {
      shape(tool::arrow, {{-50, -50}, {-10, -10}}),
      shape(tool::rectangle, {{100, 100}, {200, 150}}),
      shape(tool::blur, {{-40, 0}, {-1, 30}}),
      shape(tool::pen, {{-huge, 5}, {-huge, 6}}),
      shape(tool::ellipse, {{0, 0}, {std::numeric_limits<float>::infinity(), 10}}),
      shape(tool::line, {{nan, nan}, {nan, 3}}),
      Item{{{40, 40}, {50, 50}}, Image{filled(2, 2, {0, 0, 0, 255})}, Style{}},
  };
  EXPECT_EQ(render(white(30, 30), outside), *white(30, 30));

  // Both items straddle the top left corner. Of the 6 x 4 label, columns 0 to 2 and rows 0 to 1
  // remain visible, which makes (2, 1) its last pixel. The rectangle is not filled, so (5, 5)
  // stays white.
  const auto image = render(white(30, 30), {shape(tool::rectangle, {{-10, -10}, {10, 10}}, 2), label});
  EXPECT_TRUE(painted(image, 10, 5));                                            // the visible edge
  EXPECT_EQ(pixel(image, 2, 1), (std::array<uint8_t, 4>{0, 255, 0, 255}));       // the label's visible part
  EXPECT_EQ(pixel(image, 5, 5), (std::array<uint8_t, 4>{255, 255, 255, 255}));
}

TEST(Render, ThinStrokesAreDrawnHalfAPixelWide) {
  // At y = 10.5 the line runs through the middle of row 10, so a half pixel stroke covers half of
  // that row and gives an alpha near 128.
  const auto thin = render(clear(50, 20), {shape(tool::line, {{5, 10.5f}, {45, 10.5f}}, 0.2f)});
  const auto half = render(clear(50, 20), {shape(tool::line, {{5, 10.5f}, {45, 10.5f}}, 0.5f)});
  EXPECT_EQ(thin, half);
  EXPECT_NEAR(thin.at(25, 10)[3], 128, 10);
}

TEST(DrawPath, ClipsToTheTargetAndIgnoresEmptyPaths) {
  raster::RgbaImage target = *white(10, 10);
  draw_path(target, QPainterPath(), black, true, 3);
  // A path holding nothing but a move counts as empty in Qt, so even with fill set and a width of
  // 3 no dot may appear.
  QPainterPath only_move(QPointF(5, 5));
  draw_path(target, only_move, black, true, 3);
  EXPECT_EQ(target, *white(10, 10));

  QPainterPath big;
  // The outline runs from -100 to 200, far outside the 10 x 10 target, so just the fill reaches
  // the pixels.
  big.addRect(-100, -100, 300, 300);
  draw_path(target, big, red, true, 1);
  for (uint32_t y = 0; y < 10; ++y)
    for (uint32_t x = 0; x < 10; ++x) ASSERT_EQ(pixel(target, x, y), (std::array<uint8_t, 4>{255, 0, 0, 255}));
}
