// The editor's pixel bridges to Qt: display images, label text, loading with every plugin.

#include "editor/native.h"
#include "support/test_support.h"

#include <QClipboard>
#include <QColorSpace>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <fstream>

using editor::document::Style;
namespace native = editor::native;

namespace {

Style text_style(float size, uint32_t colour = 0xFF0000FF) {
  Style style;
  style.font_size = size;
  style.colour = colour;
  return style;
}

// Renders text in the default colour. A failure is recorded here and an empty image returned, so
// the calling test goes on and its own checks run against zero sizes.
raster::RgbaImage label(const std::string &text, float size = 24, bool callout = false) {
  auto pixels = native::text_pixels(text, text_style(size), callout);
  EXPECT_TRUE(pixels.ok()) << pixels.error();
  return pixels.ok() ? *pixels : raster::RgbaImage();
}

// Sums the alpha bytes, which sit at offset 3 of each four-byte pixel. One opaque pixel adds 255,
// so 255 * 50 stands for the ink of fifty solid pixels.
uint64_t coverage(const raster::RgbaImage &image) {
  uint64_t sum = 0;
  for (size_t i = 3; i < image.pixels.size(); i += 4) sum += image.pixels[i];
  return sum;
}

} // namespace

TEST(DisplayImage, SameSizeSamePixelsTaggedSrgb) {
  raster::RgbaImage image(100, 50);
  // The pattern wraps at 256 and gives the alpha bytes many values, so a detour through
  // premultiplied pixels would lose colour and fail the exact comparison below.
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t(i * 13);
  auto shown = native::display_image(image);
  ASSERT_TRUE(shown.ok()) << shown.error();
  EXPECT_EQ(shown->size(), QSize(100, 50));
  // Equal to the pixel size only when the device pixel ratio is 1, so the image is not scaled on a
  // dense screen.
  EXPECT_EQ(shown->deviceIndependentSize(), QSizeF(100, 50));
  EXPECT_EQ(shown->colorSpace(), QColorSpace(QColorSpace::SRgb));
  EXPECT_EQ(raster::RgbaImage::from_qimage(*shown), image); // straight alpha, unchanged

  // An image without pixels is refused with an error, not returned as a null picture.
  EXPECT_FALSE(native::display_image(raster::RgbaImage()).ok());
}

TEST(TextLines, PlainSplitAtLineFeeds) {
  struct Case {
    std::string text;
    QStringList lines;
  };
  // Only the line feed separates: a carriage return stays in its line, and a trailing line feed
  // opens one more empty line.
  const Case cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a\n", {"a", ""}},
      {"a\r\nb", {"a\r", "b"}},
      {"\n\n", {"", "", ""}},
      {"한국어\nkey", {"한국어", "key"}},
  };
  for (const Case &c : cases) EXPECT_EQ(native::line_strings(c.text), c.lines) << c.text;
}

TEST(TextPixels, SizesFollowLinesPaddingAndClampedFont) {
  const raster::RgbaImage one = label("a");
  const raster::RgbaImage two = label("a\n");
  const int line = native::text_layout("a", text_style(24), false).line_height;
  ASSERT_GT(line, 20);
  EXPECT_EQ(two.width, one.width);
  // The trailing line feed adds one full line height while the padding is counted once, and the
  // empty second line does not widen the image.
  EXPECT_EQ(two.height, one.height + uint32_t(line));

  const raster::RgbaImage callout = label("a", 24, true);
  EXPECT_EQ(callout.width, one.width + 8);
  EXPECT_EQ(callout.height, one.height + 8);

  // The font size is clamped to 6 through 320, so 2 renders exactly like 6 and 500 exactly like
  // 320. The last comparison shows that the two ends still differ.
  EXPECT_EQ(label("Ag", 2), label("Ag", 6));
  EXPECT_EQ(label("Ag", 500), label("Ag", 320));
  EXPECT_LT(label("Ag", 6).height, label("Ag", 320).height);

  // The empty text is one empty line: padding around a one-pixel-wide nothing.
  const raster::RgbaImage empty = label("");
  EXPECT_EQ(empty.width, 3u);
  EXPECT_EQ(coverage(empty), 0u);
}

TEST(TextPixels, GlyphsInTheStyleColourOnTransparency) {
  const raster::RgbaImage text = label("Hxy", 40);
  EXPECT_GT(coverage(text), 255u * 50);
  EXPECT_EQ(text.at(0, 0)[3], 0);
  for (size_t i = 0; i < text.pixels.size(); i += 4) {
    // Faint edge pixels are skipped because dividing by a small alpha magnifies rounding, which
    // puts their colour too far off to compare.
    if (text.pixels[i + 3] < 128) continue;
    ASSERT_GE(text.pixels[i], 250);
    ASSERT_LE(text.pixels[i + 1], 4);
  }
}

