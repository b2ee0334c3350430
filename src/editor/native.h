#pragma once
// The editor's direct uses of Qt for pixels: the on-screen image, text rasterised with the
// system font, loading files with every image plugin as a fallback, bitmap allocation, and the
// clipboard. Failures are English message texts that the caller shows. Everything but
// load_document belongs to the main thread.

#include "base/result.h"
#include "editor/document.h"
#include "raster/rgba_image.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

namespace editor::native {

inline constexpr uint64_t max_text_pixels = 16'000'000;

// A copy of the image as an sRGB-tagged QImage, one image pixel per device-independent pixel.
base::Result<QImage> display_image(const raster::RgbaImage &image);
// The same over the shared pixels themselves: nothing is copied, the QImage keeps `image` alive
// and is read-only (writing to it would copy first). A screen-sized copy costs the opening window
// several milliseconds of page faults before anything is shown.
base::Result<QImage> display_image(raster::SharedImage image);

// The text cut at every line feed, empty pieces kept: "a\n" is two lines, "" one.
QStringList line_strings(const std::string &text);

// Where text_pixels puts things: font size clamped to [6, 320], padding 5 for a callout and 1
// otherwise, one point per pixel.
struct TextLayout {
  QStringList lines;
  double font_size = 0;
  int padding = 0;
  int line_height = 0;
  uint64_t width = 0;
  uint64_t height = 0;
};
TextLayout text_layout(const std::string &text, const editor::document::Style &style, bool callout);

// Refuses label bitmaps above 16,000,000 pixels.
base::Status check_text_size(uint64_t width, uint64_t height);

// The text in the style's colour on a transparent background, straight alpha.
base::Result<raster::RgbaImage> text_pixels(const std::string &text, const editor::document::Style &style, bool callout);

// Straight-alpha bytes of a premultiplied RGBA image, rounding each channel to nearest.
raster::RgbaImage straight_from_premultiplied(const QImage &premultiplied);

// Document::open, and when that fails, any format an installed Qt image plugin reads.
base::Result<editor::document::Document> load_document(const std::string &path);

// A transparent RGBA8888 bitmap, premultiplied or not.
base::Result<QImage> rep(uint32_t width, uint32_t height, bool premultiplied);

// Puts the image on the clipboard as a PNG with the sRGB profile.
base::Status copy(const raster::RgbaImage &image);

} // namespace editor::native
