/*
 * Turns text, files and RGBA pixels into what the editor shows, stores or copies. A label takes
 * the longest path: text_layout() measures it, check_text_size() bounds the result, rep()
 * allocates a premultiplied canvas of that size, QPainter draws the lines, and
 * straight_from_premultiplied() converts the canvas to straight alpha. Measuring and drawing both
 * go through label_font() and use_point_pixels(), which is what makes the two agree. No state is
 * kept between calls.
 */
#include "editor/native.h"

#include "platform/clipboard.h"
#include "platform/files.h"
#include "raster/png.h"
#include "raster/writer.h"

#include <QColorSpace>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace editor::native {

namespace {

// 72 dots per inch, so that one font point is one pixel on the label bitmap.
constexpr int points_per_metre = 2835;

// 72 / 0.0254 is 2834.6, hence 2835. Qt turns a point size into pixels by the device's density, so
// the measuring probe and the canvas both need this, or text would be drawn at another size than
// it was measured.
void use_point_pixels(QImage &image) {
  image.setDotsPerMeterX(points_per_metre);
  image.setDotsPerMeterY(points_per_metre);
}

QFont label_font(double size) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSizeF(size);
  return font;
}

} // namespace

// The pixels go into a new shared image, so the result does not depend on the caller's `image`
// staying alive.
base::Result<QImage> display_image(const raster::RgbaImage &image) {
  return display_image(std::make_shared<const raster::RgbaImage>(image));
}

base::Result<QImage> display_image(raster::SharedImage image) {
  // QImage takes int sides, and a row of four-byte pixels has to fit an int too, which limits the
  // width to 536,870,911.
  if (!image || image->width == 0 || image->height == 0 || image->width > uint32_t(INT32_MAX / 4) ||
      image->height > uint32_t(INT32_MAX))
    return base::message("Unable to allocate image bitmap");
  // Bound before the move below empties `image`; the pixels themselves stay where they are, held
  // by `owner`.
  const raster::RgbaImage &pixels = *image;
  // The QImage holds its own reference to the pixels and drops it when its last copy goes.
  auto *owner = new raster::SharedImage(std::move(image));
  QImage shown(
      pixels.pixels.data(), int(pixels.width), int(pixels.height), qsizetype(pixels.stride()), QImage::Format_RGBA8888,
      [](void *held) { delete static_cast<raster::SharedImage *>(held); }, owner);
  // With a null image the cleanup callback is not going to run, so the reference is freed by hand.
  if (shown.isNull()) {
    delete owner;
    return base::message("Unable to allocate image bitmap");
  }
  shown.setDevicePixelRatio(1.0);
  shown.setColorSpace(QColorSpace(QColorSpace::SRgb));
  if (!shown.colorSpace().isValid()) return base::message("Cannot tag bitmap as sRGB");
  return shown;
}

QStringList line_strings(const std::string &text) {
  return QString::fromStdString(text).split(QChar(u'\n'), Qt::KeepEmptyParts);
}

TextLayout text_layout(const std::string &text, const editor::document::Style &style, bool callout) {
  TextLayout layout;
  layout.lines = line_strings(text);
  // std::clamp lets NaN through, since both of its comparisons are false; it is caught first and
  // becomes the smallest size.
  layout.font_size = std::isnan(style.font_size) ? 6.0 : std::clamp(double(style.font_size), 6.0, 320.0);
  layout.padding = callout ? 5 : 1;

  QImage probe(1, 1, QImage::Format_RGBA8888_Premultiplied);
  use_point_pixels(probe);
  const QFontMetricsF metrics(label_font(layout.font_size), &probe);
  double widest = 0;
  for (const QString &line : layout.lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  // Rounded up to a whole number, so that each line's top falls on a whole pixel.
  layout.line_height = int(std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()));
  // Empty text still gets one pixel between the paddings: a callout is then 1 + 2 x 5 = 11 wide.
  layout.width = uint64_t(std::ceil(std::max(widest, 1.0))) + 2 * uint64_t(layout.padding);
  layout.height =
      uint64_t(std::ceil(double(layout.lines.size()) * layout.line_height + 2.0 * layout.padding));
  return layout;
}

// The limit itself is allowed: 4000 x 4000 is exactly 16,000,000 and passes, 4001 x 4000 does not.
base::Status check_text_size(uint64_t width, uint64_t height) {
  // Either side alone above the limit settles it, and keeps the product from wrapping.
  if (width > max_text_pixels || height > max_text_pixels || width * height > max_text_pixels)
    return base::message("Text is too large for an annotation");
  return {};
}

