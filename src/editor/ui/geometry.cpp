/*
 * Coordinate arithmetic for the canvas, free of state of its own. A placement fits or zooms the
 * image into the view, and its two mappings carry points between view and image pixels. Boxes, hit
 * tests and constrained points then work in image pixels, with a tolerance derived from the scale.
 * The eight handle numbers from `box_handles` are the shared convention: `find_handle` returns
 * them and the two bounds functions interpret them.
 */
#include "editor/ui/geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace editor::ui {

using editor::document::Item;
using editor::document::Text;
namespace tool = editor::document::tool;

Placement place(QSizeF bounds, double image_width, double image_height, double zoom, bool pinned) {
  Placement p;
  p.image_width = image_width;
  p.image_height = image_height;
  // A zoom of 0 means fit, and a pinned view fits whatever the zoom. An 800 by 600 view of a 1600
  // by 900 image takes min(0.5, 0.67) = 0.5.
  if (zoom > 0 && !pinned) {
    p.scale = zoom;
  } else if (image_width > 0 && image_height > 0) {
    p.scale = std::min(bounds.width() / image_width, bounds.height() / image_height);
  }
  const double w = image_width * p.scale;
  const double h = image_height * p.scale;
  // When the scaled image is larger than the view, the origin goes negative, which keeps it
  // centred.
  p.image = QRectF((bounds.width() - w) / 2, (bounds.height() - h) / 2, w, h);
  return p;
}

std::optional<Point> Placement::to_image(QPointF view) const {
  // Written as negated comparisons so that NaN is refused too, before the divisions below.
  if (!(image.width() > 0) || !(image.height() > 0)) return std::nullopt;
  const double x = (view.x() - image.x()) / image.width() * image_width;
  const double y = (view.y() - image.y()) / image.height() * image_height;
  // A point outside the image lands on its nearest edge, so a drag may leave the picture.
  return Point{static_cast<float>(std::clamp(x, 0.0, image_width)), static_cast<float>(std::clamp(y, 0.0, image_height))};
}

QPointF Placement::to_view(Point q) const {
  if (!(image_width > 0) || !(image_height > 0)) return image.topLeft();
  return {image.x() + q.x * image.width() / image_width, image.y() + q.y * image.height() / image_height};
}

// Dividing by the scale keeps the reach constant on screen: at scale 0.5 it spans twice as many
// image pixels. The floor prevents division by zero.
float Placement::tolerance() const { return static_cast<float>(kHitTolerance / std::max(scale, 0.01)); }

Box span(Point a, Point b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)}; }

std::array<Point, 8> box_handles(const Box &b) {
  const float mx = (b.x0 + b.x1) / 2;
  const float my = (b.y0 + b.y1) / 2;
  // Clockwise from the top left: even numbers are corners, odd ones edge middles.
  return {{{b.x0, b.y0}, {mx, b.y0}, {b.x1, b.y0}, {b.x1, my}, {b.x1, b.y1}, {mx, b.y1}, {b.x0, b.y1}, {b.x0, my}}};
}

namespace {

Box normalised(const Box &b) { return span({b.x0, b.y0}, {b.x1, b.y1}); }

Box moved(const Box &b, float dx, float dy) { return normalised({b.x0 + dx, b.y0 + dy, b.x1 + dx, b.y1 + dy}); }

Box edges_moved(Box b, int handle, float dx, float dy) {
  // An edge stops one pixel short of the opposite one, so the box cannot flip: a left edge at 10
  // dragged by 60 against a right edge at 50 stops at 49.
  if (handle == 0 || handle == 6 || handle == 7) b.x0 = std::min(b.x0 + dx, b.x1 - 1);
  if (handle == 2 || handle == 3 || handle == 4) b.x1 = std::max(b.x1 + dx, b.x0 + 1);
  if (handle == 0 || handle == 1 || handle == 2) b.y0 = std::min(b.y0 + dy, b.y1 - 1);
  if (handle == 4 || handle == 5 || handle == 6) b.y1 = std::max(b.y1 + dy, b.y0 + 1);
  return normalised(b);
}

} // namespace

