/*
 * Writes an image as an uncompressed BMP: one 122-byte header, then the pixel rows from the bottom
 * up. The size checks come before the first write, so a refused image leaves the writer untouched.
 * Rows go out one at a time through a single reused buffer, and the first failed write ends the
 * export.
 */
#include "raster/bmp.h"

#include <array>

namespace raster {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 108; // BITMAPV4HEADER
constexpr uint32_t kBitfields = 3;
constexpr uint32_t kWindowsColorSpace = 0x57696E20; // 'Win ': the system's default space, no profile
constexpr uint32_t kPixelsPerMetre = 2835;           // 72 dpi

void put16(std::vector<uint8_t> &out, uint32_t value) {
  out.push_back(uint8_t(value));
  out.push_back(uint8_t(value >> 8));
}

void put32(std::vector<uint8_t> &out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

} // namespace

base::Status bmp(const RgbaImage &image, Writer &out) {
  if (image.empty()) return base::message("image is empty");
  const uint64_t pixel_bytes = uint64_t(image.width) * image.height * 4;
  const uint64_t file_size = kFileHeaderSize + kInfoHeaderSize + pixel_bytes;
  // The header keeps the file size in 32 bits and takes width and height as signed numbers, hence
  // the two limits.
  if (file_size > 0xFFFFFFFFu || image.width > 0x7FFFFFFFu || image.height > 0x7FFFFFFFu)
    return base::message("image is too large for BMP");

  std::vector<uint8_t> header;
  header.reserve(kFileHeaderSize + kInfoHeaderSize);
  header.push_back('B');
  header.push_back('M');
  put32(header, uint32_t(file_size));
  put32(header, 0);
  put32(header, kFileHeaderSize + kInfoHeaderSize);
  put32(header, kInfoHeaderSize);
  put32(header, image.width);
  put32(header, image.height); // positive: rows from the bottom
  put16(header, 1);
  put16(header, 32);
  put32(header, kBitfields);
  put32(header, uint32_t(pixel_bytes));
  put32(header, kPixelsPerMetre);
  put32(header, kPixelsPerMetre);
  put32(header, 0);
  put32(header, 0);
  // The masks apply to a little-endian 32-bit pixel, so blue is its first byte in the file; the
  // row loop below must store the channels in that order.
  put32(header, 0x00FF0000); // red
  put32(header, 0x0000FF00); // green
  put32(header, 0x000000FF); // blue
  put32(header, 0xFF000000); // alpha
  put32(header, kWindowsColorSpace);
  // 74 bytes are filled so far; the 48 added here complete the size announced above.
  header.resize(kFileHeaderSize + kInfoHeaderSize, 0); // endpoints and gamma unused
  if (auto written = out.write(header); !written) return written;

  // Four bytes per pixel already meet BMP's rule that rows end on a 4-byte boundary, so no padding
  // is added.
  std::vector<uint8_t> row(image.stride());
  for (uint32_t y = image.height; y-- > 0;) {
    const uint8_t *in = image.row(y);
    for (size_t i = 0; i < row.size(); i += 4) {
      row[i] = in[i + 2];
      row[i + 1] = in[i + 1];
      row[i + 2] = in[i];
      row[i + 3] = in[i + 3];
    }
    if (auto written = out.write(row); !written) return written;
  }
  return {};
}

} // namespace raster
