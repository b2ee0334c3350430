#include "editor/render.h"

#include "editor/document_imaging.h"

#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <array>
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

// Straight value of a premultiplied channel, rounded to nearest; looked up, since every edge
// pixel of every shape needs three of them.
uint8_t unpremultiply(uint8_t channel, uint8_t alpha) {
  static const std::array<uint8_t, 256 * 256> table = [] {
    std::array<uint8_t, 256 * 256> values{};
    for (unsigned a = 1; a < 256; ++a)
      for (unsigned c = 0; c < 256; ++c) {
        const double value = c / (a / 255.0) + 0.5;
        values[a * 256 + c] = uint8_t(std::trunc(std::min(std::max(value, 0.0), 255.0)));
      }
    return values;
  }();
  return table[unsigned(alpha) * 256 + channel];
}

inline void blend(uint8_t *destination, const uint8_t *source) {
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
  const float inverse = 1.0f / a;
  for (int c = 0; c < 3; ++c) {
    const float cs = source[c] / 255.0f, cb = destination[c] / 255.0f;
    destination[c] = to_byte((cs * as + cb * ab * (1 - as)) * inverse);
  }
  destination[3] = to_byte(a);
}

bool finite_box(const Box &box) {
  return std::isfinite(box.x0) && std::isfinite(box.y0) && std::isfinite(box.x1) && std::isfinite(box.y1);
}

// One vector path waiting to be rasterised: where its pixmap goes, and then the pixmap itself.
struct PathJob {
  QPainterPath path;
  uint32_t colour = 0;
  bool fill = false;
  float width = 0;
  PixelRect rect;
  QImage stamp;
};

PixelRect path_rect(const QPainterPath &path, float width, const raster::RgbaImage &target) {
  if (path.isEmpty() || target.empty()) return {};
  // The margin follows the width as given, so the minimum below never widens a thin stroke's box.
  const double margin = std::isfinite(width) ? std::ceil(double(width)) + 2 : 2;
  const QRectF bounds = path.controlPointRect();
  return pixel_rect(bounds.left() - margin, bounds.top() - margin, bounds.right() + margin, bounds.bottom() + margin,
                    target);
}

PathJob plan(QPainterPath path, uint32_t colour, bool fill, float width, const raster::RgbaImage &target) {
  PathJob job{std::move(path), colour, fill, width, {}, {}};
  job.rect = path_rect(job.path, width, target);
  return job;
}

// Paints the path into a transparent premultiplied pixmap of the job's rectangle. Touches
// nothing shared, so jobs can run side by side.
void rasterise(PathJob &job) {
  if (job.rect.empty()) return;
  // The raster engine's native format: painting into it needs no per-span conversions.
  QImage pixmap(int(job.rect.width()), int(job.rect.height()), QImage::Format_ARGB32_Premultiplied);
  if (pixmap.isNull()) return;
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(-double(job.rect.left), -double(job.rect.top));
    const QColor paint = paint_colour(job.colour);
    if (job.fill) {
      QPainterPath filled = job.path;
      filled.setFillRule(Qt::WindingFill);
      painter.fillPath(filled, paint);
    }
    // NaN and anything below the hairline minimum stroke 0.5 wide.
    const double stroke = std::isfinite(job.width) && job.width > 0.5f ? double(job.width) : 0.5;
    QPen pen(QBrush(paint), stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(4);
    painter.strokePath(job.path, pen);
  }
  job.stamp = std::move(pixmap);
}

