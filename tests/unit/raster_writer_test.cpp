/*
 * Encodes made-up images with the raster writers and reads the bytes back with independent
 * decoders, to compare samples, transparency and the embedded colour profile. The encoded bytes
 * are collected in a MemoryWriter and go on to read_png(), which uses libpng directly, or to
 * decode(), which uses Qt. The failure tests replace the writer with one that runs out of room, or
 * limit the memory of a child process, and expect an error message back.
 */
#include "raster/png.h"
#include "raster/profile.h"
#include "raster/write.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>

#include <png.h>

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <ctime>
#include <thread>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using raster::RgbaImage;

// Every alpha level, colours that differ per pixel, and a fully transparent black corner.
RgbaImage sample_image() {
  RgbaImage image(37, 23);
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x) {
      uint8_t *p = image.at(x, y);
      p[0] = uint8_t(x * 7 + y);
      p[1] = uint8_t(y * 11);
      p[2] = uint8_t(255 - x * 3);
      p[3] = uint8_t((x * 23 + y * 5) % 256);
    }
  // The formulas give this pixel alpha 0 but blue 255, so it has to be cleared to become
  // transparent black.
  std::memset(image.at(0, 0), 0, 4);
  return image;
}

RgbaImage filled(uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba) {
  RgbaImage image(w, h);
  for (size_t i = 0; i < image.pixels.size(); i += 4) std::copy(rgba.begin(), rgba.end(), &image.pixels[i]);
  return image;
}

std::vector<uint8_t> encoded(const RgbaImage &image, raster::Format format) {
  raster::MemoryWriter out;
  const auto written = raster::write(image, out, format);
  // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. After
  // a failure the caller gets whatever was written so far.
  EXPECT_TRUE(written) << written.error();
  return out.take();
}

QByteArray as_bytes(const std::vector<uint8_t> &data) {
  return QByteArray(reinterpret_cast<const char *>(data.data()), qsizetype(data.size()));
}

QImage decode(const std::vector<uint8_t> &data, const char *format) {
  QByteArray bytes = as_bytes(data);
  // QBuffer refers to the byte array without copying it, so the array has to outlive both the
  // buffer and the reader.
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer, format);
  QImage image = reader.read();
  EXPECT_FALSE(image.isNull()) << format << ": " << reader.errorString().toStdString();
  return image;
}

// libpng's own reading of a PNG: the RGBA samples and the inflated iCCP profile.
struct PngContents {
  RgbaImage image;
  int color_type = -1, bit_depth = -1;
  std::vector<uint8_t> profile;
};

struct ReadSource {
  const std::vector<uint8_t> *data;
  size_t offset = 0;
};

void read_bytes(png_structp png_ptr, png_bytep out, png_size_t length) {
  auto *source = static_cast<ReadSource *>(png_get_io_ptr(png_ptr));
  // png_error() does not return: it jumps to the setjmp point in read_png(), so the copy below
  // never runs past the end of the data.
  if (source->offset + length > source->data->size()) png_error(png_ptr, "truncated");
  std::memcpy(out, source->data->data() + source->offset, length);
  source->offset += length;
}

// Only for 8-bit RGBA files: no conversions are requested, and the rows point straight into an
// image with four bytes per pixel. On false, contents may be partly filled.
bool read_png(const std::vector<uint8_t> &data, PngContents &contents) {
  png_structp png_ptr = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png_ptr);
  ReadSource source{&data};
  std::vector<png_bytep> rows;
  // libpng reports errors by jumping back here with a nonzero value. source and rows are declared
  // above this point, so that the jump does not leave their scope and skip their destructors.
  if (setjmp(png_jmpbuf(png_ptr))) {
    png_destroy_read_struct(&png_ptr, &info, nullptr);
    return false;
  }
  png_set_read_fn(png_ptr, &source, read_bytes);
  png_read_info(png_ptr, info);
  contents.color_type = png_get_color_type(png_ptr, info);
  contents.bit_depth = png_get_bit_depth(png_ptr, info);
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profile_length = 0;
  // The profile bytes belong to the info structure, so they are copied before it is destroyed.
  if (png_get_iCCP(png_ptr, info, &name, &compression, &profile, &profile_length))
    contents.profile.assign(profile, profile + profile_length);
  contents.image = RgbaImage(png_get_image_width(png_ptr, info), png_get_image_height(png_ptr, info));
  for (uint32_t y = 0; y < contents.image.height; ++y) rows.push_back(contents.image.row(y));
  png_read_image(png_ptr, rows.data());
  png_read_end(png_ptr, nullptr);
  png_destroy_read_struct(&png_ptr, &info, nullptr);
  return true;
}

