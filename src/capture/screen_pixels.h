#pragma once
// Server pixels to the program's straight-alpha RGBA, and the one resampling step a frame may need.

#include "base/result.h"
#include "raster/rgba_image.h"

#include <cstddef>
#include <cstdint>
#include <memory>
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

// How the server stores a frame's pixels (see rgba_from_bgrx and rgba_from_rgb10).
enum class ServerLayout : uint8_t { Opaque, PremultipliedAlpha, TenBit };

// An RGBA image of `width` x `height` over `into` when it has exactly that size, else over a
// `frame_buffer`; the pixels are left as they are. Fails with "Unsupported capture dimensions."
// for an empty or oversized image.
base::Result<raster::RgbaImage> frame_image_of(uint32_t width, uint32_t height, std::vector<uint8_t> into = {});

// Server pixels converted into straight RGBA band by band, as the server's answers come. Helper
// threads (two where the machine has the cores) convert the bands that have come while the
// calling thread waits for the next: the server's copy and the conversion then run side by side,
// where on one thread the system runs the server on the caller's core and the two take turns.
// Once the last band has come, the calling thread converts what is left with them. Helpers that
// the system does not run in time only leave more to the caller. One conversion at a time per
// object; the calling thread's own.
class BandConversion {
public:
  // `bands`: how many will be added.
  explicit BandConversion(size_t bands);
  // Without `finish`, converts nothing more and waits for the bands helpers are still converting.
  ~BandConversion();
  BandConversion(const BandConversion &) = delete;
  BandConversion &operator=(const BandConversion &) = delete;

  // `rows` rows of `width` pixels in `layout`, `stride` bytes apart, into `rows` rows of straight
  // RGBA back to back at `into`. Both stay valid until `finish` returns; `keep` holds what the
  // pixels belong to until they are converted.
  void add(const uint8_t *pixels, size_t stride, uint32_t width, uint32_t rows, ServerLayout layout, uint8_t *into,
           std::shared_ptr<const void> keep);

  // Wakes the helpers now, for more than one band: on a busy machine they may wait for a core
  // longer than the server takes for a band, so they are best woken before the server is asked.
  // Else they are woken with the first band added.
  void wake_helpers();

  // Converts what is left and waits for the helpers' bands: every band added is converted then.
  void finish();

private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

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