// Blends the rows [first_row, end_row) of the target that a rasterised pixmap covers.
void composite(raster::RgbaImage &target, const PathJob &job, uint32_t first_row, uint32_t end_row) {
  if (job.stamp.isNull()) return;
  const PixelRect &rect = job.rect;
  const uint32_t from = std::max(rect.top, first_row), to = std::min(rect.bottom, end_row);
  for (uint32_t y = from; y < to; ++y) {
    uint8_t *destination = target.at(rect.left, y);
    // Each pixel is one native-endian 0xAARRGGBB word.
    const auto *words = reinterpret_cast<const uint32_t *>(job.stamp.constScanLine(int(y - rect.top)));
    for (uint32_t column = 0; column < rect.width(); ++column, destination += 4) {
      const uint32_t word = words[column];
      const uint8_t alpha = uint8_t(word >> 24);
      if (alpha == 0) continue;
      const uint8_t r = uint8_t(word >> 16), g = uint8_t(word >> 8), b = uint8_t(word);
      if (alpha == 255) {
        destination[0] = r, destination[1] = g, destination[2] = b, destination[3] = 255;
        continue;
      }
      const uint8_t straight[4] = {unpremultiply(r, alpha), unpremultiply(g, alpha), unpremultiply(b, alpha), alpha};
      blend(destination, straight);
    }
  }
}

// Blends pixmaps in order. Each band of rows takes every pixmap in turn, so bands run side by
// side and every pixel still sees the pixmaps in drawing order.
void composite_all(raster::RgbaImage &target, std::vector<PathJob> &jobs, std::vector<size_t> &pending) {
  if (pending.empty()) return;
  imaging::parallel_ranges(target.height, 32, [&](size_t first_row, size_t end_row) {
    for (size_t job : pending) composite(target, jobs[job], uint32_t(first_row), uint32_t(end_row));
  });
  for (size_t job : pending) jobs[job].stamp = QImage();
  pending.clear();
}

// What rendering one item takes, in order: vector paths (jobs), then at most one pixel step.
struct Step {
  const Item *item = nullptr;
  std::vector<size_t> jobs;
  bool pixels = false; // blur, inserted image or label pixels after the paths
};

Step plan_item(const Item &item, const raster::RgbaImage &target, std::vector<PathJob> &jobs) {
  Step step{&item, {}, false};
  if (item.points.empty()) return step;
  const Style &style = item.style;
  const auto add = [&](QPainterPath path, uint32_t colour, bool fill, float width) {
    PathJob job = plan(std::move(path), colour, fill, width, target);
    if (job.rect.empty()) return;
    step.jobs.push_back(jobs.size());
    jobs.push_back(std::move(job));
  };
  if (const auto *shape = std::get_if<Shape>(&item.content)) {
    switch (shape->kind) {
    case tool::arrow:
      add(arrow_path(item.points, style.width), style.colour, false, style.width);
      break;
    case tool::line:
      add(line_path(item.points), style.colour, false, style.width);
      break;
    case tool::pen:
      add(pen_path(item.points), style.colour, false, style.width);
      break;
    case tool::rectangle:
    case tool::ellipse: {
      const Box box = item.bounds();
      if (!finite_box(box)) break;
      QPainterPath path;
      const QRectF rect(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
      if (shape->kind == tool::rectangle)
        path.addRect(rect);
      else
        path.addEllipse(rect);
      add(std::move(path), style.colour, style.fill, style.width);
      break;
    }
    case tool::blur:
      step.pixels = true;
      break;
    default:
      break;
    }
  } else if (std::holds_alternative<Image>(item.content)) {
    step.pixels = true;
  } else if (const auto *text = std::get_if<Text>(&item.content)) {
    if (text->callout) {
      const Box box = item.bounds();
      const Point tip = text->anchor;
      const Point end{std::fmax(box.x0, std::fmin(tip.x, box.x1)), std::fmax(box.y0, std::fmin(tip.y, box.y1))};
      QPainterPath tail(qt(tip));
      tail.lineTo(qt(end));
      add(std::move(tail), style.colour, false, style.width);
      QPainterPath dot;
      const double radius = std::max(1.2 * double(style.width), 2.5);
      dot.addEllipse(qt(tip), radius, radius);
      add(std::move(dot), style.colour, true, 0.5f);
    }
    step.pixels = true;
  }
  return step;
}

void apply_pixels(raster::RgbaImage &target, const Item &item) {
  if (const auto *shape = std::get_if<Shape>(&item.content)) {
    if (shape->kind == tool::blur) blur_region(target, item.bounds(), item.style.blur_radius, item.style.pixelate);
  } else if (const auto *inserted = std::get_if<Image>(&item.content)) {
    if (inserted->image) place(target, *inserted->image, item.bounds());
  } else if (const auto *text = std::get_if<Text>(&item.content)) {
    if (text->pixels) place(target, *text->pixels, item.bounds());
  }
}

// Pixmaps held at once while rendering; beyond it the items go in several rounds.
constexpr uint64_t stamp_budget_bytes = 64ull * 1024 * 1024;

// Draws `items` in order. Paths do not depend on what lies under them, so each round rasterises
// its paths side by side on every core, then blends them and applies the pixel steps in order.
void draw_items(raster::RgbaImage &target, const std::vector<const Item *> &items) {
  std::vector<PathJob> jobs;
  std::vector<Step> steps;
  steps.reserve(items.size());
  for (const Item *item : items) steps.push_back(plan_item(*item, target, jobs));

  size_t first = 0;
  while (first < steps.size()) {
    size_t last = first;
    uint64_t bytes = 0;
    std::vector<size_t> round;
    while (last < steps.size()) {
      uint64_t step_bytes = 0;
      for (size_t job : steps[last].jobs) step_bytes += uint64_t(jobs[job].rect.width()) * jobs[job].rect.height() * 4;
      if (last > first && bytes + step_bytes > stamp_budget_bytes) break;
      bytes += step_bytes;
      round.insert(round.end(), steps[last].jobs.begin(), steps[last].jobs.end());
      ++last;
    }
    imaging::parallel_ranges(round.size(), 1, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) rasterise(jobs[round[i]]);
    });
    std::vector<size_t> pending;
    for (size_t s = first; s < last; ++s) {
      pending.insert(pending.end(), steps[s].jobs.begin(), steps[s].jobs.end());
      if (!steps[s].pixels) continue;
      composite_all(target, jobs, pending);
      apply_pixels(target, *steps[s].item);
    }
    composite_all(target, jobs, pending);
    first = last;
  }
}

} // namespace

