// libvips pulls in GLib, whose headers use `signals` as a member name; they must come before any
// Qt header defines it as a keyword.
#include <vips/vips8>

#include "editor/document_imaging.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace editor::document::imaging {

namespace {

using vips::VImage;
using vips::VOption;

VImage to_vips(const raster::RgbaImage &image) {
  // new_from_memory borrows the bytes; the callers keep `image` alive until the result is copied out.
  return VImage::new_from_memory(const_cast<uint8_t *>(image.pixels.data()), image.pixels.size(), int(image.width),
                                 int(image.height), 4, VIPS_FORMAT_UCHAR);
}

raster::RgbaImage from_vips(VImage result) {
  if (result.format() != VIPS_FORMAT_UCHAR) result = result.rint().cast(VIPS_FORMAT_UCHAR);
  size_t size = 0;
  void *bytes = result.write_to_memory(&size);
  raster::RgbaImage out(uint32_t(result.width()), uint32_t(result.height()));
  std::memcpy(out.pixels.data(), bytes, std::min(size, out.pixels.size()));
  g_free(bytes);
  return out;
}

// Brings a resampled image to exactly the asked size: the library may round an edge differently
// from the size we derived the scale from, and callers rely on the exact size.
VImage fit(VImage image, int width, int height) {
  if (image.width() == width && image.height() == height) return image;
  if (image.width() > width || image.height() > height)
    image = image.crop(0, 0, std::min(image.width(), width), std::min(image.height(), height));
  if (image.width() < width || image.height() < height)
    image = image.embed(0, 0, width, height, VImage::option()->set("extend", VIPS_EXTEND_COPY));
  return image;
}

std::string vips_failure(const vips::VError &error) {
  std::string text = error.what();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  vips_error_clear();
  return text.empty() ? std::string("Image operation failed") : text;
}

// Nearest-neighbour enlargement sampling each destination pixel's centre, so that every source
// pixel becomes a solid block; libvips' affine nearest path shifts blocks by half a pixel.
raster::RgbaImage nearest(const raster::RgbaImage &image, uint32_t width, uint32_t height) {
  raster::RgbaImage out(width, height);
  std::vector<uint32_t> columns(width);
  for (uint32_t x = 0; x < width; ++x)
    columns[x] = std::min(uint32_t((uint64_t(x) * 2 + 1) * image.width / (uint64_t(width) * 2)), image.width - 1);
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t sy = std::min(uint32_t((uint64_t(y) * 2 + 1) * image.height / (uint64_t(height) * 2)), image.height - 1);
    const uint8_t *source = image.row(sy);
    uint8_t *target = out.row(y);
    for (uint32_t x = 0; x < width; ++x) std::memcpy(target + size_t(x) * 4, source + size_t(columns[x]) * 4, 4);
  }
  return out;
}

// The Gaussian's reach: taps below 5 % of the centre weight are left out (about 2.45 sigma on
// each side), then the kept weights are normalised so flat areas stay exactly flat.
std::vector<float> gaussian_weights(float sigma) {
  constexpr double cutoff = 0.05;
  const auto radius = size_t(std::max(1.0, std::ceil(double(sigma) * std::sqrt(-2.0 * std::log(cutoff)))));
  std::vector<float> weights(2 * radius + 1);
  double total = 0;
  for (size_t i = 0; i < weights.size(); ++i) {
    const double d = double(i) - double(radius);
    total += weights[i] = float(std::exp(-d * d / (2.0 * double(sigma) * sigma)));
  }
  for (float &weight : weights) weight = float(weight / total);
  return weights;
}

// The inner loop of both blur passes: out[i] = sum over k of weights[k] x padded[i + 4k]. Each
// block of outputs stays in registers across all taps, so the loop streams only its input. Built
// for x86-64-v3 (AVX2, FMA) too, picked at load time where the CPU has it: the blur of a large
// region is most of a render's cost.
[[gnu::target_clones("arch=x86-64-v3", "default"), gnu::optimize("O3", "fp-contract=fast")]] void
convolve(const float *__restrict padded, const float *__restrict weights, size_t taps, float *__restrict out,
         size_t count) {
  constexpr size_t block = 64;
  size_t i = 0;
  for (; i + block <= count; i += block) {
    float sum[block] = {};
    for (size_t k = 0; k < taps; ++k) {
      const float weight = weights[k];
      const float *source = padded + i + 4 * k;
      for (size_t j = 0; j < block; ++j) sum[j] += weight * source[j];
    }
    for (size_t j = 0; j < block; ++j) out[i + j] = sum[j];
  }
  for (; i < count; ++i) {
    float sum = 0;
    for (size_t k = 0; k < taps; ++k) sum += weights[k] * padded[i + 4 * k];
    out[i] = sum;
  }
}

