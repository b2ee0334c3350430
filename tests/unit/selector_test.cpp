// The area selector's rules without a display: hovering, dragging, releasing, the labels, the
// magnifier, partial repaints, and opening with frames that cannot be shown.
#include "capture/selector/canvas.h"
#include "capture/selector/model.h"
#include "capture/selector/overlay.h"
#include "capture/selector/reading.h"
#include "capture/selector/selector.h"
#include "platform/defaults.h"
#include "support/test_support.h"
#include "toast/toast.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using capture::screen::Rect;
using capture::screen::Window;
using capture::selector::Ivars;
using capture::selector::Point;

namespace {

// Drives the area selector with made-up displays, windows and pointer positions, and compares the
// outcome with numbers worked out beforehand. Many tests keep the state in one Ivars and pass it
// to free functions in the order of a session: hover, press, drag, then the selection, the hint or
// a paint. Pointers and rectangles count in points from the display's top left corner, window
// frames share the display's own coordinates, and pixels are points times the scale. The painting
// tests draw into images and compare them with a second way of drawing. The last ones open real
// panels and share WINDOWS, GENERATION, the toast and the clipboard, so what one opens it also
// closes.
raster::RgbaImage gradient(uint32_t w, uint32_t h) {
  return testing_support::painted(w, h, [](uint32_t x, uint32_t y, uint8_t *p) {
    p[0] = uint8_t(x * 7), p[1] = uint8_t(y * 3), p[2] = uint8_t(x + y), p[3] = 255;
  });
}

// The app is the part a test chooses, because the hint names a window by it; the title is the same
// for every window and so can't tell two apart.
Window window(std::string app, Rect frame) { return {"title", std::move(app), frame, 1, 1}; }

// A display at (1000, 0) of 400 x 300 points, at one pixel per point unless told.
Ivars display_state(double scale = 1, std::vector<Window> windows = {}) {
  Ivars s;
  // The origin lies at x = 1000 so that window frames and pointer positions differ by that much: a
  // window at x 1050 must come out at 50, and a forgotten conversion shows at once.
  s.display = {{1000, 0, 400, 300}, 7};
  // The image grows with the scale while the display's frame stays 400 x 300 points; at scale 2 it
  // is 800 x 600 and its last pixel is (799, 599).
  s.image = gradient(uint32_t(400 * scale), uint32_t(300 * scale));
  s.windows = std::move(windows);
  return s;
}

class Selector : public ::testing::Test {
protected:
  // Labels are compared word for word, so the language is set before each test; this also undoes
  // the switch to Korean that the hint test makes.
  void SetUp() override { platform::Defaults::standard().set_string_array("AppleLanguages", {"en"}); }
};

} // namespace

TEST_F(Selector, MagnifierSitsBelowRightAndFlipsNearTheFarEdges) {
  const capture::screen::Size size{1920, 1080};
  struct Case {
    Point pointer, expected;
  };
  // With room, the origin is the pointer plus 16 on both axes. Flipped, it is the pointer less 126
  // across and less 152 down: 1788 - 126 = 1662 and 925 - 152 = 773. On the 100 x 100 display
  // below, 50 - 126 and 60 - 152 are both negative and end at 0.
  const Case cases[] = {
      {{100, 100}, {116, 116}},
      {{1787, 924}, {1803, 940}},  // the last positions with room for it
      {{1788, 925}, {1662, 773}},  // flipped left and up
      {{1920, 1080}, {1794, 928}}, // on the far corner
  };
  for (const Case &c : cases)
    EXPECT_EQ(capture::selector::magnifier_origin(c.pointer, size), c.expected) << c.pointer.x << "," << c.pointer.y;
  // On a small display the flipped magnifier never starts at a negative position.
  EXPECT_EQ(capture::selector::magnifier_origin({50, 60}, {100, 100}), (Point{0, 0}));
}

TEST_F(Selector, ColourLabelStaysInsideTheDisplay) {
  // The label starts 16 right of the pointer and 128 below it, at 100 + 128 = 228. Too close to
  // the right edge, its left side becomes the display's width less its own, 1920 - 200 = 1720.
  EXPECT_EQ(capture::selector::colour_label_origin({100, 100}, {1920, 1080}, 150), (Point{116, 228}));
  // Near the right edge: the magnifier flips, the label is pushed in from the edge.
  EXPECT_EQ(capture::selector::colour_label_origin({1900, 100}, {1920, 1080}, 200), (Point{1720, 228}));
  // A label wider than the display starts at its left edge.
  EXPECT_EQ(capture::selector::colour_label_origin({10, 10}, {100, 1080}, 150), (Point{0, 138}));
}