void blend_pixel(uint8_t *destination, const uint8_t *source) { blend(destination, source); }

void draw_path(raster::RgbaImage &target, const QPainterPath &path, uint32_t colour, bool fill, float width) {
  PathJob job = plan(path, colour, fill, width, target);
  rasterise(job);
  composite(target, job, 0, target.height);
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
      blend(destination, source_row + size_t(columns[i]) * 4);
  }
}

void blur_region(raster::RgbaImage &target, const Box &box, float radius, bool pixelate) {
  const PixelRect rect = pixel_rect(box.x0, box.y0, box.x1, box.y1, target);
  if (rect.empty()) return;
  const raster::RgbaImage region = imaging::crop(target, rect.left, rect.top, rect.width(), rect.height());
  const float strength = std::isnan(radius) ? 1.0f : std::clamp(radius, 1.0f, 80.0f);

  raster::RgbaImage result;
  if (pixelate) {
    const uint32_t block = uint32_t(std::round(strength));
    const uint32_t small_w = (rect.width() + block - 1) / block;
    const uint32_t small_h = (rect.height() + block - 1) / block;
    auto reduced = imaging::resize(region, small_w, small_h, imaging::Filter::triangle);
    if (!reduced) return;
    auto blocks = imaging::resize(*reduced, rect.width(), rect.height(), imaging::Filter::nearest);
    if (!blocks) return;
    result = std::move(blocks).value();
  } else {
    result = imaging::gaussian_blur(region, strength);
  }
  for (uint32_t row = 0; row < rect.height(); ++row)
    std::memcpy(target.at(rect.left, rect.top + row), result.row(row), result.stride());
}

void draw_item(raster::RgbaImage &target, const Item &item) { draw_items(target, {&item}); }

raster::RgbaImage Document::render() const {
  raster::RgbaImage out = image ? *image : raster::RgbaImage();
  std::vector<const Item *> order;
  order.reserve(items.size());
  for (const Item &item : items) order.push_back(&item);
  draw_items(out, order);
  return out;
}

} // namespace editor::document