// A writer that takes `budget` bytes and then fails the way a full disk would.
class FailingWriter final : public raster::Writer {
public:
  explicit FailingWriter(size_t budget) : budget_(budget) {}
  base::Status write(std::span<const uint8_t> bytes) override {
    // A piece larger than what is left is refused whole and the budget stays as it was. The check
    // also keeps the unsigned subtraction below from wrapping.
    if (bytes.size() > budget_) return base::message("No space left on device (os error 28)");
    budget_ -= bytes.size();
    return {};
  }

private:
  size_t budget_;
};

} // namespace

TEST(ImageWriter, ProfileIsAnSrgbIccProfile) {
  const auto icc = raster::profile();
  ASSERT_TRUE(icc) << icc.error();
  // An ICC header is 128 bytes long, so the two reads below stay inside the data.
  ASSERT_GT(icc->size(), 128u);
  EXPECT_EQ(std::string(icc->begin() + 36, icc->begin() + 40), "acsp"); // ICC signature
  EXPECT_EQ(std::string(icc->begin() + 16, icc->begin() + 20), "RGB ");
  const QColorSpace space = QColorSpace::fromIccProfile(as_bytes(*icc));
  ASSERT_TRUE(space.isValid());
  EXPECT_EQ(space, QColorSpace(QColorSpace::SRgb));

  // Every image carries the same profile, whenever it is written.
  const auto started = std::time(nullptr);
  while (std::time(nullptr) == started) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The wait runs into the next second, so a creation time placed in the header would show up here
  // as a difference.
  EXPECT_EQ(raster::profile().value(), *icc);
}

TEST(ImageWriter, PngKeepsEverySampleAndCarriesTheProfile) {
  const RgbaImage image = sample_image();
  raster::MemoryWriter out;
  ASSERT_TRUE(raster::png(image, out));

  PngContents contents;
  ASSERT_TRUE(read_png(out.bytes(), contents));
  EXPECT_EQ(contents.color_type, PNG_COLOR_TYPE_RGB_ALPHA);
  EXPECT_EQ(contents.bit_depth, 8);
  // Exact equality also covers colours at low alpha. A detour through premultiplied samples would
  // round those away.
  EXPECT_EQ(contents.image, image);
  EXPECT_EQ(contents.profile, *raster::profile());

  // The generic path writes the same file, and another decoder agrees on the samples.
  EXPECT_EQ(encoded(image, raster::Format::Png), out.bytes());
  EXPECT_EQ(raster::RgbaImage::from_qimage(decode(out.bytes(), "png")), image);
}

TEST(ImageWriter, LargePngEncodedInBandsDecodesExactly) {
  // Tall enough to be split into bands; content that exercises every row filter, a run of
  // identical rows, and a height that does not divide evenly; bands larger than one deflate piece.
  for (const auto &[w, h] : {std::pair<uint32_t, uint32_t>{640, 517}, {3, 1000}, {1, 64}, {2048, 300}}) {
    RgbaImage image(w, h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t *p = image.at(x, y);
        // For height 517 these are rows 173 to 257. Only the colours are constant there; alpha
        // still cycles through seven levels, from 255 down to 75.
        const bool flat = y > h / 3 && y < h / 2;
        p[0] = flat ? 40 : uint8_t(x * 3 + y);
        p[1] = flat ? 40 : uint8_t((x * y) >> 3);
        p[2] = flat ? 40 : uint8_t(x ^ y);
        p[3] = uint8_t(255 - (y % 7) * 30);
      }
    raster::MemoryWriter out;
    ASSERT_TRUE(raster::png(image, out));
    PngContents contents;
    ASSERT_TRUE(read_png(out.bytes(), contents)) << w << "x" << h;
    EXPECT_EQ(contents.image, image) << w << "x" << h;
    EXPECT_EQ(contents.profile, *raster::profile());
  }
}