TEST_F(Selector, PixelUnderThePointerCountsTheFarEdgesAndNotOutside) {
  Ivars s = display_state(2);
  // The expected code comes from the image itself. For (799, 599) the gradient wraps to 217, 5 and
  // 118, which reads #D90576.
  const uint8_t *corner = s.image.at(799, 599);
  // Eight bytes hold the hash sign, six hex digits and the closing null.
  char code[8];
  std::snprintf(code, sizeof code, "#%02X%02X%02X", corner[0], corner[1], corner[2]);
  // 400 points times 2 is column 800, one past the last, so the lookup has to step back to 799;
  // likewise row 600 becomes 599.
  s.pointer = {400, 300}; // exactly on the right and bottom edges
  ASSERT_TRUE(capture::selector::pixel_under(s).has_value());
  EXPECT_EQ(*capture::selector::pixel_under(s), (capture::selector::Pixel{799, 599, code}));
  EXPECT_EQ(capture::selector::colour_label_text(*capture::selector::pixel_under(s)),
            std::string(" 799, 599  ") + code + " ");
  // ... but the magnifier is only drawn strictly inside.
  EXPECT_TRUE(capture::selector::magnifier_damage(s.pointer, s.size()).isEmpty());
  // Positions inside round down after scaling: 10.6 * 2 = 21.2 gives column 21, and 0.2 * 2 = 0.4
  // gives row 0.
  s.pointer = {10.6, 0.2};
  EXPECT_EQ(capture::selector::pixel_under(s)->column, 21u);
  EXPECT_EQ(capture::selector::pixel_under(s)->row, 0u);
  for (const Point off : {Point{-1, -1}, Point{400.5, 10}, Point{10, 300.5}}) {
    s.pointer = off;
    EXPECT_FALSE(capture::selector::pixel_under(s).has_value()) << off.x << "," << off.y;
  }
}

TEST_F(Selector, HintReportsPixelsRoundedHalfToEvenOnADoubleDensityDisplay) {
  Ivars s = display_state(2);
  s.pointer = {-1, -1};
  const std::string mode = "Drag area / click window  ·  Shift square  ·  Space move  ·  Ctrl delay  ·  Ctrl+C color  ·  "
                           "Ctrl+A QR  ·  Esc cancel";
  EXPECT_EQ(capture::selector::hint_text(s), "  " + mode + "  ");
  // Doubled, these are 600.5 and 20.5, which go to the even neighbours 600 and 20; rounding halves
  // up would give 601 and 21.
  s.rect = Rect{0, 0, 300.25, 10.25};
  EXPECT_EQ(capture::selector::hint_text(s), "  " + mode + "  ·  600 × 20 px  ");
  // Here 601.5 and 21.5 go up to the even 602 and 22, which rules out plain truncation as well.
  s.rect = Rect{0, 0, 300.75, 10.75};
  EXPECT_EQ(capture::selector::hint_text(s), "  " + mode + "  ·  602 × 22 px  ");

  s.mode.scroll = true;
  // With the rectangle gone the size part must go too, leaving only the scroll mode's own text.
  s.rect.reset();
  EXPECT_EQ(capture::selector::hint_text(s), "  Drag the scroll area  ·  Esc cancel  ");
  // The same state is asked again after the switch, so the hint must follow the current language
  // and not keep text from an earlier call.
  platform::Defaults::standard().set_string_array("AppleLanguages", {"ko"});
  EXPECT_EQ(capture::selector::hint_text(s), "  드래그로 스크롤 영역 선택  ·  Esc 취소  ");
}

