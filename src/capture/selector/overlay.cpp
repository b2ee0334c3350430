#include "capture/selector/overlay.h"

#include <QPainter>

#include <climits>
#include <cmath>

namespace capture::selector {
namespace {

const QColor kDimming = QColor::fromRgbF(0, 0, 0, 0.24);
// The accent colours of the outline and of the magnifier's centre mark.
const QColor kTeal(48, 176, 199);
const QColor kRed(255, 59, 48);

// Half the outline's widest stroke plus a pixel of anti-aliasing.
constexpr int kOutlineReach = 3;
// Half the magnifier's frame stroke plus a pixel of anti-aliasing.
constexpr int kMagnifierReach = 2;

QRectF to_qrect(const screen::Rect &r) { return QRectF(r.x, r.y, r.width, r.height); }

bool inside(Point p, screen::Size size) { return p.x >= 0 && p.y >= 0 && p.x < size.width && p.y < size.height; }

void paint_frame(QPainter &painter, const QImage &frame, const QRegion &region) {
  const double scale = frame.devicePixelRatio();
  for (const QRect &r : region)
    painter.drawImage(QRectF(r), frame, QRectF(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale));
}

void paint_dimming(QPainter &painter, const QRectF &bounds, const std::optional<screen::Rect> &rect) {
  const double bw = bounds.width(), bh = bounds.height();
  const auto band = [&](double x, double y, double w, double h) {
    if (w > 0 && h > 0) painter.fillRect(QRectF(x, y, w, h), kDimming);
  };
  if (!rect) {
    band(0, 0, bw, bh);
    return;
  }
  const auto [x, y, rw, rh] = *rect;
  band(0, 0, bw, y);
  band(0, y + rh, bw, bh - y - rh);
  band(0, y, x, rh);
  band(x + rw, y, bw - x - rw, rh);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::white, 2.5));
  painter.drawRect(to_qrect(*rect));
  painter.setPen(QPen(kTeal, 1.3));
  painter.drawRect(to_qrect(*rect));
  painter.restore();
}

void paint_magnifier(QPainter &painter, const QImage &frame, const Ivars &s) {
  const Point m = magnifier_origin(s.pointer, s.size());
  const QRectF area(m.x, m.y, kMagnifierSide, kMagnifierSide);
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(area, frame, QRectF(magnified_pixels(s)));
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::white, 2.0));
  painter.drawRect(area);
  painter.setPen(QPen(kRed, 1.3));
  painter.drawRect(QRectF(m.x + 51, m.y + 51, 8, 8));
  painter.restore();
}

} // namespace

base::Result<QImage> frame_image(raster::RgbaImage &image, screen::Size points) {
  if (image.empty() || image.width > uint32_t(INT_MAX / 4) || image.height > uint32_t(INT_MAX) ||
      image.pixels.size() < image.stride() * image.height)
    return base::message("The frozen frame has no pixels to show.");
  if (!(points.width > 0) || !(points.height > 0)) return base::message("The display has no area.");
  // A screen has no transparency: an opaque format lets the frame be copied, never blended. Made
  // over the writable buffer so that setting the scale does not copy the pixels.
  QImage frame(image.pixels.data(), int(image.width), int(image.height), int(image.stride()), QImage::Format_RGBX8888);
  if (frame.isNull()) return base::message("The frozen frame has no pixels to show.");
  frame.setDevicePixelRatio(double(image.width) / points.width);
  return frame;
}

QRect magnified_pixels(const Ivars &s) {
  const auto pixel = pixel_under(s);
  if (!pixel) return {};
  const int half = kMagnifiedPixels / 2;
  return QRect(int(pixel->column) - half, int(pixel->row) - half, kMagnifiedPixels, kMagnifiedPixels);
}

void paint_overlay(QPainter &painter, const QImage &frame, const Ivars &s, const QRegion &region) {
  const QRectF bounds(0, 0, s.size().width, s.size().height);
  paint_frame(painter, frame, region);
  paint_dimming(painter, bounds, s.rect);
  if (inside(s.pointer, s.size())) paint_magnifier(painter, frame, s);
}

QRegion rectangle_damage(const std::optional<screen::Rect> &before, const std::optional<screen::Rect> &after) {
  if (before == after) return {};
  const auto reach = [](const std::optional<screen::Rect> &r) {
    if (!r) return QRect();
    return to_qrect(*r).toAlignedRect().adjusted(-kOutlineReach, -kOutlineReach, kOutlineReach, kOutlineReach);
  };
  QRegion changed = QRegion(reach(before)) + QRegion(reach(after));
  if (before && after) {
    const QRectF shared = to_qrect(*before).intersected(to_qrect(*after));
    // Whole pixels well inside both outlines keep their look.
    const QRect kept(int(std::ceil(shared.left())) + kOutlineReach, int(std::ceil(shared.top())) + kOutlineReach,
                     int(std::floor(shared.width())) - 2 * kOutlineReach - 1,
                     int(std::floor(shared.height())) - 2 * kOutlineReach - 1);
    if (kept.width() > 0 && kept.height() > 0) changed -= QRegion(kept);
  }
  return changed;
}

QRegion magnifier_damage(Point pointer, screen::Size size) {
  if (!inside(pointer, size)) return {};
  const Point m = magnifier_origin(pointer, size);
  return QRegion(QRectF(m.x, m.y, kMagnifierSide, kMagnifierSide)
                     .toAlignedRect()
                     .adjusted(-kMagnifierReach, -kMagnifierReach, kMagnifierReach, kMagnifierReach));
}

} // namespace capture::selector
