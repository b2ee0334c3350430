/*
 * Copies a PNG and a piece of text through capture::imaging and reads them back from Qt's
 * clipboard in the forms another program could ask for. Each test takes the change count before
 * and after its copy and compares the two only for equality. No starting value or step size is
 * therefore assumed.
 */
#include "capture/imaging.h"
#include "platform/clipboard.h"
#include "raster/png.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

namespace {

std::vector<uint8_t> png_of(const raster::RgbaImage &image) {
  raster::MemoryWriter out;
  EXPECT_TRUE(raster::png(image, out));
  return out.take();
}

} // namespace

TEST(Clipboard, CopiesPngAsBytesAndAsAnImage) {
  raster::RgbaImage image(9, 7);
  // The factor is odd, so any 256 neighbouring bytes differ, and swapped channels or rows would
  // show in the comparison below.
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t(i * 13);
  const auto png = png_of(image);

  const uint64_t before = platform::clipboard::change_count();
  ASSERT_TRUE(capture::imaging::copy_png(png));
  const uint64_t after_copy = platform::clipboard::change_count();
  EXPECT_NE(after_copy, before);

  // The clipboard owns this object, so it is read here and not deleted.
  const QMimeData *held = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(held);
  const QByteArray bytes = held->data(QStringLiteral("image/png"));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), png);
  ASSERT_TRUE(held->hasImage());
  EXPECT_EQ(raster::RgbaImage::from_qimage(qvariant_cast<QImage>(held->imageData())), image);
  EXPECT_FALSE(held->hasText());
  // Reading is no change.
  EXPECT_EQ(platform::clipboard::change_count(), after_copy);
}

TEST(Clipboard, CopiesTextAndCountsEveryoneElsesChanges) {
  // Korean, a symbol written as UTF-8 bytes and a link with ? and & show that the text comes back
  // byte for byte.
  const std::string text = "바코드 \xE2\x9C\x93 https://example.org/?a=1&b=2";
  const uint64_t before = platform::clipboard::change_count();
  ASSERT_TRUE(capture::imaging::copy_text(text));
  const uint64_t after_copy = platform::clipboard::change_count();
  EXPECT_NE(after_copy, before);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), text);
  EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasImage());

  // Something else copies: the count moves on, so a pending copy knows it was overtaken.
  QGuiApplication::clipboard()->setText(QStringLiteral("someone else"));
  EXPECT_NE(platform::clipboard::change_count(), after_copy);
}