TEST_F(Selector, HoverFollowsTheFrontWindowClippedToTheDisplay) {
  // Front spans 900 to 1100 across, that is -100 to 100 on this display, and is clipped to 0 to
  // 100. Elsewhere ends at 900, short of the display's left edge at 1000.
  Ivars s = display_state(1, {window("Front", {900, 50, 200, 100}),  // reaches 100 points into the display
                              window("Behind", {1000, 0, 400, 300}), // the whole display
                              window("Elsewhere", {0, 0, 900, 900})});
  struct Case {
    Point pointer;
    std::optional<Rect> rect;
    std::string name;
  };
  const Case cases[] = {
      {{50, 60}, Rect{0, 50, 100, 100}, "Front"},
      {{99.5, 149.5}, Rect{0, 50, 100, 100}, "Front"},
      {{100, 60}, Rect{0, 0, 400, 300}, "Behind"}, // the front window's right edge is exclusive
      {{0, 50}, Rect{0, 50, 100, 100}, "Front"},    // its top edge is inclusive
  };
  for (const Case &c : cases) {
    capture::selector::hover(s, c.pointer);
    EXPECT_EQ(s.rect, c.rect) << c.pointer.x << "," << c.pointer.y;
    // The separator before the name and the two spaces after it are part of the search, so the
    // name has to stand as the hint's last entry.
    EXPECT_NE(capture::selector::hint_text(s).find("  ·  " + c.name + "  "), std::string::npos)
        << capture::selector::hint_text(s);
  }
  // A front window with no part on this display hides the one behind it.
  Ivars off = display_state(1, {window("Off", {500, 0, 500, 300}), window("Behind", {1000, 0, 400, 300})});
  EXPECT_FALSE(capture::selector::window_rect(off.windows, off.display.frame, {-0.5, 10}).has_value());
  // Once a press has moved, only the size is reported.
  capture::selector::press(s, {10, 60});
  capture::selector::drag(s, {30, 80}, false);
  EXPECT_EQ(capture::selector::hint_text(s).find("Front"), std::string::npos);
  EXPECT_NE(capture::selector::hint_text(s).find("  ·  20 × 20 px  "), std::string::npos);
}

TEST_F(Selector, DraggingMakesTheRectangleFromTheAnchor) {
  Ivars s = display_state(1, {window("App", {1000, 0, 400, 300})});
  // Puts the window's rectangle, here the whole display, into the state, so the checks below can
  // tell when a press or a drag replaces it.
  capture::selector::hover(s, {50, 50});
  // Without a press a drag event changes nothing worth a repaint.
  EXPECT_FALSE(capture::selector::drag(s, {60, 60}, false));
  capture::selector::press(s, {50, 50});
  EXPECT_EQ(s.rect, (Rect{0, 0, 400, 300})) << "the hovered window stays until the first drag event";
  EXPECT_TRUE(capture::selector::drag(s, {40, 90}, false));
  // The drag goes left and down from (50, 50), so the left edge is the pointer's 40 and the top
  // the anchor's 50; width and height stay positive.
  EXPECT_EQ(s.rect, (Rect{40, 50, 10, 40}));
  EXPECT_TRUE(s.moved);
}

TEST_F(Selector, ShiftSquareIsBoundedByTheRoomInTheDragDirection) {
  struct Case {
    Point anchor, to;
    Rect expected;
  };
  // The side is the longer of the two distances, cut to the room left in the drag's direction. The
  // first case moves 20 across and 100 down, but only 400 - 380 = 20 points remain, so the side is
  // 20. The third moves 30 and 150 with room for both, so it is 150.
  const Case cases[] = {
      {{380, 100}, {400, 200}, {380, 100, 20, 20}}, // 20 points of room to the right
      {{100, 40}, {0, 0}, {60, 0, 40, 40}},         // up and left: 40 points of room above
      {{100, 100}, {130, 250}, {100, 100, 150, 150}},
      {{100, 100}, {100, 100}, {100, 100, 0, 0}},
  };
  for (const Case &c : cases) {
    // A fresh state for each case, so no anchor or rectangle carries over from the one before.
    Ivars s = display_state();
    capture::selector::press(s, c.anchor);
    capture::selector::drag(s, c.to, true);
    EXPECT_EQ(s.rect, c.expected) << c.anchor.x << "," << c.anchor.y << " -> " << c.to.x << "," << c.to.y;
  }
}

