#pragma once
// GIF export: the colours reduced to one 256-entry palette, and pixels less than half opaque
// sharing the palette's one transparent index (the most transparency a GIF can keep).

#include "base/result.h"
#include "raster/rgba_image.h"
#include "raster/writer.h"

namespace raster {

base::Status gif(const RgbaImage &image, Writer &out);

} // namespace raster
