#include "editor/render.h"

#include "editor/document_imaging.h"

#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace editor::document {

namespace {

// Pixel edges of a box: outward to whole pixels and clamped to the image; empty when inverted.
struct PixelRect {
  uint32_t left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return left >= right || top >= bottom; }
  uint32_t width() const { return right - left; }
  uint32_t height() const { return bottom - top; }
};

uint32_t clamp_edge(double value, uint32_t limit) {
  if (std::isnan(value)) return 0;
  return uint32_t(std::clamp(value, 0.0, double(limit)));
}

PixelRect pixel_rect(double x0, double y0, double x1, double y1, const raster::RgbaImage &image) {
  return {clamp_edge(std::floor(x0), image.width), clamp_edge(std::floor(y0), image.height),
          clamp_edge(std::ceil(x1), image.width), clamp_edge(std::ceil(y1), image.height)};
}

QColor paint_colour(uint32_t colour) {
  return QColor(int(colour & 0xff), int((colour >> 8) & 0xff), int((colour >> 16) & 0xff), int(colour >> 24));
}

QPointF qt(Point p) { return {p.x, p.y}; }

// Open paths of one point still need a visible mark: a tiny step makes the round cap show.
void extend_single_point(QPainterPath &path, const std::vector<Point> &points) {
  if (points.size() == 1) path.lineTo(points.back().x + 0.01, points.back().y + 0.01);
}

uint8_t unpremultiply(uint8_t channel, uint8_t alpha) {
  const double value = channel / (alpha / 255.0) + 0.5;
  return uint8_t(std::trunc(std::min(std::max(value, 0.0), 255.0)));
}

bool finite_box(const Box &box) {
  return std::isfinite(box.x0) && std::isfinite(box.y0) && std::isfinite(box.x1) && std::isfinite(box.y1);
}

void draw_shape(raster::RgbaImage &target, const Item &item, uint8_t kind) {
  const Style &style = item.style;
  switch (kind) {
  case tool::arrow:
    draw_path(target, arrow_path(item.points, style.width), style.colour, false, style.width);
    return;
  case tool::line:
    draw_path(target, line_path(item.points), style.colour, false, style.width);
    return;
  case tool::pen:
    draw_path(target, pen_path(item.points), style.colour, false, style.width);
    return;
  case tool::rectangle:
  case tool::ellipse: {
    const Box box = item.bounds();
    if (!finite_box(box)) return;
    QPainterPath path;
    const QRectF rect(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
    if (kind == tool::rectangle)
      path.addRect(rect);
    else
      path.addEllipse(rect);
    draw_path(target, path, style.colour, style.fill, style.width);
    return;
  }
  case tool::blur:
    blur_region(target, item.bounds(), style.blur_radius, style.pixelate);
    return;
  default:
    return;
  }
}

void draw_text(raster::RgbaImage &target, const Item &item, const Text &text) {
  const Box box = item.bounds();
  if (text.callout) {
    const Point tip = text.anchor;
    const Point end{std::fmax(box.x0, std::fmin(tip.x, box.x1)), std::fmax(box.y0, std::fmin(tip.y, box.y1))};
    QPainterPath tail(qt(tip));
    tail.lineTo(qt(end));
    draw_path(target, tail, item.style.colour, false, item.style.width);
    QPainterPath dot;
    const double radius = std::max(1.2 * double(item.style.width), 2.5);
    dot.addEllipse(qt(tip), radius, radius);
    draw_path(target, dot, item.style.colour, true, 0.5f);
  }
  if (text.pixels) place(target, *text.pixels, box);
}

} // namespace

