#pragma once
// The PNG encoder of captures, pasteboard copies and thumbnails: 8-bit RGBA, fast deflate,
// adaptive row filters and the sRGB profile in an iCCP chunk.

#include "base/result.h"
#include "raster/rgba_image.h"
#include "raster/writer.h"

namespace raster {

// Writes one PNG of `image` to `out`. A profile failure returns before anything is written; an
// encoder or writer failure returns its text and may leave partial output. Any thread.
base::Status png(const RgbaImage &image, Writer &out);

} // namespace raster