TEST_F(Selector, SpaceMovesTheRectangleAndStopsAtTheDisplayEdges) {
  Ivars s = display_state();
  // Space pressed before the mouse button must not arm a move, or the next press would shift a
  // rectangle that nobody has drawn yet.
  capture::selector::set_space(s, true);
  EXPECT_FALSE(s.space_move) << "no press: no move";
  capture::selector::press(s, {100, 100});
  capture::selector::drag(s, {200, 150}, false);
  capture::selector::set_space(s, true);
  ASSERT_TRUE(s.space_move);
  // The move follows the pointer's shift since the last drag event: (200, 150) to (230, 160) adds
  // 30 and 10 to the origin and leaves the size alone.
  capture::selector::drag(s, {230, 160}, false);
  EXPECT_EQ(s.rect, (Rect{130, 110, 100, 50}));
  capture::selector::drag(s, {900, -400}, false); // pushed far past the top-right corner
  // The size is kept at the edges: x stops at 400 - 100 = 300 and y at 0.
  EXPECT_EQ(s.rect, (Rect{300, 0, 100, 50}));
  // Releasing Space resizes again from the moved rectangle's anchor.
  capture::selector::set_space(s, false);
  // The anchor has moved along to (300, 0), which gives 50 x 100; the original anchor at (100,
  // 100) would give a rectangle starting at x 100.
  capture::selector::drag(s, {350, 100}, false);
  EXPECT_EQ(s.rect, (Rect{300, 0, 50, 100}));
}

TEST_F(Selector, ReleaseSelectsDragsAboveTenPointsOrTheClickedWindow) {
  // On the display these are App at (50, 20), 200 x 100, and Tiny at (300, 200), 10 x 50.
  const std::vector<Window> windows = {window("App", {1050, 20, 200, 100}), window("Tiny", {1300, 200, 10, 50})};
  struct Case {
    const char *name;
    Point from, to;
    std::optional<Rect> expected;
  };
  // A width of exactly 10 is still too small, for a drag as for a window. The first two cases
  // release at y 200, below App's bottom edge at 120, so no window can stand in for the drag and
  // hide a wrong limit.
  const Case cases[] = {
      {"10 points wide", {100, 150}, {110, 200}, std::nullopt},
      {"10.5 points wide", {100, 150}, {110.5, 200}, Rect{100, 150, 10.5, 50}},
      {"a click moving 2 points takes the window", {60, 30}, {62, 32}, Rect{50, 20, 200, 100}},
      {"a click on the desktop", {60, 200}, {60, 200}, std::nullopt},
      {"a click on a window too narrow", {305, 210}, {305, 210}, std::nullopt},
  };
  for (const Case &c : cases) {
    Ivars s = display_state(1, windows);
    capture::selector::press(s, c.from);
    capture::selector::drag(s, c.to, false);
    EXPECT_EQ(capture::selector::selection(s, c.to), c.expected) << c.name;
  }
}

TEST_F(Selector, BarcodeRegionIsTheRectangleOrTheWindowUnderThePointer) {
  Ivars s = display_state(1, {window("App", {1050, 20, 200, 100})});
  s.pointer = {300, 250};
  EXPECT_FALSE(capture::selector::barcode_region(s).has_value());
  s.pointer = {60, 30};
  EXPECT_EQ(capture::selector::barcode_region(s), (Rect{50, 20, 200, 100}));
  // The pointer still lies over App, so this shows that a drawn rectangle goes before the window.
  // Its size doesn't matter here: 3 x 4 would be too small for a selection.
  s.rect = Rect{1, 2, 3, 4};
  EXPECT_EQ(capture::selector::barcode_region(s), (Rect{1, 2, 3, 4}));
}

