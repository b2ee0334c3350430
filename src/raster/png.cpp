#include "raster/png.h"

#include "raster/profile.h"

#include <png.h>

#include <csetjmp>
#include <optional>
#include <string>

namespace raster {
namespace {

// Deflate level 1 is about twice as fast as the default 6 on screen content and the files stay
// within a few percent of its size.
constexpr int kCompressionLevel = 1;

struct Session {
  Writer *out = nullptr;
  std::string error;
};

Session &session_of(png_structp png_ptr) { return *static_cast<Session *>(png_get_error_ptr(png_ptr)); }

[[noreturn]] void on_error(png_structp png_ptr, png_const_charp text) {
  Session &session = session_of(png_ptr);
  // A writer failure has already stored its own text; keep that rather than libpng's echo.
  if (session.error.empty()) session.error = text ? text : "PNG encoding failed";
  png_longjmp(png_ptr, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png_ptr, png_bytep data, png_size_t length) {
  Session &session = session_of(png_ptr);
  bool failed = false;
  {
    // Scoped so that nothing with a destructor is alive when png_error jumps away.
    const base::Status written = session.out->write({data, length});
    if (!written) {
      failed = true;
      session.error = written.error();
    }
  }
  if (failed) png_error(png_ptr, "write failed");
}

void on_flush(png_structp) {}

// Everything that touches libpng after setjmp lives here, with no C++ objects that need unwinding.
bool encode(png_structp png_ptr, png_infop info, const RgbaImage &image, const std::vector<uint8_t> &icc) {
  if (setjmp(png_jmpbuf(png_ptr))) return false;
  png_set_write_fn(png_ptr, nullptr, on_write, on_flush);
  png_set_compression_level(png_ptr, kCompressionLevel);
  png_set_filter(png_ptr, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png_ptr, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_set_iCCP(png_ptr, info, "sRGB", PNG_COMPRESSION_TYPE_BASE, icc.data(), png_uint_32(icc.size()));
  png_write_info(png_ptr, info);
  for (uint32_t y = 0; y < image.height; ++y) png_write_row(png_ptr, image.row(y));
  png_write_end(png_ptr, info);
  return true;
}

} // namespace

base::Status png(const RgbaImage &image, Writer &out) {
  auto icc = profile();
  if (!icc) return icc.failure();
  if (image.pixels.size() != size_t(image.width) * image.height * 4)
    return base::message("image data does not match its size");

  Session session{&out, {}};
  png_structp png_ptr = png_create_write_struct(PNG_LIBPNG_VER_STRING, &session, on_error, on_warning);
  if (!png_ptr) return base::message("out of memory");
  png_infop info = png_create_info_struct(png_ptr);
  if (!info) {
    png_destroy_write_struct(&png_ptr, nullptr);
    return base::message("out of memory");
  }
  const bool ok = encode(png_ptr, info, image, *icc);
  png_destroy_write_struct(&png_ptr, &info);
  if (!ok) return base::message(session.error.empty() ? std::string("PNG encoding failed") : session.error);
  return {};
}

} // namespace raster
