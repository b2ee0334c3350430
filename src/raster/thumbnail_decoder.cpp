#include "raster/thumbnail_decoder.h"

#include "raster/thumbnail_png.h"
#include "raster/thumbnail_shrink.h"

#include <QIODevice>
#include <QImageReader>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>

namespace raster::thumbnail_decoder {
namespace {

constexpr const char *kTooLarge = "Image dimensions exceed the supported range";
constexpr const char *kUnsupported = "Unsupported image format";
constexpr const char *kUnreadable = "Unreadable image data";

// The formats the editor opens, told apart by their first bytes only: a name or a decoder's guess
// never brings another decoder in (an SVG named .png would render at whatever size it declares).
enum class Kind { Png, Jpeg, Gif, Tiff, Bmp, Other };

Kind kind_of(QIODevice &device) {
  const QByteArray head = device.peek(8);
  if (head.startsWith("\x89PNG\r\n\x1a\n")) return Kind::Png;
  if (head.startsWith("\xff\xd8\xff")) return Kind::Jpeg;
  if (head.startsWith("GIF87a") || head.startsWith("GIF89a")) return Kind::Gif;
  if (head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4))) return Kind::Tiff;
  if (head.startsWith("BM")) return Kind::Bmp;
  return Kind::Other;
}

// Sequential reads of a header, every one checked against the end of the data.
class Header {
public:
  explicit Header(QIODevice &device) : device_(device) {}
  bool at(qint64 offset) { return offset >= 0 && offset <= device_.size() && device_.seek(offset); }
  bool skip(qint64 count) { return count >= 0 && at(device_.pos() + count); }
  std::optional<uint8_t> byte() {
    char c;
    if (!device_.getChar(&c)) return std::nullopt;
    return uint8_t(c);
  }
  std::optional<uint32_t> number(int bytes, bool big_endian) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      const auto b = byte();
      if (!b) return std::nullopt;
      value = big_endian ? (value << 8) | *b : value | (uint32_t(*b) << (8 * i));
    }
    return value;
  }

private:
  QIODevice &device_;
};

// What decoding a JPEG takes beyond its output: libjpeg keeps every coefficient of the whole
// picture (two bytes each) when the scans come one after another (progressive, or components in
// separate scans), however small the output.
struct JpegLayout {
  QSize size;
  int components = 0;
  uint64_t coefficients = 0; // bytes held throughout the decode
};

std::optional<JpegLayout> jpeg_layout(QIODevice &device) {
  Header h(device);
  if (!h.at(2)) return std::nullopt;
  JpegLayout layout;
  bool progressive = false, framed = false;
  std::array<std::pair<int, int>, 4> sampling{};
  for (int segments = 0; segments < 100000; ++segments) {
    // A marker: 0xFF, any fill bytes, then its code. Stray bytes between segments are passed
    // over, as libjpeg does.
    std::optional<uint8_t> b = h.byte();
    while (b && *b != 0xFF) b = h.byte();
    while (b && *b == 0xFF) b = h.byte();
    if (!b) return std::nullopt;
    const uint8_t marker = *b;
    if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xD9) return std::nullopt; // the end, before any scan
    const auto length = h.number(2, true);
    if (!length || *length < 2) return std::nullopt;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Lossless and hierarchical frames are beyond the system's libjpeg.
      if (marker != 0xC0 && marker != 0xC1 && marker != 0xC2 && marker != 0xC9 && marker != 0xCA) return std::nullopt;
      progressive = marker == 0xC2 || marker == 0xCA;
      const auto precision = h.byte();
      const auto height = h.number(2, true), width = h.number(2, true);
      const auto count = h.byte();
      if (!precision || !height || !width || !count || *width == 0 || *height == 0 || *count == 0 || *count > 4)
        return std::nullopt;
      layout.size = QSize(int(*width), int(*height));
      layout.components = *count;
      for (int c = 0; c < *count; ++c) {
        const auto id = h.byte(), factors = h.byte(), table = h.byte();
        if (!id || !factors || !table) return std::nullopt;
        const int horizontal = *factors >> 4, vertical = *factors & 15;
        if (horizontal < 1 || horizontal > 4 || vertical < 1 || vertical > 4) return std::nullopt;
        sampling[size_t(c)] = {horizontal, vertical};
      }
      if (!h.skip(qint64(*length) - 8 - 3 * *count)) return std::nullopt;
      framed = true;
      continue;
    }
    if (marker == 0xDA) {
      if (!framed) return std::nullopt;
      const auto in_scan = h.byte();
      if (!in_scan) return std::nullopt;
      if (progressive || *in_scan < layout.components) {
        int most_h = 1, most_v = 1;
        for (int c = 0; c < layout.components; ++c) {
          most_h = std::max(most_h, sampling[size_t(c)].first);
          most_v = std::max(most_v, sampling[size_t(c)].second);
        }
        for (int c = 0; c < layout.components; ++c) {
          const auto [fh, fv] = sampling[size_t(c)];
          const auto blocks = [](uint64_t pixels, int factor, int most) {
            const uint64_t n = (pixels * uint64_t(factor) + 8 * uint64_t(most) - 1) / (8 * uint64_t(most));
            return (n + uint64_t(factor) - 1) / uint64_t(factor) * uint64_t(factor); // whole rows of units
          };
          layout.coefficients += blocks(uint64_t(layout.size.width()), fh, most_h) *
                                 blocks(uint64_t(layout.size.height()), fv, most_v) * 64 * 2;
        }
      }
      return layout;
    }
    if (!h.skip(qint64(*length) - 2)) return std::nullopt;
  }
  return std::nullopt;
}