// Expects Format_RGBA8888_Premultiplied: bytes are copied as they stand and the fourth is read as
// alpha.
raster::RgbaImage straight_from_premultiplied(const QImage &premultiplied) {
  raster::RgbaImage out(uint32_t(premultiplied.width()), uint32_t(premultiplied.height()));
  for (uint32_t y = 0; y < out.height; ++y) {
    std::memcpy(out.row(y), premultiplied.constScanLine(int(y)), out.stride());
    uint8_t *pixel = out.row(y);
    for (uint32_t x = 0; x < out.width; ++x, pixel += 4) {
      const unsigned a = pixel[3];
      // Zero alpha would divide by zero, and at 255 the channels are already straight.
      if (a == 0 || a == 255) continue;
      // Adding a / 2 before the division rounds to nearest: channel 64 at alpha 128 gives (16320 +
      // 64) / 128 = 128. The cap catches a channel larger than its alpha.
      for (int c = 0; c < 3; ++c) pixel[c] = uint8_t(std::min(255u, (pixel[c] * 255u + a / 2) / a));
    }
  }
  return out;
}

base::Result<raster::RgbaImage> text_pixels(const std::string &text, const editor::document::Style &style,
                                            bool callout) {
  const TextLayout layout = text_layout(text, style, callout);
  // Has to come before the casts below: it keeps both sides small enough for uint32_t.
  if (auto size = check_text_size(layout.width, layout.height); !size) return size.failure();

  auto bitmap = rep(uint32_t(layout.width), uint32_t(layout.height), true);
  if (!bitmap) return bitmap.failure();
  QImage canvas = std::move(bitmap).value();
  use_point_pixels(canvas);
  {
    // The inner block ends the painter before the canvas pixels are read.
    QPainter painter(&canvas);
    if (!painter.isActive()) return base::message("Cannot create text context");
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const QFont font = label_font(layout.font_size);
    painter.setFont(font);
    const uint32_t c = style.colour;
    painter.setPen(QColor(int(c & 0xff), int((c >> 8) & 0xff), int((c >> 16) & 0xff), int(c >> 24)));
    // drawText() places the baseline, so each line is lowered from its top by the ascent.
    const double ascent = QFontMetricsF(font, &canvas).ascent();
    for (qsizetype i = 0; i < layout.lines.size(); ++i) {
      const double top = layout.padding + double(i) * layout.line_height;
      painter.drawText(QPointF(layout.padding, top + ascent), layout.lines[i]);
    }
  }
  if (uint64_t(canvas.width()) != layout.width || uint64_t(canvas.height()) != layout.height)
    return base::message("Cannot render text");
  return straight_from_premultiplied(canvas);
}

base::Result<editor::document::Document> load_document(const std::string &path) {
  auto opened = editor::document::Document::open(path);
  if (opened) return opened;
  if (path.empty()) return base::message("Invalid image path");

  // The document codecs refused it: let any installed image plugin try, still judging the
  // format by the content rather than the name.
  auto regular = platform::open_regular(path);
  // A failed fallback reports what Document::open said; only running out of memory while decoding
  // replaces that message.
  if (!regular) return opened.failure();
  QFile file;
  if (!file.open(regular->get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return opened.failure();
  // AutoCloseHandle makes QFile close the descriptor, so `regular` gives it up; two owners would
  // close it twice.
  regular->release();
  QImageReader reader(&file);
  reader.setDecideFormatFromContent(true);
  auto image = editor::document::decode_rgba(reader);
  if (!image) return image.error() == "Out of memory" ? image.failure() : opened.failure();
  return editor::document::Document(std::move(*image));
}

base::Result<QImage> rep(uint32_t width, uint32_t height, bool premultiplied) {
  if (width == 0 || height == 0 || width > uint32_t(INT32_MAX / 4) || height > uint32_t(INT32_MAX))
    return base::message("Unable to allocate image bitmap");
  QImage bitmap(int(width), int(height),
                premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888);
  if (bitmap.isNull()) return base::message("Unable to allocate image bitmap");
  // A new QImage holds uninitialised memory, and text_pixels() paints only the glyphs over it.
  bitmap.fill(Qt::transparent);
  return bitmap;
}

// The PNG is complete in memory before the clipboard is touched, so a failed encoding leaves the
// clipboard as it was.
base::Status copy(const raster::RgbaImage &image) {
  raster::MemoryWriter png;
  if (auto encoded = raster::png(image, png); !encoded) return encoded;
  if (!platform::clipboard::write_png(png.bytes())) return base::message("Clipboard is unavailable");
  return {};
}

} // namespace editor::native
