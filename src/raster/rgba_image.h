#pragma once
// An 8-bit straight-alpha RGBA pixel buffer in sRGB: rows from the top, tightly packed.

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace raster {

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels; // width * height * 4 bytes

  RgbaImage() = default;
  RgbaImage(uint32_t w, uint32_t h) : width(w), height(h), pixels(size_t(w) * h * 4, 0) {}
  RgbaImage(uint32_t w, uint32_t h, std::vector<uint8_t> bytes) : width(w), height(h), pixels(std::move(bytes)) {}

  bool empty() const { return width == 0 || height == 0; }
  size_t stride() const { return size_t(width) * 4; }
  uint8_t *row(uint32_t y) { return pixels.data() + size_t(y) * stride(); }
  const uint8_t *row(uint32_t y) const { return pixels.data() + size_t(y) * stride(); }
  uint8_t *at(uint32_t x, uint32_t y) { return row(y) + size_t(x) * 4; }
  const uint8_t *at(uint32_t x, uint32_t y) const { return row(y) + size_t(x) * 4; }

  // A QImage over these pixels without copying; valid while this image lives and is unchanged.
  QImage view() const {
    return QImage(pixels.data(), int(width), int(height), int(stride()), QImage::Format_RGBA8888);
  }

  // A copy of a QImage in this layout (any source format; premultiplied sources are un-premultiplied).
  // Other formats are converted a band of rows at a time, so the only full-size buffers are the
  // source and the result. Throws std::bad_alloc when memory runs out, including when Qt answers a
  // failed allocation with a null image.
  static RgbaImage from_qimage(const QImage &source) {
    if (source.isNull()) return {};
    RgbaImage out(uint32_t(source.width()), uint32_t(source.height()));
    constexpr int kBandRows = 64;
    for (int top = 0; top < source.height(); top += kBandRows) {
      const int rows = std::min(kBandRows, source.height() - top);
      QImage band(source.constScanLine(top), source.width(), rows, source.bytesPerLine(), source.format());
      if (source.format() == QImage::Format_Indexed8 || source.format() == QImage::Format_Mono ||
          source.format() == QImage::Format_MonoLSB)
        band.setColorTable(source.colorTable());
      if (band.format() != QImage::Format_RGBA8888) band = band.convertToFormat(QImage::Format_RGBA8888);
      if (band.isNull()) throw std::bad_alloc();
      for (int y = 0; y < rows; ++y) std::copy_n(band.constScanLine(y), out.stride(), out.row(uint32_t(top + y)));
    }
    return out;
  }

  friend bool operator==(const RgbaImage &, const RgbaImage &) = default;
};

using SharedImage = std::shared_ptr<const RgbaImage>;

} // namespace raster
