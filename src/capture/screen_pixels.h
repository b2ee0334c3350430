#pragma once
// Server pixels to the program's straight-alpha RGBA, and the one resampling step a frame may need.

#include "base/result.h"
#include "raster/rgba_image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace capture::screen {

// One colour channel of a premultiplied pixel with alpha `a` (1...254) made straight.
inline uint8_t unpremultiplied(uint8_t c, uint8_t a) {
  const uint32_t v = (uint32_t(c) * 255 + a / 2) / a;
  return uint8_t(v > 255 ? 255 : v);
}

// A buffer of `bytes` for a frame's pixels (contents unspecified): one a frozen frame gave back
// through `recycle_pixels` when one of about that size is kept, else fresh memory, faulted in at
// once. Fresh memory costs more to fault in than the grab and the conversion together.
std::vector<uint8_t> frame_buffer(size_t bytes);

// Keeps a frame's pixels, once nothing shows them any more, for the next frame of about their
// size; given back to the system a few seconds later when none comes. Any thread.
void recycle_pixels(std::vector<uint8_t> pixels);

// 32-bit pixels in memory order blue, green, red, then padding (`premultiplied_alpha` false: the
// pixels are opaque) or premultiplied alpha, into straight RGBA in one pass, written into `into`
// when it has exactly the image's size (else into a `frame_buffer`). Fails with
// "Unsupported capture dimensions." for an empty or oversized image.
base::Result<raster::RgbaImage> rgba_from_bgrx(const uint8_t *pixels, uint32_t width, uint32_t height, size_t stride,
                                               bool premultiplied_alpha, std::vector<uint8_t> into = {});

// 32-bit little-endian words of two padding bits and ten bits each of red, green and blue (red
// highest), as deep-colour screens store them, into opaque RGBA, each colour rounded to eight
// bits. Fails as rgba_from_bgrx does.
base::Result<raster::RgbaImage> rgba_from_rgb10(const uint8_t *pixels, uint32_t width, uint32_t height, size_t stride,
                                                std::vector<uint8_t> into = {});

// `image` resampled smoothly to exactly `width` x `height` (proportions not kept). An enlargement
// by whole numbers on both axes copies every pixel into a block instead: frames of a scrolling
// capture on a display of one pixel per point are enlarged so, and a filter would blend the rows
// on either side of a band that stays put (a page's fixed footer) into a row the stitcher then
// carries into every seam.
raster::RgbaImage resized(const raster::RgbaImage &image, uint32_t width, uint32_t height);

} // namespace capture::screen
