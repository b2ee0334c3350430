#pragma once
// The box filter the thumbnail decoder shrinks with. Every source pixel falls into exactly one cell
// of the result, and each cell is the mean of its pixels weighted by their opacity (premultiplied),
// so fine patterns average out instead of aliasing. It takes rows in any order and a row's pixels
// at any spacing (the passes of an interlaced PNG), so only the result's cells and one source row
// are ever held, whatever the size of the source.

#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

namespace raster::thumbnail_decoder {

// `source` fitted into `box` keeping its proportions, never enlarged, at least one pixel a side.
QSize fitted_size(QSize source, QSize box);

class Shrink {
public:
  // Throws std::bad_alloc when its cells cannot be allocated.
  Shrink(QSize source, QSize target);

  // Adds `count` pixels of source row `y` as 8-bit RGBA with straight alpha: the first at column
  // `x`, the next `step` columns further, and so on.
  void add(int y, const uint8_t *rgba, int x, int step, int count);

  // The cells as premultiplied ARGB; a cell no pixel reached is transparent.
  QImage result() const;

  // The bytes it holds for a shrink of `source` into `target`.
  static size_t footprint(QSize source, QSize target);

private:
  QSize source_, target_;
  std::vector<uint32_t> column_cell_; // source column -> result column
  std::vector<uint64_t> sums_;        // per cell: red, green and blue times alpha, alpha, pixels
};

} // namespace raster::thumbnail_decoder
