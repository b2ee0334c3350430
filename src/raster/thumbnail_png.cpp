#include "raster/thumbnail_png.h"

#include "raster/thumbnail_decoder.h"
#include "raster/thumbnail_shrink.h"

#include <QIODevice>

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace raster::thumbnail_decoder {
namespace {

// Beyond this many pixels the inflating alone takes seconds: more than a thumbnail is worth. The
// program's own tallest captures stay far below it.
constexpr uint64_t kMaxPixels = uint64_t(1) << 28;

constexpr const char *kTooLarge = "Image dimensions exceed the supported range";

// Everything the reading holds, reached through libpng's callbacks. Nothing in the function that
// calls setjmp owns a resource, so a longjmp out of libpng skips no destructor.
struct Reading {
  QIODevice *device = nullptr;
  QSize box;
  size_t budget = 0;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<uint8_t> row;
  std::optional<Shrink> shrink;
  char failure[160] = {};

  ~Reading() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }

  void say(const char *text) {
    if (failure[0] == '\0') std::snprintf(failure, sizeof failure, "%s", text);
  }
};

void read_bytes(png_structp png, png_bytep data, size_t length) {
  auto *reading = static_cast<Reading *>(png_get_io_ptr(png));
  if (reading->device->read(reinterpret_cast<char *>(data), qint64(length)) != qint64(length))
    png_error(png, "The file ends before the picture does");
}

void on_error(png_structp png, png_const_charp message) {
  static_cast<Reading *>(png_get_error_ptr(png))->say(message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Reads the header, sets the conversion to 8-bit RGBA up and feeds every row to the shrink.
// Allocation failures throw std::bad_alloc.
bool read_rows(Reading *r) {
  if (setjmp(png_jmpbuf(r->png))) return false;
  png_read_info(r->png, r->info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(r->png, r->info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  if (uint64_t(width) * height > kMaxPixels) {
    r->say(kTooLarge);
    return false;
  }
  const QSize source{int(width), int(height)};
  const QSize target = fitted_size(source, r->box);
  // libpng keeps the raw row and the one before it (at most 8 bytes a pixel); this reader one
  // converted row; the shrink its cells.
  const uint64_t need = 2 * (uint64_t(width) * 8 + 1) + uint64_t(width) * 4 + Shrink::footprint(source, target);
  if (need > r->budget) {
    r->say(kTooLarge);
    return false;
  }

  // Every colour type and depth becomes 8-bit RGBA: palettes and low depths expanded, a
  // transparent colour turned into alpha, 16 bits rounded to 8, grey spread to three channels.
  png_set_expand(r->png);
  png_set_scale_16(r->png);
  png_set_gray_to_rgb(r->png);
  if (!(colour & PNG_COLOR_MASK_ALPHA) && !png_get_valid(r->png, r->info, PNG_INFO_tRNS))
    png_set_filler(r->png, 0xff, PNG_FILLER_AFTER);
  png_read_update_info(r->png, r->info);
  if (png_get_channels(r->png, r->info) != 4 || png_get_bit_depth(r->png, r->info) != 8 ||
      png_get_rowbytes(r->png, r->info) != size_t(width) * 4) {
    r->say("Unsupported image format");
    return false;
  }

  r->row.resize(size_t(width) * 4);
  r->shrink.emplace(source, target);
  uint8_t *const row = r->row.data();
  if (interlace == PNG_INTERLACE_ADAM7) {
    // Without libpng's interlace handling each pass comes as its own smaller picture; its pixels
    // are put where they belong, so no pass is ever widened into a whole picture.
    for (int pass = 0; pass < 7; ++pass) {
      const png_uint_32 columns = PNG_PASS_COLS(width, pass), rows = PNG_PASS_ROWS(height, pass);
      if (columns == 0 || rows == 0) continue; // libpng skips empty passes too
      for (png_uint_32 i = 0; i < rows; ++i) {
        png_read_row(r->png, row, nullptr);
        r->shrink->add(int(PNG_ROW_FROM_PASS_ROW(i, pass)), row, int(PNG_COL_FROM_PASS_COL(0, pass)),
                       1 << PNG_PASS_COL_SHIFT(pass), int(columns));
      }
    }
  } else {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(r->png, row, nullptr);
      r->shrink->add(int(y), row, 0, 1, int(width));
    }
  }
  // What follows the pixels (text, the end marker) changes nothing in the picture.
  return true;
}

} // namespace

base::Result<QImage> decode_png(QIODevice &device, QSize box, size_t budget) {
  Reading reading;
  reading.device = &device;
  reading.box = box;
  reading.budget = budget;
  reading.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, on_error, on_warning);
  if (!reading.png) return base::message(kOutOfMemory);
  reading.info = png_create_info_struct(reading.png);
  if (!reading.info) return base::message(kOutOfMemory);
  png_set_read_fn(reading.png, &reading, read_bytes);
  // The size checks here are the reader's own; libpng's narrower defaults would only change the
  // message.
  png_set_user_limits(reading.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  // Text, profiles and unknown chunks are skipped unread; the rest stay small.
  static constexpr png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf";
  png_set_keep_unknown_chunks(reading.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(reading.png, PNG_HANDLE_CHUNK_NEVER, kSkipped, int(sizeof kSkipped / 5));
  png_set_chunk_cache_max(reading.png, 256);
  png_set_chunk_malloc_max(reading.png, 1 << 20);
  try {
    if (!read_rows(&reading)) return base::message(reading.failure[0] ? reading.failure : "Unreadable image data");
    QImage image = reading.shrink->result();
    if (image.isNull()) return base::message(kOutOfMemory);
    return image;
  } catch (const std::bad_alloc &) {
    return base::message(kOutOfMemory);
  }
}

} // namespace raster::thumbnail_decoder