namespace {
// Paints the overlay within the region, onto a new canvas or onto an earlier picture passed in. A
// new canvas starts magenta, so a pixel the overlay leaves out stands out in a comparison.
QImage painted(const QImage &frame, const Ivars &s, const QRegion &region, QImage onto = {}) {
  if (onto.isNull()) {
    onto = QImage(int(s.size().width * frame.devicePixelRatio()), int(s.size().height * frame.devicePixelRatio()),
                  QImage::Format_RGB32);
    // Lets the painter work in points while the image holds points times ratio; it has to be set
    // before a painter opens on the image.
    onto.setDevicePixelRatio(frame.devicePixelRatio());
    onto.fill(Qt::magenta);
  }
  // Declared before the dimmed picture so that it outlives it and stays in place until the
  // painting is done.
  std::vector<uint8_t> memory;
  const QImage dimmed = capture::selector::dimmed_frame(s.image, frame, memory);
  QPainter painter(&onto);
  painter.setClipRegion(region);
  capture::selector::paint_overlay(painter, frame, dimmed, s, region);
  return onto;
}

// The canvas as the drawing rules put it: the frame, the dimming colour blended over the four
// bands around the rectangle (or over everything), then the outline; no magnifier.
QImage drawn_by_the_rules(const QImage &frame, const Ivars &s) {
  QImage onto(int(s.size().width * frame.devicePixelRatio()), int(s.size().height * frame.devicePixelRatio()),
              QImage::Format_RGB32);
  onto.setDevicePixelRatio(frame.devicePixelRatio());
  QPainter painter(&onto);
  painter.drawImage(QRectF(0, 0, s.size().width, s.size().height), frame);
  // Black at 0.24 leaves 0.76 of each colour value, the factor the magnifier test uses for its
  // dimmed pixels.
  const QColor dimming = QColor::fromRgbF(0, 0, 0, 0.24);
  const double bw = s.size().width, bh = s.size().height;
  const auto band = [&](double x, double y, double w, double h) {
    // A rectangle touching an edge leaves a band with no width or height, which is skipped.
    if (w > 0 && h > 0) painter.fillRect(QRectF(x, y, w, h), dimming);
  };
  if (!s.rect) {
    band(0, 0, bw, bh);
    return onto;
  }
  const auto [x, y, rw, rh] = *s.rect;
  // The bands above and below take the full width and those beside only the rectangle's height, so
  // the corners are not dimmed twice.
  band(0, 0, bw, y);
  band(0, y + rh, bw, bh - y - rh);
  band(0, y, x, rh);
  band(x + rw, y, bw - x - rw, rh);
  // Turned on only after the bands: they are filled without smoothed edges, and smoothing them
  // would blend part of the dimming into pixels along fractional edges.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  // The wider white line goes first; the 1.3 line over its middle leaves 0.6 of white on either
  // side.
  painter.setPen(QPen(Qt::white, 2.5));
  painter.drawRect(QRectF(x, y, rw, rh));
  painter.setPen(QPen(QColor(48, 176, 199), 1.3));
  painter.drawRect(QRectF(x, y, rw, rh));
  return onto;
}
} // namespace

// The dimmed picture the canvas paints from gives exactly the pixels of the dimming colour blended
// over the frame, for every colour value, along fractional edges, at one and two pixels per point.
TEST_F(Selector, DimmedPicturePaintsWhatTheDimmingColourWould) {
  for (const int scale : {1, 2}) {
    Ivars s = display_state(scale);
    // Every value of every channel somewhere.
    for (uint32_t y = 0; y < s.image.height; ++y)
      for (uint32_t x = 0; x < s.image.width; ++x) {
        uint8_t *p = s.image.at(x, y);
        // A row has at least 400 pixels and each channel steps by one from column to column, so
        // every row already runs through all 256 values of red, green and blue.
        p[0] = uint8_t(x), p[1] = uint8_t(y * 7 + x), p[2] = uint8_t(255 - x), p[3] = 255;
      }
    auto frame = capture::selector::frame_image(s.image, s.size());
    ASSERT_TRUE(frame.ok());
    // A pointer off the display keeps the magnifier out of the picture, since the reference
    // drawing has none.
    s.pointer = {-1, -1};
    for (const std::optional<Rect> &rect : {std::optional<Rect>(), std::optional<Rect>(Rect{40, 40, 60.5, 30.25}),
                                            std::optional<Rect>(Rect{0.4, 10.6, 120.7, 99.5})}) {
      s.rect = rect;
      const QRegion all(0, 0, int(s.size().width), int(s.size().height));
      EXPECT_EQ(painted(*frame, s, all), drawn_by_the_rules(*frame, s)) << scale << (rect ? " with a rectangle" : "");
    }
  }
}

