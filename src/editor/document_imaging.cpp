// libvips pulls in GLib, whose headers use `signals` as a member name; they must come before any
// Qt header defines it as a keyword.
#include <vips/vips8>

#include "editor/document_imaging.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace editor::document::imaging {

namespace {

using vips::VImage;
using vips::VOption;

VImage to_vips(const raster::RgbaImage &image) {
  // new_from_memory borrows the bytes; the callers keep `image` alive until the result is copied out.
  return VImage::new_from_memory(const_cast<uint8_t *>(image.pixels.data()), image.pixels.size(), int(image.width),
                                 int(image.height), 4, VIPS_FORMAT_UCHAR);
}

raster::RgbaImage from_vips(VImage result) {
  if (result.format() != VIPS_FORMAT_UCHAR) result = result.rint().cast(VIPS_FORMAT_UCHAR);
  size_t size = 0;
  void *bytes = result.write_to_memory(&size);
  raster::RgbaImage out(uint32_t(result.width()), uint32_t(result.height()));
  std::memcpy(out.pixels.data(), bytes, std::min(size, out.pixels.size()));
  g_free(bytes);
  return out;
}

// Brings a resampled image to exactly the asked size: the library may round an edge differently
// from the size we derived the scale from, and callers rely on the exact size.
VImage fit(VImage image, int width, int height) {
  if (image.width() == width && image.height() == height) return image;
  if (image.width() > width || image.height() > height)
    image = image.crop(0, 0, std::min(image.width(), width), std::min(image.height(), height));
  if (image.width() < width || image.height() < height)
    image = image.embed(0, 0, width, height, VImage::option()->set("extend", VIPS_EXTEND_COPY));
  return image;
}

std::string vips_failure(const vips::VError &error) {
  std::string text = error.what();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  vips_error_clear();
  return text.empty() ? std::string("Image operation failed") : text;
}

// Nearest-neighbour enlargement sampling each destination pixel's centre, so that every source
// pixel becomes a solid block; libvips' affine nearest path shifts blocks by half a pixel.
raster::RgbaImage nearest(const raster::RgbaImage &image, uint32_t width, uint32_t height) {
  raster::RgbaImage out(width, height);
  std::vector<uint32_t> columns(width);
  for (uint32_t x = 0; x < width; ++x)
    columns[x] = std::min(uint32_t((uint64_t(x) * 2 + 1) * image.width / (uint64_t(width) * 2)), image.width - 1);
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t sy = std::min(uint32_t((uint64_t(y) * 2 + 1) * image.height / (uint64_t(height) * 2)), image.height - 1);
    const uint8_t *source = image.row(sy);
    uint8_t *target = out.row(y);
    for (uint32_t x = 0; x < width; ++x) std::memcpy(target + size_t(x) * 4, source + size_t(columns[x]) * 4, 4);
  }
  return out;
}

} // namespace

void ensure_vips() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (VIPS_INIT("tovrane-capture") != 0) vips_error_clear();
    // The default follows VIPS_CONCURRENCY or the core count implicitly; editor images are small
    // enough that one worker per core is the right ceiling, so say it.
    vips_concurrency_set(int(std::max(1u, std::thread::hardware_concurrency())));
    // Every operation here runs once on fresh pixels; caching results only holds memory.
    vips_cache_set_max(0);
  });
}

raster::RgbaImage crop(const raster::RgbaImage &image, uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
  raster::RgbaImage out(width, height);
  for (uint32_t y = 0; y < height; ++y) std::memcpy(out.row(y), image.at(left, top + y), out.stride());
  return out;
}

raster::RgbaImage rotate(const raster::RgbaImage &image, bool clockwise) {
  const uint32_t w = image.width, h = image.height;
  raster::RgbaImage out(h, w);
  // Clockwise: source (x, y) lands at (h - 1 - y, x); counter-clockwise at (y, w - 1 - x).
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t *source = image.row(y);
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t *target = clockwise ? out.at(h - 1 - y, x) : out.at(y, w - 1 - x);
      std::memcpy(target, source + size_t(x) * 4, 4);
    }
  }
  return out;
}

base::Result<raster::RgbaImage> resize(const raster::RgbaImage &image, uint32_t width, uint32_t height, Filter filter) {
  if (image.empty() || width == 0 || height == 0) return base::message("Image dimensions exceed the supported range");
  if (filter == Filter::nearest) return nearest(image, width, height);
  ensure_vips();
  try {
    const VImage in = to_vips(image);
    const double hscale = double(width) / image.width;
    const double vscale = double(height) / image.height;
    const VipsKernel kernel = filter == Filter::lanczos3 ? VIPS_KERNEL_LANCZOS3 : VIPS_KERNEL_LINEAR;
    // No gap: the whole reduction goes through the named kernel rather than a box pre-shrink.
    VImage out = in.resize(hscale, VImage::option()->set("vscale", vscale)->set("kernel", kernel)->set("gap", 0.0));
    return from_vips(fit(out, int(width), int(height)));
  } catch (const vips::VError &error) {
    return base::message(vips_failure(error));
  }
}

base::Result<raster::RgbaImage> gaussian_blur(const raster::RgbaImage &image, float sigma) {
  if (image.empty()) return image;
  ensure_vips();
  try {
    const VImage in = to_vips(image);
    // The amplitude cut-off decides the kernel's reach: 0.05 keeps about 2.4 sigma on each side.
    VImage out = in.gaussblur(sigma, VImage::option()->set("precision", VIPS_PRECISION_FLOAT)->set("min_ampl", 0.05));
    return from_vips(fit(out, int(image.width), int(image.height)));
  } catch (const vips::VError &error) {
    return base::message(vips_failure(error));
  }
}

} // namespace editor::document::imaging
