#include "capture/selector/overlay.h"

#include <QPainter>

#include <climits>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace capture::selector {
namespace {

// The dimming is black with alpha 0.24, 61 of 255: this much of each colour, out of 255, stays.
constexpr uint16_t kDimmingKeeps = 255 - 61;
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

// The bands outside the rectangle are filled with the dimmed frame as a brush: the same pixels as
// a fill with the dimming colour over the frame, at the cost of a copy.
void paint_dimming(QPainter &painter, const QRectF &bounds, const std::optional<screen::Rect> &rect,
                   const QBrush &dimmed) {
  const double bw = bounds.width(), bh = bounds.height();
  const auto band = [&](double x, double y, double w, double h) {
    if (w > 0 && h > 0) painter.fillRect(QRectF(x, y, w, h), dimmed);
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

using U32x4 = uint32_t __attribute__((vector_size(16)));
using U16x8 = uint16_t __attribute__((vector_size(16)));

// Eight bits of colour as Qt's blend of black at the dimming's alpha leaves them,
// (c·k + (c·k >> 8) + 128) >> 8, for the low byte of each 16-bit half of every word.
inline U32x4 dimmed_halves(U32x4 v) {
  U16x8 t = (U16x8)v * kDimmingKeeps;
  t = (t + (t >> 8) + 128) >> 8;
  return (U32x4)t;
}

inline uint32_t dimmed_halves(uint32_t v) {
  const auto one = [](uint32_t c) {
    const uint32_t t = c * kDimmingKeeps;
    return (t + (t >> 8) + 128) >> 8;
  };
  return one(v & 0xFFFF) | one(v >> 16) << 16;
}

// RGBA (0xAABBGGRR in a little-endian word) to dimmed RGB32 (0xFFRRGGBB), on plain words or four
// at a time with arithmetic every x86-64 and ARM64 target has.
template <typename V>
inline V dimmed_pixels(V p) {
  const V rb = dimmed_halves(p & 0x00FF00FFu);        // red | blue << 16
  const V ga = dimmed_halves((p >> 8) & 0x00FF00FFu); // green | alpha << 16
  return ((rb << 16) | (rb >> 16) | ((ga & 0xFFu) << 8)) | 0xFF000000u;
}

void dim_run_portable(const uint8_t *rgba, uint8_t *rgb32, size_t pixels) {
  size_t i = 0;
  for (; i + 4 <= pixels; i += 4) {
    U32x4 p;
    std::memcpy(&p, rgba + i * 4, sizeof p);
    p = dimmed_pixels(p);
    std::memcpy(rgb32 + i * 4, &p, sizeof p);
  }
  for (; i < pixels; ++i) {
    uint32_t p;
    std::memcpy(&p, rgba + i * 4, 4);
    p = dimmed_pixels(p);
    std::memcpy(rgb32 + i * 4, &p, 4);
  }
}

#if defined(__x86_64__)
// The same eight pixels at a time: the pass runs on the main thread between the freeze and the
// first paint.
__attribute__((target("avx2"))) inline __m256i dimmed_halves_avx2(__m256i v) {
  const __m256i t = _mm256_mullo_epi16(v, _mm256_set1_epi16(kDimmingKeeps));
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), _mm256_set1_epi16(128)), 8);
}

__attribute__((target("avx2"))) void dim_run_avx2(const uint8_t *rgba, uint8_t *rgb32, size_t pixels) {
  const __m256i low_bytes = _mm256_set1_epi32(0x00FF00FF);
  size_t i = 0;
  for (; i + 8 <= pixels; i += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rgba + i * 4));
    const __m256i rb = dimmed_halves_avx2(_mm256_and_si256(p, low_bytes));
    const __m256i ga = dimmed_halves_avx2(_mm256_and_si256(_mm256_srli_epi32(p, 8), low_bytes));
    const __m256i bgr = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(rb, 16), _mm256_srli_epi32(rb, 16)),
                                        _mm256_slli_epi32(_mm256_and_si256(ga, _mm256_set1_epi32(0xFF)), 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(rgb32 + i * 4),
                        _mm256_or_si256(bgr, _mm256_set1_epi32(int(0xFF000000u))));
  }
  dim_run_portable(rgba + i * 4, rgb32 + i * 4, pixels - i);
}

using DimRun = void (*)(const uint8_t *, uint8_t *, size_t);
DimRun best_dim_run() {
  __builtin_cpu_init(); // this runs among the static initialisers, maybe before the library's own
  return __builtin_cpu_supports("avx2") ? dim_run_avx2 : dim_run_portable;
}
const DimRun dim_run = best_dim_run();
#else
constexpr auto dim_run = dim_run_portable;
#endif

} // namespace

QImage dimmed_frame(const raster::RgbaImage &image, const QImage &frame, std::vector<uint8_t> &memory) {
  if (frame.isNull() || image.pixels.size() < image.stride() * image.height) return {};
  const size_t bytes = image.stride() * image.height;
  if (memory.size() != bytes) memory = std::vector<uint8_t>(bytes); // a kept window's own fits again
  dim_run(image.pixels.data(), memory.data(), size_t(image.width) * image.height);
  QImage dimmed(memory.data(), int(image.width), int(image.height), int(image.stride()), QImage::Format_RGB32);
  dimmed.setDevicePixelRatio(frame.devicePixelRatio());
  return dimmed;
}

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

void paint_overlay(QPainter &painter, const QImage &frame, const QImage &dimmed, const Ivars &s,
                   const QRegion &region) {
  const QRectF bounds(0, 0, s.size().width, s.size().height);
  // The frame itself shows only inside the rectangle; the bands cover the rest.
  if (s.rect) paint_frame(painter, frame, region & QRegion(to_qrect(*s.rect).toAlignedRect()));
  paint_dimming(painter, bounds, s.rect, QBrush(dimmed));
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