void blend_pixel(uint8_t *destination, const uint8_t *source) {
  const uint8_t source_alpha = source[3];
  if (source_alpha == 0) return;
  if (source_alpha == 255) {
    std::memcpy(destination, source, 4);
    return;
  }
  const float as = source_alpha / 255.0f;
  const float ab = destination[3] / 255.0f;
  const float a = as + ab - as * ab;
  if (a <= 0) return;
  // Truncating the float result as it stands turns an exact 255 into 254 for about one source
  // alpha in eight (0.9999999 x 255): blending onto an opaque picture would leave see-through
  // pixels along every anti-aliased edge. A guard far below one step absorbs that rounding only.
  constexpr float guard = 1.0f / 1024.0f;
  const auto to_byte = [](float unit) { return uint8_t(std::min(unit * 255.0f + guard, 255.0f)); };
  for (int c = 0; c < 3; ++c) {
    const float cs = source[c] / 255.0f, cb = destination[c] / 255.0f;
    destination[c] = to_byte((cs * as + cb * ab * (1 - as)) / a);
  }
  destination[3] = to_byte(a);
}

void draw_path(raster::RgbaImage &target, const QPainterPath &path, uint32_t colour, bool fill, float width) {
  if (path.isEmpty() || target.empty()) return;

  // The margin follows the width as given, so the minimum below never widens a thin stroke's box.
  const double margin = std::isfinite(width) ? std::ceil(double(width)) + 2 : 2;
  const QRectF bounds = path.controlPointRect();
  const PixelRect rect = pixel_rect(bounds.left() - margin, bounds.top() - margin, bounds.right() + margin,
                                    bounds.bottom() + margin, target);
  if (rect.empty()) return;

  QImage pixmap(int(rect.width()), int(rect.height()), QImage::Format_RGBA8888_Premultiplied);
  if (pixmap.isNull()) return;
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(-double(rect.left), -double(rect.top));
    const QColor paint = paint_colour(colour);
    if (fill) {
      QPainterPath filled = path;
      filled.setFillRule(Qt::WindingFill);
      painter.fillPath(filled, paint);
    }
    // NaN and anything below the hairline minimum stroke 0.5 wide.
    const double stroke = std::isfinite(width) && width > 0.5f ? double(width) : 0.5;
    QPen pen(QBrush(paint), stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(4);
    painter.strokePath(path, pen);
  }

  for (uint32_t row = 0; row < rect.height(); ++row) {
    const uint8_t *source = pixmap.constScanLine(int(row));
    uint8_t *destination = target.at(rect.left, rect.top + row);
    for (uint32_t column = 0; column < rect.width(); ++column, source += 4, destination += 4) {
      const uint8_t alpha = source[3];
      if (alpha == 0) continue;
      if (alpha == 255) {
        std::memcpy(destination, source, 4);
        continue;
      }
      const uint8_t straight[4] = {unpremultiply(source[0], alpha), unpremultiply(source[1], alpha),
                                   unpremultiply(source[2], alpha), alpha};
      blend_pixel(destination, straight);
    }
  }
}

QPainterPath line_path(const std::vector<Point> &points) {
  if (points.empty()) return {};
  QPainterPath path(qt(points.front()));
  path.lineTo(qt(points.back()));
  extend_single_point(path, points);
  return path;
}

QPainterPath arrow_path(const std::vector<Point> &points, float width) {
  QPainterPath path = line_path(points);
  if (points.empty()) return path;
  const Point first = points.front(), last = points.back();
  const double dx = double(last.x) - first.x, dy = double(last.y) - first.y;
  const double angle = std::atan2(dy, dx);
  const double length = std::min(0.45 * std::sqrt(dx * dx + dy * dy), std::max(4.0 * width, 10.0));
  for (const double turn : {-0.52, 0.52}) {
    path.moveTo(qt(last));
    path.lineTo(last.x - std::cos(angle + turn) * length, last.y - std::sin(angle + turn) * length);
  }
  return path;
}

