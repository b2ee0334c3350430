#include "capture/screen_pixels.h"

#include "capture/screen_geometry.h"

#include <QImage>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/mman.h>

namespace capture::screen {

namespace {

// Four pixels at a time with plain vector arithmetic, which every x86-64 and ARM64 target has.
using U32x4 = uint32_t __attribute__((vector_size(16)));

// 0xXXRRGGBB (little-endian BGRX) to 0xAABBGGRR (little-endian RGBA) with the alpha given.
template <typename T>
inline T swizzle(T v, T alpha) {
  return alpha | ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

void opaque_row(const uint8_t *src, uint8_t *dst, uint32_t width) {
  const U32x4 alpha = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
  uint32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    U32x4 v;
    std::memcpy(&v, src + size_t(x) * 4, sizeof v);
    v = swizzle(v, alpha);
    std::memcpy(dst + size_t(x) * 4, &v, sizeof v);
  }
  for (; x < width; ++x) {
    uint32_t v;
    std::memcpy(&v, src + size_t(x) * 4, 4);
    v = swizzle<uint32_t>(v, 0xFF000000u);
    std::memcpy(dst + size_t(x) * 4, &v, 4);
  }
}

void alpha_row(const uint8_t *src, uint8_t *dst, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, src += 4, dst += 4) {
    const uint8_t a = src[3];
    dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = a;
    if (a != 0 && a != 255) {
      dst[0] = unpremultiplied(dst[0], a);
      dst[1] = unpremultiplied(dst[1], a);
      dst[2] = unpremultiplied(dst[2], a);
    }
  }
}

inline uint8_t eight_bits(uint32_t ten_bits) { return uint8_t((ten_bits * 255 + 511) / 1023); }

void rgb10_row(const uint8_t *src, uint8_t *dst, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, src += 4, dst += 4) {
    const uint32_t v = uint32_t(src[0]) | uint32_t(src[1]) << 8 | uint32_t(src[2]) << 16 | uint32_t(src[3]) << 24;
    dst[0] = eight_bits((v >> 20) & 0x3FF), dst[1] = eight_bits((v >> 10) & 0x3FF), dst[2] = eight_bits(v & 0x3FF);
    dst[3] = 255;
  }
}

#ifdef MADV_POPULATE_WRITE
constexpr int POPULATE_WRITE = MADV_POPULATE_WRITE;
#else
constexpr int POPULATE_WRITE = 23; // Linux 5.14
#endif

// A zeroed frame-sized buffer. Such buffers usually come fresh from the kernel, and faulting them
// in page by page costs more than converting the frame (2 ms for 1080p): ask for huge pages and
// for the whole range to be populated in one call. Both are advice; older kernels ignore them.
std::vector<uint8_t> frame_buffer(size_t size) {
  std::vector<uint8_t> bytes;
  bytes.reserve(size);
  constexpr uintptr_t PAGE = 4096;
  constexpr uintptr_t HUGE_PAGE = uintptr_t(2) << 20;
  const auto start = reinterpret_cast<uintptr_t>(bytes.data());
  const uintptr_t huge_first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const uintptr_t huge_last = (start + size) & ~(HUGE_PAGE - 1);
  if (huge_last > huge_first) madvise(reinterpret_cast<void *>(huge_first), huge_last - huge_first, MADV_HUGEPAGE);
  const uintptr_t first = start & ~(PAGE - 1);
  const uintptr_t last = (start + size + PAGE - 1) & ~(PAGE - 1);
  if (size >= HUGE_PAGE) madvise(reinterpret_cast<void *>(first), last - first, POPULATE_WRITE);
  bytes.resize(size);
  return bytes;
}

// Large frames are converted in horizontal bands on a few threads: the pass is bound by memory
// latency, which more cores hide.
constexpr uint64_t PIXELS_PER_BAND = uint64_t(1) << 18;
constexpr uint32_t MAX_BANDS = 8;

using RowConversion = void (*)(const uint8_t *src, uint8_t *dst, uint32_t width);

base::Result<raster::RgbaImage> converted(const uint8_t *pixels, uint32_t width, uint32_t height, size_t stride,
                                          RowConversion row) {
  const uint64_t count = uint64_t(width) * height;
  if (count == 0 || count > MAX_FRAME_PIXELS) return base::message("Unsupported capture dimensions.");
  if (!pixels || stride < size_t(width) * 4) return base::message("Invalid capture pixels.");
  raster::RgbaImage image(width, height, frame_buffer(size_t(count) * 4));
  auto convert = [&](uint32_t from, uint32_t to) {
    for (uint32_t y = from; y < to; ++y) row(pixels + size_t(y) * stride, image.row(y), width);
  };
  const uint32_t bands = uint32_t(std::clamp<uint64_t>(count / PIXELS_PER_BAND, 1, std::min(MAX_BANDS, height)));
  auto first_row = [&](uint32_t band) { return uint32_t(uint64_t(height) * band / bands); };
  std::vector<std::thread> helpers;
  helpers.reserve(bands);
  uint32_t band = 1;
  for (; band < bands; ++band) {
    try {
      helpers.emplace_back(convert, first_row(band), first_row(band + 1));
    } catch (const std::system_error &) {
      break; // no thread to spare: this one converts the bands left
    }
  }
  convert(0, first_row(1));
  for (; band < bands; ++band) convert(first_row(band), first_row(band + 1));
  for (std::thread &helper : helpers) helper.join();
  return image;
}

} // namespace

base::Result<raster::RgbaImage> rgba_from_bgrx(const uint8_t *pixels, uint32_t width, uint32_t height, size_t stride,
                                               bool premultiplied_alpha) {
  return converted(pixels, width, height, stride, premultiplied_alpha ? alpha_row : opaque_row);
}

base::Result<raster::RgbaImage> rgba_from_rgb10(const uint8_t *pixels, uint32_t width, uint32_t height, size_t stride) {
  return converted(pixels, width, height, stride, rgb10_row);
}

raster::RgbaImage resized(const raster::RgbaImage &image, uint32_t width, uint32_t height) {
  if (image.width == width && image.height == height) return image;
  if (!image.empty() && width >= image.width && height >= image.height && width % image.width == 0 &&
      height % image.height == 0) {
    const uint32_t fx = width / image.width, fy = height / image.height;
    raster::RgbaImage out(width, height);
    for (uint32_t y = 0; y < image.height; ++y) {
      uint8_t *first = out.row(y * fy);
      const uint8_t *source = image.row(y);
      for (uint32_t x = 0; x < image.width; ++x)
        for (uint32_t i = 0; i < fx; ++i) std::memcpy(first + (size_t(x) * fx + i) * 4, source + size_t(x) * 4, 4);
      for (uint32_t i = 1; i < fy; ++i) std::memcpy(out.row(y * fy + i), first, out.stride());
    }
    return out;
  }
  // Qt resamples premultiplied, so partly transparent edges do not darken.
  return raster::RgbaImage::from_qimage(
      image.view().scaled(int(width), int(height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

} // namespace capture::screen
