// Saving a capture file against libpng's own level-1 encode of the same pixels: the saving road
// (profile, encoder settings, 8 KiB buffered writes, temporary file, no-clobber move) should add
// little to the encode itself.
#include "capture/imaging.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace {

// A desktop-like picture: flat panels in interface colours, lines of glyph-like marks, a
// gradient area and window shadows. Not noise, which no screenshot is.
raster::RgbaImage screenshot_like(uint32_t width, uint32_t height) {
  raster::RgbaImage image(width, height);
  const auto put = [&](uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t *p = image.at(x, y);
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
  };
  // At 1920x1080 the sidebar is 274 wide and the toolbar 54 high.
  const uint32_t sidebar = width / 7, toolbar = height / 20;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // The ramps are integer divisions that stay within a byte: red runs from 60 to 99 over the
      // toolbar, and the picture's blue from 60 to 187.
      if (y < toolbar) put(x, y, uint8_t(60 + 40 * y / toolbar), uint8_t(63 + 40 * y / toolbar), 70); // title bar
      else if (x < sidebar) put(x, y, 43, 45, 49);                                                     // dark sidebar
      else if (x > width * 2 / 3 && y > height / 2) // a picture: smooth gradients
        put(x, y, uint8_t(x * 255 / width), uint8_t(y * 255 / height), uint8_t((x + y) * 128 / (width + height) + 60));
      else put(x, y, 250, 250, 252); // document background
    }
  // Glyph-like marks in lines of words, dark on light and light on dark.
  uint32_t seed = 12345;
  // Unsigned arithmetic wraps modulo 2^32, so the sequence, and with it the picture, is the same
  // on each run.
  const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  // 1080 rows give 20-pixel lines with 10-pixel glyphs, 2160 rows 40 and 20. The floor of 14 keeps
  // the margins subtracted below from wrapping on small pictures.
  const uint32_t line_height = std::max<uint32_t>(height / 54, 14), glyph_w = line_height / 2;
  for (uint32_t top = toolbar + line_height; top + line_height < height; top += line_height + line_height / 2) {
    // Each line of text is laid twice: dark marks in the document area (298 to 1256 at 1920 wide)
    // and light ones in the sidebar (12 to 262).
    for (const auto &[left, right, dark] : {std::tuple{sidebar + 24, width * 2 / 3 - 24, true}, std::tuple{12u, sidebar - 12, false}}) {
      // Sidebar marks stop at mid-height, leaving its lower half flat.
      if (!dark && top > height / 2) continue;
      if (dark && top > height / 2 && right > width * 2 / 3) continue;
      uint32_t x = left;
      while (x + glyph_w < right) {
        // Words are 2 to 10 glyphs long.
        const uint32_t word = 2 + next() % 9;
        for (uint32_t g = 0; g < word && x + glyph_w < right; ++g, x += glyph_w) {
          // One random number shapes a whole glyph: each cell looks up one of its low 31 bits, and
          // every third diagonal is left blank. The loops keep a margin of two rows and one
          // column, so neighbours don't touch.
          const uint32_t shape = next();
          for (uint32_t gy = 2; gy < line_height - 2; ++gy)
            for (uint32_t gx = 1; gx < glyph_w - 1; ++gx)
              if ((shape >> ((gy * 3 + gx * 5) % 31)) & 1 && ((gx + gy) % 3)) {
                // Dark marks range from 30 to 69 and light ones from 200 to 249, so the added blue
                // tint of 10 cannot overflow.
                const uint8_t v = dark ? uint8_t(30 + (gx * 17 % 40)) : uint8_t(200 + (gy * 13 % 50));
                put(x + gx, top + gy, v, v, uint8_t(v + (dark ? 10 : 0)));
              }
        }
        x += glyph_w; // space between words
      }
    }
  }
  return image;
}

const raster::RgbaImage &image_for(uint32_t width, uint32_t height) {
  static std::map<std::pair<uint32_t, uint32_t>, raster::RgbaImage> cache;
  // try_emplace builds an empty image only for a new size, and `fresh` tells that it still needs
  // drawing. Map nodes don't move, so references handed out earlier survive a later insertion.
  // Both benchmarks of a size therefore encode the very same pixels, drawn before their timed
  // loops.
  auto [it, fresh] = cache.try_emplace({width, height});
  if (fresh) it->second = screenshot_like(width, height);
  return it->second;
}

void BM_SaveNamed(benchmark::State &state, uint32_t width, uint32_t height) {
  const raster::RgbaImage &image = image_for(width, height);
  std::string pattern = (std::filesystem::temp_directory_path() / "tovrane-bench-XXXXXX").string();
  // mkdtemp replaces the X's in place, so from here on `pattern` is the folder's real path.
  if (!::mkdtemp(pattern.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    auto saved = capture::imaging::save_named(image, pattern, "Tovrane Shot");
    // Measuring and deleting the file stay out of the timing, and the deletion leaves the folder
    // empty for the next save.
    state.PauseTiming();
    if (!saved) {
      state.SkipWithError(saved.error().c_str());
      // SkipWithError only marks the run as failed; leaving the loop is up to the caller.
      break;
    }
    bytes = std::filesystem::file_size(*saved);
    std::filesystem::remove(*saved);
    state.ResumeTiming();
  }
  std::filesystem::remove_all(pattern);
  state.counters["file_bytes"] = double(bytes);
}

// libpng hands over its output piece by piece; the io pointer is the vector registered with
// png_set_write_fn.
void append(png_structp png_ptr, png_bytep data, png_size_t length) {
  auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png_ptr));
  out->insert(out->end(), data, data + length);
}

void BM_LibpngLevel1(benchmark::State &state, uint32_t width, uint32_t height) {
  const raster::RgbaImage &image = image_for(width, height);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    // clear() keeps the capacity, so later iterations hardly pay for growing the buffer.
    out.clear();
    png_structp png_ptr = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png_ptr);
    // libpng reports errors by jumping back here, so this has to come before the calls that can
    // fail.
    if (setjmp(png_jmpbuf(png_ptr))) {
      png_destroy_write_struct(&png_ptr, &info);
      state.SkipWithError("libpng failed");
      break;
    }
    png_set_write_fn(png_ptr, &out, append, nullptr);
    png_set_compression_level(png_ptr, 1);
    // With all filters allowed, libpng picks one for each row, and that choice is part of the
    // measured cost.
    png_set_filter(png_ptr, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(png_ptr, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png_ptr, info);
    for (uint32_t y = 0; y < image.height; ++y) png_write_row(png_ptr, image.row(y));
    png_write_end(png_ptr, info);
    png_destroy_write_struct(&png_ptr, &info);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["file_bytes"] = double(out.size());
}

} // namespace

BENCHMARK_CAPTURE(BM_SaveNamed, 1080p, 1920, 1080)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibpngLevel1, 1080p, 1920, 1080)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveNamed, 2160p, 3840, 2160)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibpngLevel1, 2160p, 3840, 2160)->Unit(benchmark::kMillisecond);
