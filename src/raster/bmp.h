#pragma once
// BMP export: 32 bits per pixel with an alpha mask (a version 4 header), so transparency survives
// in the readers that honour it; no colour profile.

#include "base/result.h"
#include "raster/rgba_image.h"
#include "raster/writer.h"

namespace raster {

base::Status bmp(const RgbaImage &image, Writer &out);

} // namespace raster
