/*
 * Turns an RGBA image into a single-frame GIF in two stages. `quantize` uses libimagequant to
 * produce a palette, one index per pixel and at most one transparent index; `gif` then feeds these
 * to giflib in the order the format needs. The encoded bytes leave through `write_bytes`, and a
 * `Sink` shared with giflib carries the writer's error text back to `gif`.
 */
#include "raster/gif.h"

#include <gif_lib.h>
#include <libimagequant.h>

#include <algorithm>
#include <memory>
#include <string>

namespace raster {
namespace {

// Alpha 127 becomes fully transparent and 128 fully opaque. The same limit later sorts the palette
// entries.
constexpr uint8_t kOpaqueThreshold = 128;

std::string quantizer_error(liq_error error) {
  switch (error) {
  case LIQ_QUALITY_TOO_LOW: return "colour reduction: quality too low";
  case LIQ_VALUE_OUT_OF_RANGE: return "colour reduction: value out of range";
  case LIQ_OUT_OF_MEMORY: return "colour reduction: out of memory";
  case LIQ_ABORTED: return "colour reduction: aborted";
  case LIQ_BITMAP_NOT_AVAILABLE: return "colour reduction: bitmap not available";
  case LIQ_BUFFER_TOO_SMALL: return "colour reduction: buffer too small";
  case LIQ_INVALID_POINTER: return "colour reduction: invalid pointer";
  case LIQ_UNSUPPORTED: return "colour reduction: unsupported";
  default: return "colour reduction failed";
  }
}

// libimagequant's destroy functions carry attributes that a deleter type would drop.
struct LiqFree {
  void operator()(liq_attr *p) const { liq_attr_destroy(p); }
  void operator()(liq_image *p) const { liq_image_destroy(p); }
  void operator()(liq_result *p) const { liq_result_destroy(p); }
};

struct Indexed {
  std::vector<GifColorType> palette;
  int transparent = -1; // index shared by every transparent pixel, or -1
  std::vector<uint8_t> indices;
};

base::Result<Indexed> quantize(const RgbaImage &image) {
  // GIF transparency is all or nothing: decide it first so that the palette is not spent on
  // alpha levels the file cannot keep.
  std::vector<uint8_t> two_level(image.pixels.size());
  // Transparent pixels also lose their colour, so differing hidden colours all become the same
  // zero pixel and take up no extra palette entries.
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    if (image.pixels[i + 3] < kOpaqueThreshold) {
      std::fill_n(&two_level[i], 4, uint8_t(0));
    } else {
      std::copy_n(&image.pixels[i], 3, &two_level[i]);
      two_level[i + 3] = 255;
    }
  }

  std::unique_ptr<liq_attr, LiqFree> attr(liq_attr_create());
  if (!attr) return base::message(quantizer_error(LIQ_OUT_OF_MEMORY));
  liq_set_max_colors(attr.get(), 256);
  // libimagequant keeps a pointer to `two_level` instead of copying it, so the buffer must outlive
  // `source`; being declared earlier, it is destroyed later.
  std::unique_ptr<liq_image, LiqFree> source(
      liq_image_create_rgba(attr.get(), two_level.data(), int(image.width), int(image.height), 0));
  if (!source) return base::message(quantizer_error(LIQ_INVALID_POINTER));
  liq_result *raw_result = nullptr;
  if (const liq_error error = liq_image_quantize(source.get(), attr.get(), &raw_result); error != LIQ_OK)
    return base::message(quantizer_error(error));
  std::unique_ptr<liq_result, LiqFree> result(raw_result);

  Indexed out;
  out.indices.resize(size_t(image.width) * image.height);
  // Remapping comes before the palette is read because it can still refine the palette's colours.
  if (const liq_error error = liq_write_remapped_image(result.get(), source.get(), out.indices.data(), out.indices.size());
      error != LIQ_OK)
    return base::message(quantizer_error(error));

