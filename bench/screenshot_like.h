#pragma once
// The picture the editor benchmarks annotate: flat panels with some texture, like a screenshot.

#include "raster/rgba_image.h"

#include <cstdint>

namespace bench {

inline raster::RgbaImage screenshot_like(uint32_t width, uint32_t height) {
  raster::RgbaImage base(width, height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t *p = base.at(x, y);
      const bool panel = (x / 240 + y / 180) % 2 == 0;
      p[0] = panel ? 236 : uint8_t(40 + (x * 7 + y * 3) % 32);
      p[1] = panel ? 238 : uint8_t(44 + (x * 5) % 24);
      p[2] = panel ? 242 : uint8_t(52 + (y * 11) % 40);
      p[3] = 255;
    }
  return base;
}

} // namespace bench
