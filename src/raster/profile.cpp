#include "raster/profile.h"

#include <lcms2.h>

#include <array>
#include <memory>

namespace raster {
namespace {

// The header's creation date and time (year, month, day, hour, minute, second as big-endian 16-bit
// numbers at offset 24). The colour engine stamps the current time there, which would make the
// profile, and with it every written file, differ from one second to the next; a fixed stamp keeps
// one profile for all images. The header carries no profile ID, so nothing else depends on it.
constexpr size_t kDateOffset = 24;
constexpr std::array<uint16_t, 6> kCreated = {2026, 1, 1, 0, 0, 0};

void stamp_creation_date(std::vector<uint8_t> &icc) {
  if (icc.size() < kDateOffset + 2 * kCreated.size()) return;
  for (size_t i = 0; i < kCreated.size(); ++i) {
    icc[kDateOffset + 2 * i] = uint8_t(kCreated[i] >> 8);
    icc[kDateOffset + 2 * i + 1] = uint8_t(kCreated[i]);
  }
}

} // namespace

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
  stamp_creation_date(bytes);
  return bytes;
}

} // namespace raster