// A pointer move repaints only the damaged parts: they must give the same picture as a full paint.
TEST_F(Selector, PartialRepaintsMatchAFullPaint) {
  struct Step {
    std::optional<Rect> rect;
    Point pointer;
  };
  // The steps cover a rectangle appearing, growing by fractions, shrinking, jumping and vanishing,
  // with the pointer also leaving the display and coming back in its far corner.
  const std::vector<Step> steps = {
      {std::nullopt, {50, 50}},       {Rect{40, 40, 10, 10}, {50, 50}},     {Rect{40, 40, 60.5, 30.25}, {100.5, 70.25}},
      {Rect{40, 40, 30, 20}, {70, 60}}, {Rect{200, 100, 50, 50}, {250, 150}}, {Rect{205, 103, 50, 50}, {350, 280}},
      {std::nullopt, {-1, -1}},       {std::nullopt, {399, 299}},
  };
  Ivars s = display_state(1);
  auto frame = capture::selector::frame_image(s.image, s.size());
  ASSERT_TRUE(frame.ok());
  const QRegion all(0, 0, 400, 300);
  QImage shown = painted(*frame, s, all);
  for (size_t i = 0; i < steps.size(); ++i) {
    // Both old values are taken before the step overwrites them, because the damage must cover
    // what has to be wiped as well as what is newly drawn.
    const auto rect_before = s.rect;
    const Point pointer_before = s.pointer;
    s.rect = steps[i].rect;
    s.pointer = steps[i].pointer;
    const QRegion stale = capture::selector::rectangle_damage(rect_before, s.rect) +
                          capture::selector::magnifier_damage(pointer_before, s.size()) +
                          capture::selector::magnifier_damage(s.pointer, s.size());
    // The result goes into the next step, so an area missing from the damage keeps its old pixels
    // and shows up against the full paint.
    shown = painted(*frame, s, stale, shown);
    EXPECT_EQ(shown, painted(*frame, s, all)) << "step " << i;
  }
}

TEST_F(Selector, FramePaintsDimmedOutsideTheRectangleAndMagnifiesThePixelUnderThePointer) {
  Ivars s = display_state(1);
  auto frame = capture::selector::frame_image(s.image, s.size());
  ASSERT_TRUE(frame.ok());
  s.rect = Rect{100, 100, 100, 100};
  s.pointer = {150, 80};
  const QImage shown = painted(*frame, s, QRegion(0, 0, 400, 300));
  const auto rgb = [&](uint32_t x, uint32_t y) {
    const uint8_t *p = s.image.at(x, y);
    return QColor(p[0], p[1], p[2]);
  };
  const auto dimmed = [](QColor c) { return QColor(qRound(c.red() * 0.76), qRound(c.green() * 0.76), qRound(c.blue() * 0.76)); };
  // Allows one step per channel for rounding in the blend; the magnified cells below are compared
  // exactly.
  const auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1 && std::abs(a.blue() - b.blue()) <= 1;
  };
  EXPECT_TRUE(near(shown.pixelColor(20, 20), dimmed(rgb(20, 20))));
  EXPECT_TRUE(near(shown.pixelColor(120, 130), rgb(120, 130))) << "inside the rectangle: not dimmed";
  // Magnifier at (166, 96): 10 x 10 cells, the centre cell shows the pointer's pixel exactly.
  for (const auto &[cell_x, cell_y] : {std::pair{5, 5}, std::pair{0, 0}, std::pair{10, 3}}) {
    // Cell (5, 5) stands for the pointer's own pixel, so cell (0, 0) shows (145, 75) and cell (10,
    // 3) shows (155, 78). Each is read 5 points into its cell, away from the cell's borders: (0,
    // 0) at (171, 101).
    const QColor expected = rgb(uint32_t(150 - 5 + cell_x), uint32_t(80 - 5 + cell_y));
    EXPECT_EQ(shown.pixelColor(166 + cell_x * 10 + 5, 96 + cell_y * 10 + 5), expected) << cell_x << "," << cell_y;
  }
}

