/*
 * Averages a picture down by summing each source pixel into the one target cell it falls in.
 * Colours are summed weighted by alpha, and the division waits until the end, so rows may arrive
 * in any order or in interlaced pieces. Memory grows with the source's width and the target's
 * area, not with the source's height.
 */
#include "raster/thumbnail_shrink.h"

#include <algorithm>

namespace raster::thumbnail_decoder {

namespace {
// Per cell: red, green and blue times alpha, then alpha, then the pixel count.
constexpr int kSums = 5;
} // namespace

// A very thin picture keeps one pixel on its short side: 10000x10 in a 128x128 box gives 128x1,
// not 128x0.
QSize fitted_size(QSize source, QSize box) {
  if (source.width() <= box.width() && source.height() <= box.height()) return source;
  return source.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

Shrink::Shrink(QSize source, QSize target)
    : source_(source), target_(target), column_cell_(size_t(source.width())),
      sums_(size_t(target.width()) * size_t(target.height()) * kSums, 0) {
  // Rounds down, so 10 columns onto 4 go to cells 0,0,0,1,1,2,2,2,3,3.
  for (int x = 0; x < source.width(); ++x)
    column_cell_[size_t(x)] = uint32_t(uint64_t(x) * uint64_t(target.width()) / uint64_t(source.width()));
}

// Must match what the constructor allocates, since decoders check it against their budget first.
size_t Shrink::footprint(QSize source, QSize target) {
  return size_t(source.width()) * sizeof(uint32_t) +
         size_t(target.width()) * size_t(target.height()) * kSums * sizeof(uint64_t);
}

void Shrink::add(int y, const uint8_t *rgba, int x, int step, int count) {
  if (y < 0 || y >= source_.height() || x < 0 || step < 1) return;
  const size_t row = size_t(uint64_t(y) * uint64_t(target_.height()) / uint64_t(source_.height()));
  uint64_t *const cells = sums_.data() + row * size_t(target_.width()) * kSums;
  // Pixels past the row's end (a lying caller) are dropped rather than read.
  const int available = x < source_.width() ? (source_.width() - 1 - x) / step + 1 : 0;
  count = std::min(count, available);
  for (int i = 0; i < count; ++i, x += step, rgba += 4) {
    uint64_t *const cell = cells + size_t(column_cell_[size_t(x)]) * kSums;
    const uint64_t alpha = rgba[3];
    cell[0] += rgba[0] * alpha;
    cell[1] += rgba[1] * alpha;
    cell[2] += rgba[2] * alpha;
    cell[3] += alpha;
    cell[4] += 1;
  }
}

QImage Shrink::result() const {
  QImage image(target_, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  for (int y = 0; y < target_.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    const uint64_t *cell = sums_.data() + size_t(y) * size_t(target_.width()) * kSums;
    for (int x = 0; x < target_.width(); ++x, cell += kSums) {
      const uint64_t n = cell[4];
      if (n == 0) {
        line[x] = 0;
        continue;
      }
      // Rounded to nearest; a channel never exceeds the alpha, as premultiplied pixels require.
      const auto channel = [n](uint64_t sum) { return int((2 * sum + 255 * n) / (510 * n)); };
      // One opaque red and one fully transparent pixel: n = 2, red (2 * 65025 + 510) / 1020 = 128,
      // alpha (510 + 2) / 4 = 128.
      const int alpha = int((2 * cell[3] + n) / (2 * n));
      line[x] = qRgba(channel(cell[0]), channel(cell[1]), channel(cell[2]), alpha);
    }
  }
  return image;
}

} // namespace raster::thumbnail_decoder
