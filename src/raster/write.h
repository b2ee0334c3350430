#pragma once
// The editor's export: one image in a chosen format, with the sRGB profile where the format
// carries one.

#include "base/result.h"
#include "raster/rgba_image.h"
#include "raster/writer.h"

namespace raster {

enum class Format { Png, Jpeg, Gif, Tiff, Bmp };

// PNG exactly as `raster::png`; JPEG at quality 75 composited over white, with the profile; TIFF
// 8-bit RGBA with the profile; BMP and GIF with their transparency and no profile. Failures are
// the profile messages or the encoders' own texts; partial output may be left in `out`.
base::Status write(const RgbaImage &image, Writer &out, Format format);

// The JPEG background rule: channel `c` with alpha `a` over white, rounded to nearest.
constexpr uint8_t over_white(uint8_t c, uint8_t a) {
  return uint8_t((unsigned(c) * a + 255u * (255u - a) + 127u) / 255u);
}

} // namespace raster
