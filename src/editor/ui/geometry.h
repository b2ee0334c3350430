#pragma once
// Where the image sits in the canvas and how pointer positions become image points, box edits
// and hits. Pure functions of their arguments, so every rule can be checked without a window.
// Image coordinates are pixels (origin top-left, y down); view coordinates are logical pixels of
// the canvas widget, also y down.

#include "editor/document.h"

#include <QPointF>
#include <QRectF>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace editor::ui {

using editor::document::Box;
using editor::document::Point;

inline constexpr double kHitTolerance = 6;    // view points
inline constexpr double kMinZoom = 0.05;
inline constexpr double kMaxZoom = 8;
inline constexpr float kHandleSize = 5;       // view points
inline constexpr int kMoveCrop = 8;
inline constexpr int kCalloutAnchor = editor::document::handle_callout_tail;
inline constexpr int kMoveLabel = editor::document::handle_move_points;

// The image's place in a view of `bounds`: the scale (view points per image pixel) and the
// centred image rectangle.
struct Placement {
  double scale = 0;
  QRectF image; // view coordinates
  double image_width = 0;  // pixels
  double image_height = 0; // pixels

  // The image point under `view`, each coordinate clamped to the image; none when the displayed
  // image is empty.
  std::optional<Point> to_image(QPointF view) const;
  QPointF to_view(Point image_point) const;
  // 6 view points in image pixels.
  float tolerance() const;
};

// A fixed zoom above 0 applies unless the canvas is pinned; otherwise the image fits the bounds.
Placement place(QSizeF bounds, double image_width, double image_height, double zoom, bool pinned);

// The box spanned by two points, min and max per axis.
Box span(Point a, Point b);

// The eight box handles: corners and edge midpoints clockwise from the top-left corner.
std::array<Point, 8> box_handles(const Box &box);

// A handle drag on the crop rectangle: handles 8 and 10 move it, the others move their edges,
// never past the opposite edge less one pixel.
Box drag_bounds(const Box &box, std::optional<int> handle, Point start, Point current);

// A handle drag on a committed item: corners scale it about the opposite corner keeping its
// aspect, edges move alone, no handle (or 8 or 10) moves the whole box; 9 leaves it.
Box object_bounds(const Box &box, std::optional<int> handle, Point start, Point current);

// The topmost label under `point` for the Text tool (plain labels) or the Callout tool (callouts):
// on a callout's anchor (within the tolerance) or inside its box grown by the tolerance.
struct LabelHit {
  size_t index = 0;
  bool on_anchor = false;
};
std::optional<LabelHit> find_label_at(const std::vector<editor::document::Item> &items, uint8_t tool, Point point,
                                      float tolerance);

// The first handle strictly within the tolerance.
std::optional<int> find_handle(const std::array<Point, 8> &handles, Point point, float tolerance);

// What Shift makes of a drag to `current`: a square for boxes, a 45-degree multiple for lines.
Point constrain(uint8_t tool, Point start, Point current);

// The zoom a wheel turned with a modifier asks for, from a scroll amount in points.
double wheel_factor(double scrolling_delta_y);

} // namespace editor::ui