TEST(ImageWriter, JpegIsCompositedOverWhiteWithTheProfile) {
  // The exact rule, at the cases that matter.
  EXPECT_EQ(raster::over_white(255, 128), 255);
  // Black at alpha 128 lets 255 - 128 = 127 of the white through. White stays white at any alpha,
  // and at alpha 0 nothing but white is left.
  EXPECT_EQ(raster::over_white(0, 128), 127);
  EXPECT_EQ(raster::over_white(0, 0), 255);
  EXPECT_EQ(raster::over_white(17, 255), 17);

  const struct {
    std::array<uint8_t, 4> in;
    std::array<int, 3> out;
  } cases[] = {
      {{255, 0, 0, 128}, {255, 127, 127}},
      {{0, 0, 0, 0}, {255, 255, 255}},
      {{20, 90, 200, 255}, {20, 90, 200}},
  };
  for (const auto &c : cases) {
    const auto bytes = encoded(filled(16, 16, c.in), raster::Format::Jpeg);
    const QImage decoded = decode(bytes, "jpeg");
    ASSERT_EQ(decoded.size(), QSize(16, 16));
    // JPEG is lossy, so the check takes a pixel in the middle of a flat area and allows a
    // difference of 4 per channel.
    const QColor pixel = decoded.pixelColor(8, 8);
    EXPECT_NEAR(pixel.red(), c.out[0], 4) << int(c.in[0]) << "," << int(c.in[3]);
    EXPECT_NEAR(pixel.green(), c.out[1], 4);
    EXPECT_NEAR(pixel.blue(), c.out[2], 4);
    EXPECT_EQ(decoded.colorSpace().iccProfile(), as_bytes(*raster::profile()));
  }
}

TEST(ImageWriter, TiffKeepsRgbaAndCarriesTheProfile) {
  const RgbaImage image = sample_image();
  const auto bytes = encoded(image, raster::Format::Tiff);
  const QImage decoded = decode(bytes, "tiff");
  EXPECT_EQ(decoded.colorSpace().iccProfile(), as_bytes(*raster::profile()));
  // Qt's reader hands TIFF alpha back premultiplied, so compare in that form.
  EXPECT_EQ(RgbaImage::from_qimage(decoded.convertToFormat(QImage::Format_RGBA8888_Premultiplied)),
            RgbaImage::from_qimage(image.view().convertToFormat(QImage::Format_RGBA8888_Premultiplied)));
}

TEST(ImageWriter, GifAndBmpKeepWhatTransparencyTheFormatAllows) {
  // Opaque colours, a transparent area and a half-covered area.
  RgbaImage image(40, 20);
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x) {
      uint8_t *p = image.at(x, y);
      const std::array<uint8_t, 4> rgba = x < 10 ? std::array<uint8_t, 4>{200, 30, 30, 255}
                                          : x < 20 ? std::array<uint8_t, 4>{30, 30, 200, 255}
                                          : x < 30 ? std::array<uint8_t, 4>{0, 0, 0, 0}
                                                   : std::array<uint8_t, 4>{30, 200, 30, 40};
      std::copy(rgba.begin(), rgba.end(), p);
    }

  const QImage gif = decode(encoded(image, raster::Format::Gif), "gif");
  EXPECT_TRUE(gif.colorSpace().iccProfile().isEmpty());
  // Exact colours can be expected because the image has far fewer than the 256 that a GIF palette
  // holds. The columns 5, 15, 25 and 35 are the middles of the four strips.
  EXPECT_EQ(gif.pixelColor(5, 5), QColor(200, 30, 30, 255));
  EXPECT_EQ(gif.pixelColor(15, 5), QColor(30, 30, 200, 255));
  EXPECT_EQ(gif.pixelColor(25, 5).alpha(), 0);
  EXPECT_EQ(gif.pixelColor(35, 5).alpha(), 0); // one bit of alpha: mostly transparent is transparent

  const auto bmp_bytes = encoded(image, raster::Format::Bmp);
  const QImage bmp = decode(bmp_bytes, "bmp");
  EXPECT_TRUE(bmp.colorSpace().iccProfile().isEmpty());
  EXPECT_EQ(bmp.pixelColor(5, 5), QColor(200, 30, 30, 255));
  EXPECT_EQ(bmp.pixelColor(25, 5).alpha(), 0);
  // Unlike the GIF, the BMP keeps the partial alpha of 40 and the colour under it.
  EXPECT_EQ(bmp.pixelColor(35, 5), QColor(30, 200, 30, 40));
}