// The offset is measured from the start of the drag, so `box` must be the box as it was then. No
// handle means no movement here, unlike in `object_bounds`.
Box drag_bounds(const Box &box, std::optional<int> handle, Point start, Point current) {
  const float dx = current.x - start.x;
  const float dy = current.y - start.y;
  if (!handle) return normalised(box);
  if (*handle == kMoveCrop || *handle == kMoveLabel) return moved(box, dx, dy);
  if (*handle >= 0 && *handle <= 7) return edges_moved(box, *handle, dx, dy);
  return normalised(box);
}

Box object_bounds(const Box &box, std::optional<int> handle, Point start, Point current) {
  const float dx = current.x - start.x;
  const float dy = current.y - start.y;
  if (!handle || *handle == kMoveCrop || *handle == kMoveLabel) return moved(box, dx, dy);
  if (*handle == kCalloutAnchor) return normalised(box);
  const float width = box.x1 - box.x0;
  const float height = box.y1 - box.y0;
  const int h = *handle;
  if ((h == 0 || h == 2 || h == 4 || h == 6) && width >= 1 && height >= 1) {
    const auto corners = box_handles(box);
    const Point corner = corners[size_t(h)];
    // Flipping bit 4 gives the diagonally opposite corner, which stays fixed.
    const Point q = corners[size_t(h ^ 4)];
    const float jx = corner.x - q.x;
    const float jy = corner.y - q.y;
    const float jj = jx * jx + jy * jy;
    // Projects the dragged corner onto the diagonal, keeping proportions: a 40 by 20 box pulled 40
    // right at handle 4 gives 3600 / 2000 = 1.8, so 72 by 36. The lower limit keeps the shorter
    // side at one pixel.
    const float k = std::max(((jx + dx) * jx + (jy + dy) * jy) / jj, 1.0f / std::min(width, height));
    return span(q, {q.x + k * jx, q.y + k * jy});
  }
  if (h >= 0 && h <= 7) return edges_moved(box, h, dx, dy);
  return normalised(box);
}

std::optional<LabelHit> find_label_at(const std::vector<Item> &items, uint8_t current_tool, Point p, float tolerance) {
  const bool callouts = current_tool == tool::callout;
  // Backwards, so the later of two overlapping labels wins.
  for (size_t i = items.size(); i-- > 0;) {
    const Text *text = std::get_if<Text>(&items[i].content);
    if (!text || text->callout != callouts) continue;
    // The anchor goes before the box, so it stays reachable where both overlap.
    if (text->callout && std::hypot(text->anchor.x - p.x, text->anchor.y - p.y) <= tolerance) return LabelHit{i, true};
    const Box b = items[i].bounds();
    if (p.x >= b.x0 - tolerance && p.x <= b.x1 + tolerance && p.y >= b.y0 - tolerance && p.y <= b.y1 + tolerance)
      return LabelHit{i, false};
  }
  return std::nullopt;
}

std::optional<int> find_handle(const std::array<Point, 8> &handles, Point p, float tolerance) {
  for (size_t i = 0; i < handles.size(); ++i)
    if (std::hypot(handles[i].x - p.x, handles[i].y - p.y) < tolerance) return int(i);
  return std::nullopt;
}

Point constrain(uint8_t current_tool, Point start, Point current) {
  const float dx = current.x - start.x;
  const float dy = current.y - start.y;
  if (current_tool == tool::rectangle || current_tool == tool::ellipse || current_tool == tool::crop) {
    // The shorter side decides: an offset of (30, -12) becomes (12, -12).
    const float side = std::min(std::fabs(dx), std::fabs(dy));
    return {start.x + std::copysign(side, dx), start.y + std::copysign(side, dy)};
  }
  if (current_tool == tool::arrow || current_tool == tool::line) {
    const double step = std::numbers::pi / 4;
    // Rounds to the nearest multiple of 45 degrees; the length is kept.
    const double angle = std::round(std::atan2(double(dy), double(dx)) / step) * step;
    const double length = std::hypot(double(dx), double(dy));
    return {static_cast<float>(start.x + length * std::cos(angle)), static_cast<float>(start.y + length * std::sin(angle))};
  }
  return current;
}

// The exponential makes opposite deltas cancel within the limits: 20 gives about 1.35, -20 about
// 0.74.
double wheel_factor(double scrolling_delta_y) { return std::clamp(std::exp(0.015 * scrolling_delta_y), 0.5, 2.0); }

} // namespace editor::ui