// A GIF's logical screen and its first frame, which the toolkit's decoder both allocates whole.
std::optional<uint64_t> gif_pixels(QIODevice &device) {
  Header h(device);
  if (!h.at(6)) return std::nullopt;
  const auto screen_w = h.number(2, false), screen_h = h.number(2, false);
  const auto flags = h.byte();
  if (!screen_w || !screen_h || !flags || !h.skip(2)) return std::nullopt;
  if (*flags & 0x80 && !h.skip(3 << ((*flags & 7) + 1))) return std::nullopt;
  for (int blocks = 0; blocks < 100000; ++blocks) {
    const auto introducer = h.byte();
    if (!introducer) return std::nullopt;
    if (*introducer == 0x21) {
      if (!h.byte()) return std::nullopt;
      for (auto length = h.byte(); length && *length; length = h.byte())
        if (!h.skip(*length)) return std::nullopt;
      continue;
    }
    if (*introducer != 0x2C) return std::nullopt;
    const auto left = h.number(2, false), top = h.number(2, false);
    const auto w = h.number(2, false), ht = h.number(2, false);
    if (!left || !top || !w || !ht) return std::nullopt;
    const uint64_t screen = uint64_t(std::max(*screen_w, *left + *w)) * std::max(*screen_h, *top + *ht);
    return screen + uint64_t(*w) * *ht;
  }
  return std::nullopt;
}

