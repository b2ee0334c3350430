/*
 * Encodes one RGBA image in the chosen format and hands the bytes to a writer. A size check comes
 * before a switch picks the encoder. PNG, BMP and GIF go straight to their own encoders; JPEG and
 * TIFF first become a QImage tagged with the sRGB profile, which Qt encodes in memory, so nothing
 * of them reaches the writer unless Qt succeeded.
 */
#include "raster/write.h"

#include "raster/bmp.h"
#include "raster/gif.h"
#include "raster/png.h"
#include "raster/profile.h"

#include <QByteArray>
#include <QColorSpace>
#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <climits>
#include <new>
#include <string>

namespace raster {
namespace {

// Qt's encoders want a seekable device (TIFF) and do not all report device failures (they write
// through a data stream), so they encode into memory and the writer gets the finished bytes.
base::Status write_with_qt(const QImage &image, Writer &out, const char *format, int quality = -1) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  // A negative quality leaves Qt's default in place, which is what TIFF uses.
  if (quality >= 0) writer.setQuality(quality);
  if (!writer.write(image)) return base::message(writer.errorString().toStdString());
  const QByteArray &bytes = buffer.data();
  return out.write({reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())});
}

base::Result<QColorSpace> srgb_space() {
  auto icc = profile();
  if (!icc) return icc.failure();
  QColorSpace space = QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char *>(icc->data()), qsizetype(icc->size())));
  if (!space.isValid()) return base::message("sRGB color profile is unavailable");
  return space;
}

// Why Qt could not make a working copy of a non-empty image.
base::Status no_copy(const RgbaImage &image, const char *format) {
  // QImage counts its sides in int, so a larger side gets its own message; any other null image is
  // put down to memory.
  if (image.width > INT_MAX || image.height > INT_MAX) return base::message(std::string("image is too large for ") + format);
  return base::message("Out of memory");
}

// The JPEG format stores sizes in 16 bits and its library accepts at most this many pixels a side.
constexpr uint32_t kMaxJpegSide = 65500;

base::Status jpeg(const RgbaImage &image, Writer &out) {
  if (image.width > kMaxJpegSide || image.height > kMaxJpegSide)
    return base::message("A JPEG image can be at most 65,500 pixels wide and 65,500 pixels high; this one is " +
                         std::to_string(image.width) + " × " + std::to_string(image.height) + " pixels");
  QImage flat(int(image.width), int(image.height), QImage::Format_RGB888);
  // An empty image gives a null QImage too. That is no allocation failure, so it goes on to Qt's
  // encoder.
  if (flat.isNull() && !image.empty()) return no_copy(image, "JPEG");
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t *in = image.row(y);
    // Qt pads each row to a multiple of four bytes, so the row's start has to be asked for: 3
    // pixels take 9 bytes, but the next row begins at 12.
    uint8_t *to = flat.scanLine(int(y));
    for (uint32_t x = 0; x < image.width; ++x, in += 4, to += 3) {
      // JPEG has no alpha. Channel 100 with alpha 128 becomes (12800 + 32385 + 127) / 255 = 177.
      to[0] = over_white(in[0], in[3]);
      to[1] = over_white(in[1], in[3]);
      to[2] = over_white(in[2], in[3]);
    }
  }
  auto space = srgb_space();
  if (!space) return space.failure();
  flat.setColorSpace(*space);
  return write_with_qt(flat, out, "jpeg", 75);
}

base::Status tiff(const RgbaImage &image, Writer &out) {
  auto space = srgb_space();
  if (!space) return space.failure();
  QImage tagged = image.view().copy();
  if (tagged.isNull() && !image.empty()) return no_copy(image, "TIFF");
  tagged.setColorSpace(*space);
  return write_with_qt(tagged, out, "tiff");
}

base::Status write_as(const RgbaImage &image, Writer &out, Format format) {
  // The encoders go by width and height, so a shorter pixel buffer would be read past its end. The
  // product is formed in size_t because two 32-bit sides can overflow 32 bits; 2 × 3 pixels need
  // 24 bytes.
  if (image.pixels.size() != size_t(image.width) * image.height * 4)
    return base::message("image data does not match its size");
  switch (format) {
  case Format::Png:
    return png(image, out);
  case Format::Jpeg:
    return jpeg(image, out);
  case Format::Tiff:
    return tiff(image, out);
  case Format::Bmp:
    return bmp(image, out);
  case Format::Gif:
    return gif(image, out);
  }
  // Reached when `format` holds a value outside the enumerators.
  return base::message("unsupported image format");
}

} // namespace

base::Status write(const RgbaImage &image, Writer &out, Format format) {
  try {
    return write_as(image, out, format);
  } catch (const std::bad_alloc &) {
    // Catches a failed allocation from every encoder above, so callers see a message and not an
    // exception.
    return base::message("Out of memory");
  }
}

} // namespace raster