// Convolves each of `rows` rows of `length` RGBA pixels with `weights`, repeating the edge pixels
// beyond both ends, and hands row r's result for pixel x to store(x, r, four floats): both passes
// write transposed, so the second pass is again a row pass over contiguous memory.
template <typename Sample, typename Store>
void blur_rows_transposed(const Sample *in, size_t rows, size_t length, const std::vector<float> &weights,
                          const Store &store) {
  const size_t radius = weights.size() / 2;
  parallel_ranges(rows, 16, [&](size_t begin, size_t end) {
    std::vector<float> padded((length + 2 * radius) * 4);
    std::vector<float> sum(length * 4);
    for (size_t r = begin; r < end; ++r) {
      const Sample *row = in + r * length * 4;
      for (size_t x = 0; x < length + 2 * radius; ++x) {
        const size_t source = x < radius ? 0 : std::min(x - radius, length - 1);
        for (size_t c = 0; c < 4; ++c) padded[x * 4 + c] = float(row[source * 4 + c]);
      }
      convolve(padded.data(), weights.data(), weights.size(), sum.data(), length * 4);
      for (size_t x = 0; x < length; ++x) store(x, r, sum.data() + x * 4);
    }
  });
}

} // namespace

void parallel_ranges(size_t count, size_t minimum_per_range, const std::function<void(size_t, size_t)> &work) {
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t parts = std::min(cores, std::max<size_t>(1, count / std::max<size_t>(1, minimum_per_range)));
  if (parts <= 1) return work(0, count);
  const size_t step = (count + parts - 1) / parts;
  std::vector<std::thread> helpers;
  helpers.reserve(parts - 1);
  size_t begin = 0;
  for (; begin + step < count; begin += step) helpers.emplace_back([&work, begin, step] { work(begin, begin + step); });
  work(begin, count);
  for (std::thread &helper : helpers) helper.join();
}

void ensure_vips() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (VIPS_INIT("tovrane-capture") != 0) vips_error_clear();
    // The default follows VIPS_CONCURRENCY or the core count implicitly; editor images are small
    // enough that one worker per core is the right ceiling, so say it.
    vips_concurrency_set(int(std::max(1u, std::thread::hardware_concurrency())));
    // Every operation here runs once on fresh pixels; caching results only holds memory.
    vips_cache_set_max(0);
  });
}

raster::RgbaImage crop(const raster::RgbaImage &image, uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
  raster::RgbaImage out(width, height);
  for (uint32_t y = 0; y < height; ++y) std::memcpy(out.row(y), image.at(left, top + y), out.stride());
  return out;
}

raster::RgbaImage rotate(const raster::RgbaImage &image, bool clockwise) {
  const uint32_t w = image.width, h = image.height;
  raster::RgbaImage out(h, w);
  // Clockwise: source (x, y) lands at (h - 1 - y, x); counter-clockwise at (y, w - 1 - x).
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t *source = image.row(y);
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t *target = clockwise ? out.at(h - 1 - y, x) : out.at(y, w - 1 - x);
      std::memcpy(target, source + size_t(x) * 4, 4);
    }
  }
  return out;
}

base::Result<raster::RgbaImage> resize(const raster::RgbaImage &image, uint32_t width, uint32_t height, Filter filter) {
  if (image.empty() || width == 0 || height == 0) return base::message("Image dimensions exceed the supported range");
  if (filter == Filter::nearest) return nearest(image, width, height);
  ensure_vips();
  try {
    const VImage in = to_vips(image);
    const double hscale = double(width) / image.width;
    const double vscale = double(height) / image.height;
    const VipsKernel kernel = filter == Filter::lanczos3 ? VIPS_KERNEL_LANCZOS3 : VIPS_KERNEL_LINEAR;
    // No gap: the whole reduction goes through the named kernel rather than a box pre-shrink.
    VImage out = in.resize(hscale, VImage::option()->set("vscale", vscale)->set("kernel", kernel)->set("gap", 0.0));
    return from_vips(fit(out, int(width), int(height)));
  } catch (const vips::VError &error) {
    return base::message(vips_failure(error));
  }
}

base::Result<raster::RgbaImage> gaussian_blur(const raster::RgbaImage &image, float sigma) {
  if (image.empty() || !(sigma > 0) || !std::isfinite(sigma)) return image;
  const std::vector<float> weights = gaussian_weights(sigma);
  const size_t w = image.width, h = image.height;

  // Across the rows into a column-major float image, then down the columns back into bytes.
  std::vector<float> turned(w * h * 4);
  blur_rows_transposed(image.pixels.data(), h, w, weights, [&](size_t x, size_t y, const float *pixel) {
    std::copy_n(pixel, 4, turned.data() + (x * h + y) * 4);
  });
  raster::RgbaImage out(image.width, image.height);
  blur_rows_transposed(turned.data(), w, h, weights, [&](size_t y, size_t x, const float *pixel) {
    uint8_t *target = out.at(uint32_t(x), uint32_t(y));
    for (size_t c = 0; c < 4; ++c) target[c] = uint8_t(std::clamp(pixel[c] + 0.5f, 0.0f, 255.0f));
  });
  return out;
}

} // namespace editor::document::imaging
