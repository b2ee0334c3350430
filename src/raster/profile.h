#pragma once
// The sRGB colour profile that every written PNG, JPEG and TIFF carries.

#include "base/result.h"

#include <cstdint>
#include <vector>

namespace raster {

// The ICC bytes of the sRGB profile, made afresh for each call. Any thread.
base::Result<std::vector<uint8_t>> profile();

} // namespace raster