// The bytes libtiff decodes at once for the first picture of a TIFF: one strip or one tile.
std::optional<uint64_t> tiff_block_bytes(QIODevice &device) {
  Header h(device);
  if (!h.at(0)) return std::nullopt;
  const auto order = h.byte();
  if (!order) return std::nullopt;
  const bool big = *order == 'M';
  if (!h.at(4)) return std::nullopt;
  const auto directory = h.number(4, big);
  if (!directory || !h.at(*directory)) return std::nullopt;
  const auto entries = h.number(2, big);
  if (!entries) return std::nullopt;
  uint64_t width = 0, height = 0, samples = 1, bits = 1, rows = UINT32_MAX, tile_w = 0, tile_h = 0;
  for (uint32_t i = 0; i < *entries && i < 4096; ++i) {
    if (!h.at(qint64(*directory) + 2 + 12 * qint64(i))) return std::nullopt;
    const auto tag = h.number(2, big), type = h.number(2, big), count = h.number(4, big);
    if (!tag || !type || !count) return std::nullopt;
    // SHORT and LONG values; a short sits in the first two bytes of the value field.
    const auto value = [&]() -> std::optional<uint64_t> {
      if (*type == 3) return h.number(2, big);
      if (*type == 4) return h.number(4, big);
      return std::nullopt;
    };
    switch (*tag) {
    case 256: width = value().value_or(0); break;
    case 257: height = value().value_or(0); break;
    case 277: samples = value().value_or(1); break;
    case 278: rows = value().value_or(UINT32_MAX); break;
    case 322: tile_w = value().value_or(0); break;
    case 323: tile_h = value().value_or(0); break;
    case 258: {
      // One depth per sample: inline up to two, else at an offset; the largest counts.
      if (*type != 3) break;
      if (*count > 2) {
        const auto offset = h.number(4, big);
        if (!offset || !h.at(*offset)) return std::nullopt;
      }
      for (uint32_t s = 0; s < std::min<uint32_t>(*count, 16); ++s) bits = std::max<uint64_t>(bits, h.number(2, big).value_or(0));
      break;
    }
    default: break;
    }
  }
  const uint64_t per_pixel_bits = std::min<uint64_t>(samples, 64) * std::min<uint64_t>(bits, 64);
  if (tile_w && tile_h) return std::min<uint64_t>(tile_w, 1 << 20) * std::min<uint64_t>(tile_h, 1 << 20) * per_pixel_bits / 8;
  return std::min(rows, height) * ((width * per_pixel_bits + 7) / 8);
}

int bytes_per_pixel(QImage::Format format) {
  return std::max(1, QImage::toPixelFormat(format).bitsPerPixel() / 8);
}

// A picture the toolkit decoded whole, shrunk a band of rows at a time: each band turned into
// 8-bit RGBA on its own, so no converted copy of the whole picture is ever made.
QImage shrink_whole(const QImage &image, QSize box) {
  Shrink shrink(image.size(), fitted_size(image.size(), box));
  const int width = image.width();
  const int band = std::clamp(int((256 << 10) / (int64_t(width) * 4)), 1, std::max(1, image.height()));
  for (int y = 0; y < image.height(); y += band) {
    const int rows = std::min(band, image.height() - y);
    QImage part(image.constScanLine(y), width, rows, image.bytesPerLine(), image.format());
    if (image.colorCount() > 0) part.setColorTable(image.colorTable());
    const QImage rgba = part.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull()) throw std::bad_alloc();
    for (int r = 0; r < rows; ++r) shrink.add(y + r, rgba.constScanLine(r), 0, 1, width);
  }
  return shrink.result();
}

// The picture as the file's orientation asks, applied to the small result only.
QImage oriented(QImage image, QImageIOHandler::Transformations turn) {
  if (turn & (QImageIOHandler::TransformationMirror | QImageIOHandler::TransformationFlip))
    image = image.mirrored(turn & QImageIOHandler::TransformationMirror, turn & QImageIOHandler::TransformationFlip);
  if (turn & QImageIOHandler::TransformationRotate90) image = image.transformed(QTransform().rotate(90));
  return image;
}