TEST(TextPixels, KoreanRendersRealGlyphs) {
  const raster::RgbaImage ga = label("가", 40);
  const raster::RgbaImage na = label("나", 40);
  EXPECT_GT(coverage(ga), 255u * 50);
  // Missing glyphs would all be the same box.
  EXPECT_EQ(ga.width, na.width);
  EXPECT_NE(ga, na);
  // Six syllables and a space must be wider than four single-syllable images, even though each of
  // those carries its own padding.
  EXPECT_GT(label("한국어 텍스트", 40).width, 4 * ga.width);
}

TEST(TextPixels, AreaLimit) {
  // The limit is on the area and is inclusive: 4000 * 4000 is exactly 16,000,000 and passes.
  EXPECT_TRUE(native::check_text_size(4000, 4000).ok());
  EXPECT_TRUE(native::check_text_size(16'000'000, 1).ok());
  // One step over in either direction is refused: 4000 * 4001 is 16,004,000. For the last pair the
  // product is 2^80, which wraps to 0 in 64 bits, so a plain multiplication would let it through.
  for (const auto &[w, h] : {std::pair<uint64_t, uint64_t>{4000, 4001}, {4001, 4000}, {16'000'001, 1},
                             {1ull << 40, 1ull << 40}}) {
    auto refused = native::check_text_size(w, h);
    ASSERT_FALSE(refused.ok()) << w << " x " << h;
    EXPECT_EQ(refused.error(), "Text is too large for an annotation");
  }
  // The same limit reached through real rendering: one line of 3000 wide letters at the largest
  // font size.
  auto wide = native::text_pixels(std::string(3000, 'W'), text_style(320), false);
  ASSERT_FALSE(wide.ok());
  EXPECT_EQ(wide.error(), "Text is too large for an annotation");
}

TEST(TextPixels, UnpremultipliesRoundingToNearest) {
  QImage premultiplied(2, 1, QImage::Format_RGBA8888_Premultiplied);
  // The first pixel has red 64 at alpha 128: 64 * 255 / 128 is 127.5, which rounds to 128 where
  // truncation would give 127. The opaque second pixel must come through unchanged.
  const uint8_t bytes[] = {64, 0, 0, 128, 10, 20, 30, 255};
  std::memcpy(premultiplied.scanLine(0), bytes, sizeof bytes);
  const raster::RgbaImage straight = native::straight_from_premultiplied(premultiplied);
  EXPECT_EQ(straight.pixels, (std::vector<uint8_t>{128, 0, 0, 128, 10, 20, 30, 255}));
}

TEST(LoadDocument, FallsBackToAnyImagePlugin) {
  testing_support::TempDir dir;
  QImage picture(6, 4, QImage::Format_RGB32);
  picture.fill(QColor(1, 2, 3));
  const std::string pixmap = (dir / "shot.png").string(); // a PPM under a PNG name
  ASSERT_TRUE(picture.save(QString::fromStdString(pixmap), "PPM"));
  // Establishes that the document's own loader refuses this file, so the success below can only
  // come from the fallback.
  ASSERT_FALSE(editor::document::Document::open(pixmap).ok());
  auto loaded = native::load_document(pixmap);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->image->width, 6u);
  EXPECT_EQ(std::vector<uint8_t>(loaded->image->pixels.begin(), loaded->image->pixels.begin() + 4),
            (std::vector<uint8_t>{1, 2, 3, 255}));

  auto missing = native::load_document((dir / "gone.png").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
  // The unnamed stream is closed at the end of this statement, so the bytes are on disk before the
  // load.
  std::ofstream((dir / "junk.bmp").string()) << "junk";
  EXPECT_EQ(native::load_document((dir / "junk.bmp").string()).error(), "Unsupported image format");
  EXPECT_EQ(native::load_document("").error(), "Invalid image path");
}

TEST(Rep, AllocatesTransparentBitmaps) {
  auto premultiplied = native::rep(3, 2, true);
  ASSERT_TRUE(premultiplied.ok());
  EXPECT_EQ(premultiplied->format(), QImage::Format_RGBA8888_Premultiplied);
  // (2, 1) is the last pixel of a 3 by 2 image, so the clearing has to reach the end of the
  // buffer.
  EXPECT_EQ(premultiplied->pixelColor(2, 1).alpha(), 0);
  EXPECT_EQ(native::rep(3, 2, false)->format(), QImage::Format_RGBA8888);
  EXPECT_EQ(native::rep(0, 2, false).error(), "Unable to allocate image bitmap");
}

TEST(Copy, PutsThePngOnTheClipboard) {
  raster::RgbaImage image(5, 4);
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t(17 * i + 3);
  // Opaque alpha keeps the colours exact, whatever a conversion on the way does with transparency.
  for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  ASSERT_TRUE(native::copy(image).ok());
  const QMimeData *data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(data->hasFormat("image/png"));
  const QImage pasted = QImage::fromData(data->data("image/png"), "PNG");
  EXPECT_EQ(raster::RgbaImage::from_qimage(pasted), image);
}