TEST(ImageWriter, JpegBeyondTheFormatsSizeLimitSaysSo) {
  // The limit holds for each side separately, so one pixel too many is tried once as width and
  // once as height.
  for (const auto &[width, height] : {std::pair{65501u, 1u}, std::pair{1u, 65501u}}) {
    raster::MemoryWriter out;
    const auto written = raster::write(RgbaImage(width, height), out, raster::Format::Jpeg);
    ASSERT_FALSE(written) << width << " x " << height;
    EXPECT_NE(written.error().find("65,500 pixels"), std::string::npos) << written.error();
  }
  raster::MemoryWriter out;
  EXPECT_TRUE(raster::write(RgbaImage(65500, 1), out, raster::Format::Jpeg)) << "the largest side the format takes";
}

TEST(ImageWriter, FailuresAreTheEncodersOwnTexts) {
  const RgbaImage image = sample_image();
  for (const raster::Format format :
       {raster::Format::Png, raster::Format::Jpeg, raster::Format::Tiff, raster::Format::Bmp, raster::Format::Gif}) {
    // The output fails partway, after at most 100 bytes. The writer's own message must come back
    // unchanged, whichever library was encoding at the time.
    FailingWriter out(100);
    const auto written = raster::write(image, out, format);
    ASSERT_FALSE(written) << int(format);
    EXPECT_EQ(written.error(), "No space left on device (os error 28)") << int(format);
  }
  raster::MemoryWriter out;
  // An image without pixels has no valid PNG header. The error has to come back as a value, like
  // the others.
  const auto empty = raster::png(RgbaImage{}, out);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "Invalid IHDR data");
}

TEST(ImageWriter, OutOfMemoryIsAMessageNotAnEnd) {
  // A large image that is already in memory, and then no room for the encoder's work: the encode
  // must say so instead of ending the program. Each encode runs in a newly started copy of this
  // program: a forked child would inherit the free blocks that earlier tests left in the
  // allocator, and the encoder could work in those without ever meeting the limit.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    raster::Format format;
    const char *name;
  } formats[] = {{raster::Format::Png, "PNG"}, {raster::Format::Jpeg, "JPEG"}, {raster::Format::Tiff, "TIFF"},
                 {raster::Format::Bmp, "BMP"}, {raster::Format::Gif, "GIF"}};
  for (const auto &f : formats) {
    SCOPED_TRACE(f.name);
    // The order inside the child matters: the image and the buffer of the report are allocated
    // before the limit, so it is the encoder that meets it. _Exit() skips destructors and exit
    // handlers, and the parent judges by the exit code and the text on stderr.
    EXPECT_EXIT(
        {
          RgbaImage image(1024, 1024);
          for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t((i * 2654435761u) >> 13);
          std::string report;
          report.reserve(256); // no allocation needed to say what happened
          testing_support::limit_address_space(256u << 10);
          try {
            raster::MemoryWriter out;
            const auto written = raster::write(image, out, f.format);
            report = written ? "written" : "failed: " + written.error();
          } catch (...) {
            // An exception that escapes the encoder ends up here, and "threw" does not match the
            // expected text. Only an error returned by write() passes.
            report = "threw";
          }
          std::fprintf(stderr, "[%s]\n", report.c_str());
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "\\[failed: Out of memory\\]");
  }
}