base::Result<QImage> decode_jpeg(QIODevice &device, QSize box, size_t budget) {
  const auto layout = jpeg_layout(device);
  if (!layout || !device.seek(0)) return base::message(kUnreadable);
  QImageReader reader(&device, "jpeg");
  reader.setAutoDetectImageFormat(false);
  reader.setAutoTransform(false);
  const QImageIOHandler::Transformations turn = reader.transformation();
  const bool turned = turn & QImageIOHandler::TransformationRotate90;
  // The thumbnail's size in the file's own orientation.
  const QSize source = layout->size;
  QSize target = fitted_size(turned ? source.transposed() : source, box);
  if (turned) target.transpose();
  // libjpeg decodes at M/8 of the size; the smallest M whose output still covers the target.
  int m = 8;
  for (int candidate = 1; candidate < 8; ++candidate) {
    if (uint64_t(source.width()) * candidate / 8 >= uint64_t(target.width()) &&
        uint64_t(source.height()) * candidate / 8 >= uint64_t(target.height())) {
      m = candidate;
      break;
    }
  }
  // The toolkit turns the size asked for back into M as below, has libjpeg decode into a picture
  // of that scale, and then scales it to the size asked for.
  const QSize asked(int(uint64_t(source.width()) * m / 8), int(uint64_t(source.height()) * m / 8));
  int decoded_m = 8;
  if (m < 8) {
    const double f = std::min(double(source.width()) / asked.width(), double(source.height()) / asked.height());
    decoded_m = std::clamp(int(std::ceil(8 / f)), 1, 8);
  }
  const uint64_t out_w = (uint64_t(source.width()) * decoded_m + 7) / 8, out_h = (uint64_t(source.height()) * decoded_m + 7) / 8;
  const uint64_t pixel = layout->components == 1 ? 1 : 4;
  const uint64_t need = layout->coefficients + 2 * out_w * out_h * pixel + out_w * uint64_t(layout->components) * 64 +
                        Shrink::footprint(QSize(int(std::min<uint64_t>(out_w, INT32_MAX)), 1), target);
  if (need > budget) return base::message(kTooLarge);
  if (m < 8) reader.setScaledSize(asked);
  const QImage decoded = reader.read();
  if (decoded.isNull()) return base::message(reader.errorString().toStdString());
  QImage small = shrink_whole(decoded, target);
  if (small.isNull()) return base::message(kOutOfMemory);
  return oriented(std::move(small), turn);
}

base::Result<QImage> decode_whole(QIODevice &device, Kind kind, QSize box, size_t budget) {
  uint64_t need = 0;
  const char *format = kind == Kind::Gif ? "gif" : kind == Kind::Tiff ? "tiff" : "bmp";
  if (kind == Kind::Gif) {
    const auto pixels = gif_pixels(device);
    if (!pixels) return base::message(kUnreadable);
    need = *pixels * 4;
  }
  std::optional<uint64_t> block;
  if (kind == Kind::Tiff) {
    block = tiff_block_bytes(device);
    if (!block) return base::message(kUnreadable);
  }
  if (!device.seek(0)) return base::message(kUnreadable);
  QImageReader reader(&device, format);
  reader.setAutoDetectImageFormat(false);
  reader.setAutoTransform(false);
  if (kind != Kind::Gif) {
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return base::message(kUnreadable);
    const QImage::Format decoded = reader.imageFormat();
    const uint64_t pixels = uint64_t(size.width()) * uint64_t(size.height());
    need = pixels * uint64_t(bytes_per_pixel(decoded == QImage::Format_Invalid ? QImage::Format_RGBA64 : decoded));
    // libtiff's decoded strip or tile beside the picture, and its raw data.
    if (block) need += 2 * *block;
  }
  if (need > budget) return base::message(kTooLarge);
  const QImage decoded = reader.read();
  if (decoded.isNull()) return base::message(reader.errorString().toStdString());
  QImage small = shrink_whole(decoded, box);
  if (small.isNull()) return base::message(kOutOfMemory);
  return small;
}

} // namespace

size_t budget(QSize box) {
  return size_t(std::max(box.width(), 0)) * size_t(std::max(box.height(), 0)) * 4 * size_t(kReach) * size_t(kReach);
}

base::Result<QImage> decode(QIODevice &device, QSize box) {
  if (box.isEmpty()) return base::message(kTooLarge);
  try {
    switch (const Kind kind = kind_of(device)) {
    case Kind::Png: return decode_png(device, box, budget(box));
    case Kind::Jpeg: return decode_jpeg(device, box, budget(box));
    case Kind::Gif:
    case Kind::Tiff:
    case Kind::Bmp: return decode_whole(device, kind, box, budget(box));
    case Kind::Other: return base::message(kUnsupported);
    }
  } catch (const std::bad_alloc &) {
    return base::message(kOutOfMemory);
  }
  return base::message(kUnsupported);
}

} // namespace raster::thumbnail_decoder
