#include "raster/profile.h"

#include <lcms2.h>

#include <memory>

namespace raster {

base::Result<std::vector<uint8_t>> profile() {
  // There is no system sRGB profile file to rely on, so the colour engine builds its own.
  const std::unique_ptr<void, decltype(&cmsCloseProfile)> space(cmsCreate_sRGBProfile(), &cmsCloseProfile);
  if (!space) return base::message("sRGB is unavailable");
  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(space.get(), nullptr, &size) || size == 0)
    return base::message("sRGB color profile is unavailable");
  std::vector<uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(space.get(), bytes.data(), &size)) return base::message("sRGB color profile is unavailable");
  bytes.resize(size);
  return bytes;
}

} // namespace raster
