#pragma once
// EDID blobs laid out as monitors send them: a base block with its header, maker, product, version
// 1.4, basic parameters, chromaticity, standard timings, four descriptors, extension count and
// checksum, and the extension blocks after it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support::edid {

using Descriptor = std::array<uint8_t, 18>;

// Detailed timings: what the first descriptor slot always holds.
Descriptor timing_1080p(); // 1920x1080 at 60 Hz
Descriptor timing_2160p(); // 3840x2160 at 60 Hz
// A display descriptor with a text (0xFC product name, 0xFF serial, 0xFE unspecified text): up to
// 13 characters, a line feed when there is room (and `terminated`), blanks after it.
Descriptor text(uint8_t tag, const std::string &value, bool terminated = true);
Descriptor range_limits();
Descriptor dummy();

// A whole EDID: `maker` is the three-letter PNP id, `extensions` CEA blocks follow the base block.
std::vector<uint8_t> blob(const char maker[3], uint16_t product, const std::array<Descriptor, 4> &descriptors, int extensions = 0);

} // namespace testing_support::edid