QPainterPath pen_path(const std::vector<Point> &points) {
  if (points.empty()) return {};
  QPainterPath path(qt(points.front()));
  if (points.size() == 1) {
    extend_single_point(path, points);
    return path;
  }
  // A Catmull-Rom spline: it passes through every sampled point, with tangents from the neighbours.
  const size_t n = points.size();
  for (size_t i = 0; i + 1 < n; ++i) {
    const QPointF p0 = qt(points[i == 0 ? 0 : i - 1]);
    const QPointF p1 = qt(points[i]);
    const QPointF p2 = qt(points[i + 1]);
    const QPointF p3 = qt(points[std::min(i + 2, n - 1)]);
    path.cubicTo(p1 + (p2 - p0) / 6.0, p2 - (p3 - p1) / 6.0, p2);
  }
  return path;
}

void place(raster::RgbaImage &target, const raster::RgbaImage &source, const Box &box) {
  if (source.empty()) return;
  const PixelRect rect = pixel_rect(box.x0, box.y0, box.x1, box.y1, target);
  if (rect.empty()) return;
  const float bw = std::fmax(box.x1 - box.x0, 1.0f);
  const float bh = std::fmax(box.y1 - box.y0, 1.0f);
  const float sw = float(source.width), sh = float(source.height);
  const auto sample = [](float position, float limit) {
    return uint32_t(std::fmin(std::fmax(position, 0.0f), limit - 1));
  };
  std::vector<uint32_t> columns(rect.width());
  for (uint32_t x = rect.left; x < rect.right; ++x)
    columns[x - rect.left] = sample((float(x) + 0.5f - box.x0) / bw * sw, sw);
  for (uint32_t y = rect.top; y < rect.bottom; ++y) {
    const uint8_t *source_row = source.row(sample((float(y) + 0.5f - box.y0) / bh * sh, sh));
    uint8_t *destination = target.at(rect.left, y);
    for (uint32_t i = 0; i < rect.width(); ++i, destination += 4)
      blend_pixel(destination, source_row + size_t(columns[i]) * 4);
  }
}

void blur_region(raster::RgbaImage &target, const Box &box, float radius, bool pixelate) {
  const PixelRect rect = pixel_rect(box.x0, box.y0, box.x1, box.y1, target);
  if (rect.empty()) return;
  const raster::RgbaImage region = imaging::crop(target, rect.left, rect.top, rect.width(), rect.height());
  const float strength = std::isnan(radius) ? 1.0f : std::clamp(radius, 1.0f, 80.0f);

  base::Result<raster::RgbaImage> result = region;
  if (pixelate) {
    const uint32_t block = uint32_t(std::round(strength));
    const uint32_t small_w = (rect.width() + block - 1) / block;
    const uint32_t small_h = (rect.height() + block - 1) / block;
    auto reduced = imaging::resize(region, small_w, small_h, imaging::Filter::triangle);
    result = reduced ? imaging::resize(*reduced, rect.width(), rect.height(), imaging::Filter::nearest)
                     : base::Result<raster::RgbaImage>(reduced.failure());
  } else {
    result = imaging::gaussian_blur(region, strength);
  }
  // Rendering has no failure path: if the image library refuses, the region keeps its pixels
  // rather than losing the whole picture.
  if (!result || result->width != rect.width() || result->height != rect.height()) return;
  for (uint32_t row = 0; row < rect.height(); ++row)
    std::memcpy(target.at(rect.left, rect.top + row), result->row(row), result->stride());
}

void draw_item(raster::RgbaImage &target, const Item &item) {
  if (item.points.empty()) return;
  if (const auto *shape = std::get_if<Shape>(&item.content)) {
    draw_shape(target, item, shape->kind);
  } else if (const auto *inserted = std::get_if<Image>(&item.content)) {
    if (inserted->image) place(target, *inserted->image, item.bounds());
  } else if (const auto *text = std::get_if<Text>(&item.content)) {
    draw_text(target, item, *text);
  }
}

raster::RgbaImage Document::render() const {
  raster::RgbaImage out = image ? *image : raster::RgbaImage();
  for (const Item &item : items) draw_item(out, item);
  return out;
}

} // namespace editor::document