TEST_F(Selector, DisplaysWhoseFrameCannotBeShownGetNoWindow) {
  const auto snapshot = [](double x, raster::RgbaImage image) {
    // The number after the frame follows from x, so the two displays differ, and a later snapshot
    // at x 200 counts as the same display again.
    return capture::selector::Snapshot{{{x, 0, 200, 100}, uint32_t(x) + 1}, std::move(image)};
  };
  std::vector<capture::selector::Snapshot> two;
  two.push_back(snapshot(0, raster::RgbaImage()));
  two.push_back(snapshot(200, gradient(200, 100)));
  capture::selector::open(std::move(two), {}, {});
  ASSERT_EQ(capture::selector::WINDOWS.size(), 1u);
  EXPECT_EQ(capture::selector::WINDOWS.front()->geometry(), QRect(200, 0, 200, 100));
  EXPECT_TRUE(capture::selector::WINDOWS.front()->isVisible());
  // A QPointer turns null when its object is deleted, which lets the test tell a hidden panel from
  // a freed one.
  QPointer<capture::selector::SelectorPanel> panel = capture::selector::WINDOWS.front();
  capture::selector::close();
  EXPECT_TRUE(capture::selector::WINDOWS.empty());
  ASSERT_TRUE(panel);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_FALSE(panel->canvas()->state().image.empty()) << "the state lives until the event is handled";
  // Closing hides the panel at once but leaves its state to a posted event; delivering it empties
  // the image while the panel itself lives on.
  QCoreApplication::sendPostedEvents();
  ASSERT_TRUE(panel);
  EXPECT_TRUE(panel->canvas()->state().image.empty()) << "the frame is handed back once the event is handled";

  // The hidden window serves the next selector on the same display, and is freed when none comes.
  std::vector<capture::selector::Snapshot> again;
  again.push_back(snapshot(200, gradient(200, 100)));
  capture::selector::open(std::move(again), {}, {});
  ASSERT_EQ(capture::selector::WINDOWS.size(), 1u);
  // Comparing addresses proves the hidden panel was taken again and not replaced by an equal one.
  EXPECT_EQ(capture::selector::WINDOWS.front().data(), panel.data());
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->canvas()->state().image, gradient(200, 100));
  capture::selector::close();
  EXPECT_TRUE(testing_support::pump_until([&] { return panel.isNull(); }));

  std::vector<capture::selector::Snapshot> none;
  none.push_back(snapshot(0, raster::RgbaImage()));
  // Three bytes stand where 200 x 100 pixels need 80,000, so a check for an empty image alone
  // would let this one through.
  none.push_back(snapshot(200, raster::RgbaImage(200, 100, {1, 2, 3}))); // fewer pixels than its size
  capture::selector::open(std::move(none), {}, {});
  EXPECT_TRUE(capture::selector::WINDOWS.empty());
  // With no display left to show, the user gets a notice instead; it may appear only once events
  // run, hence the wait.
  ASSERT_TRUE(testing_support::pump_until([] { return toast::panel() != nullptr; }, 2s));
  EXPECT_EQ(toast::panel()->accessibleName(), "Unable to open the area selector.");
}

TEST_F(Selector, BarcodeAnswersEndInOneNotice) {
  struct Case {
    base::Result<std::optional<std::string>> answer;
    std::string notice;
  };
  // An error, an answer with nothing found and a decoded text are three separate outcomes. The
  // successful one comes last so that its text is what the clipboard holds after the loop.
  const std::vector<Case> cases = {
      {base::message("decoder broke"), "Could not complete the action.\ndecoder broke"},
      {std::optional<std::string>(), "No barcode found."},
      {std::optional<std::string>("WIFI:S:home;;"), "Code copied."},
  };
  for (const Case &c : cases) {
    // Taken before the call, because the notice is recognised by the count rising by exactly one.
    const uint64_t before = toast::sequence();
    capture::selector::finish_barcode(c.answer);
    ASSERT_TRUE(testing_support::pump_until([&] { return toast::sequence() == before + 1; }, 2s));
    EXPECT_EQ(toast::panel()->accessibleName().toStdString(), c.notice);
  }
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "WIFI:S:home;;");
}

TEST_F(Selector, EveryWayOutStartsANewGeneration) {
  std::vector<capture::selector::Snapshot> one;
  one.push_back({{{0, 0, 200, 100}, 1}, gradient(200, 100)});
  capture::selector::open(std::move(one), {}, {});
  ASSERT_EQ(capture::selector::WINDOWS.size(), 1u);
  // Read after opening, so that only the step made by finish is measured.
  const uint64_t generation = capture::selector::GENERATION;
  capture::selector::finish();
  EXPECT_EQ(capture::selector::GENERATION, generation + 1);
  EXPECT_TRUE(capture::selector::WINDOWS.empty());
  // Asks for deferred deletions by type, so that those already queued run here and not during a
  // later test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
