#pragma once
// The selector's state for one display and the rules that move it: hovering a window, pressing,
// dragging (with the Shift square and the Space move), releasing, and what the labels and the
// magnifier show. Plain values, no widgets, so every rule runs without a display.

#include "capture/capture.h"
#include "capture/screen_records.h"
#include "raster/rgba_image.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace capture::selector {

// A point of a canvas: display points from the display's top-left corner.
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point &, const Point &) = default;
};

// The canvas state record of one display.
struct Ivars {
  raster::RgbaImage image;             // the frozen frame, display pixels
  std::vector<screen::Window> windows; // front to back
  Mode mode;
  screen::Display display;             // frame in global points and id
  bool pressed = false;                // from mouse-down until the selector closes
  Point anchor;                        // where the press began
  Point pointer{-1, -1};               // (-1, -1) once the pointer left the canvas
  std::optional<screen::Rect> rect;    // hovered window (idle) or selection (pressed)
  bool space_move = false;             // Space held during a press that has a rectangle
  bool moved = false;                  // the press went more than 2 points from the anchor

  screen::Size size() const { return {display.frame.width, display.frame.height}; }
};

// The event's point clamped to the canvas, both ends inclusive.
Point clamp_to(Point p, screen::Size size);

// The first window, front to back, whose frame holds the global point (left and top inclusive).
const screen::Window *window_at(const std::vector<screen::Window> &windows, Point global);

// The frame of the window under the canvas point, clipped to the display, in canvas points. The
// front window holding the point decides even when it has no part on this display.
std::optional<screen::Rect> window_rect(const std::vector<screen::Window> &windows, const screen::Rect &display_frame,
                                        Point canvas_point);

// Pointer moves without a button: the rectangle follows the window under the pointer.
void hover(Ivars &s, Point p);
// Mouse-down: the drag starts at `p`; the rectangle is left as it was until the first drag event.
void press(Ivars &s, Point p);
// Pointer moves with the button down; false when there was no press (nothing to redraw).
bool drag(Ivars &s, Point p, bool shift);
// The pointer left the canvas (ignored while pressed); true when something changed.
bool leave(Ivars &s);
// Space went down (true) or up (false).
void set_space(Ivars &s, bool down);

// What mouse-up at `release_point` selects: the dragged rectangle after a move, else the window
// under the release point; either only when wider and taller than 10 points.
std::optional<screen::Rect> selection(const Ivars &s, Point release_point);

// Where the 110-point magnifier goes for a pointer: below-right, flipped near the far edges.
Point magnifier_origin(Point pointer, screen::Size size);
inline constexpr double kMagnifierSide = 110;
inline constexpr int kMagnifiedPixels = 11;

// The pixel under the pointer and its colour code "#RRGGBB"; nothing off the canvas.
struct Pixel {
  uint32_t column = 0;
  uint32_t row = 0;
  std::string code;
  friend bool operator==(const Pixel &, const Pixel &) = default;
};
std::optional<Pixel> pixel_under(const Ivars &s);

// The hint across the top: the mode's text, then the hovered application and the size in pixels.
std::string hint_text(const Ivars &s);
// " {column}, {row}  {code} "
std::string colour_label_text(const Pixel &pixel);
// Where the colour label goes for its width: under the magnifier, kept inside the display.
Point colour_label_origin(Point pointer, screen::Size size, double label_width);

// Ctrl+A: the rectangle, else the window under the pointer; nothing when neither exists.
std::optional<screen::Rect> barcode_region(const Ivars &s);

} // namespace capture::selector