  const liq_palette *palette = liq_get_palette(result.get());
  // Maps each palette index to itself, except that transparent entries all map to the first of
  // them. If entries 3 and 7 are transparent, `transparent` is 3 and remap[7] is 3, so pixels with
  // index 7 are rewritten to 3. The merged entries stay in the palette, which keeps the other
  // indices valid.
  std::vector<uint8_t> remap(palette->count);
  for (unsigned i = 0; i < palette->count; ++i) {
    const liq_color &c = palette->entries[i];
    remap[i] = uint8_t(i);
    if (c.a < kOpaqueThreshold) {
      if (out.transparent < 0) out.transparent = int(i);
      remap[i] = uint8_t(out.transparent);
    }
    out.palette.push_back(GifColorType{c.r, c.g, c.b});
  }
  if (out.transparent >= 0)
    for (uint8_t &index : out.indices) index = remap[index];
  return out;
}

// Keeps the writer's own failure text, which giflib would reduce to a generic write error.
struct Sink {
  Writer *out;
  std::string failure;
};

// giflib takes a count other than `length` as a failed write. After the first failure nothing more
// reaches the writer, so the first error text is the one kept.
int write_bytes(GifFileType *file, const GifByteType *data, int length) {
  auto *sink = static_cast<Sink *>(file->UserData);
  if (!sink->failure.empty()) return 0;
  if (auto written = sink->out->write({data, size_t(length)}); !written) {
    sink->failure = written.error();
    return 0;
  }
  return length;
}

} // namespace

base::Status gif(const RgbaImage &image, Writer &out) {
  if (image.empty()) return base::message("image is empty");
  // GIF stores width and height in 16 bits each.
  if (image.width > 0xFFFF || image.height > 0xFFFF) return base::message("image is too large for GIF");
  auto indexed = quantize(image);
  if (!indexed) return indexed.failure();

  // A GIF colour table has a power-of-two size.
  int table_size = 2;
  while (table_size < int(indexed->palette.size())) table_size *= 2;
  // The padding is black and no pixel refers to it: 5 colours give a table of 8 with 3 unused
  // entries.
  indexed->palette.resize(size_t(table_size), GifColorType{0, 0, 0});
  std::unique_ptr<ColorMapObject, decltype(&GifFreeMapObject)> map(GifMakeMapObject(table_size, indexed->palette.data()),
                                                                    &GifFreeMapObject);
  if (!map) return base::message(GifErrorString(E_GIF_ERR_NOT_ENOUGH_MEM));

  Sink sink{&out, {}};
  int error = 0;
  GifFileType *file = EGifOpen(&sink, write_bytes, &error);
  if (!file) return base::message(sink.failure.empty() ? GifErrorString(error) : sink.failure);
  // Selects GIF89a, which the transparency extension requires. It must precede the screen
  // descriptor, since the version is written with it.
  EGifSetGifVersion(file, true);

  const int w = int(image.width), h = int(image.height);
  bool ok = EGifPutScreenDesc(file, w, h, 8, 0, map.get()) == GIF_OK;
  // The control block applies to the image that follows it, so it goes out before the image
  // descriptor.
  if (ok && indexed->transparent >= 0) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.TransparentColor = indexed->transparent;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    ok = EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) == GIF_OK;
  }
  // With no colour map of its own, the image uses the one written with the screen descriptor.
  ok = ok && EGifPutImageDesc(file, 0, 0, w, h, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < h; ++y) ok = EGifPutLine(file, indexed->indices.data() + size_t(y) * size_t(w), w) == GIF_OK;
  // Read before closing, which frees `file`.
  if (!ok) error = file->Error;

  int close_error = 0;
  // Closing runs after a failure too, because it releases giflib's memory; on success it also
  // writes the trailer, so `sink` must still be alive. The writer's own text is reported first,
  // then the encoding error, then the closing one.
  const bool closed = EGifCloseFile(file, &close_error) == GIF_OK;
  if (!sink.failure.empty()) return base::message(sink.failure);
  if (!ok) return base::message(GifErrorString(error));
  if (!closed) return base::message(GifErrorString(close_error));
  return {};
}

} // namespace raster
