#include "editor/document_imaging.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

namespace editor::document::imaging {

namespace {

// Nearest-neighbour sampling at each destination pixel's centre, so that every source pixel
// becomes a solid block.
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

// sum[i] += weight x row[i], the inner loop of the resampler's pass down the columns.
[[gnu::target_clones("arch=x86-64-v3", "default"), gnu::optimize("O3", "fp-contract=fast")]] void
add_scaled(float *__restrict sum, const float *__restrict row, float weight, size_t count) {
  for (size_t i = 0; i < count; ++i) sum[i] += weight * row[i];
}

// Which source pixels, with which weights, make each destination pixel along one axis.
struct Taps {
  std::vector<size_t> start; // per destination pixel, into `index` and `weight`; one more at the end
  std::vector<uint32_t> index;
  std::vector<float> weight;
};

double lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-9) return 1;
  if (x >= 3) return 0;
  const double px = M_PI * x;
  return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

double triangle(double x) { return std::max(0.0, 1 - std::fabs(x)); }

// Pixel centres sit at half-integers on both sides; when shrinking the filter widens by the
// reduction factor so every source pixel contributes. Taps beyond the edges fall on the edge pixel.
Taps axis_taps(uint32_t from, uint32_t to, Filter filter) {
  const double scale = double(to) / from;
  const double stretch = scale < 1 ? 1 / scale : 1;
  const double support = (filter == Filter::lanczos3 ? 3.0 : 1.0) * stretch;
  Taps taps;
  taps.start.reserve(size_t(to) + 1);
  for (uint32_t i = 0; i < to; ++i) {
    taps.start.push_back(taps.index.size());
    const double centre = (i + 0.5) / scale;
    const auto first = int64_t(std::floor(centre - support)), last = int64_t(std::ceil(centre + support));
    double total = 0;
    const size_t begin = taps.weight.size();
    for (int64_t j = first; j <= last; ++j) {
      const double x = (double(j) + 0.5 - centre) / stretch;
      const double w = filter == Filter::lanczos3 ? lanczos3(x) : triangle(x);
      if (w == 0) continue;
      taps.index.push_back(uint32_t(std::clamp<int64_t>(j, 0, int64_t(from) - 1)));
      taps.weight.push_back(float(w));
      total += w;
    }
    if (total == 0) {
      taps.index.push_back(uint32_t(std::min<double>(std::floor(centre), from - 1)));
      taps.weight.push_back(1);
      total = 1;
    }
    for (size_t k = begin; k < taps.weight.size(); ++k) taps.weight[k] = float(taps.weight[k] / total);
  }
  taps.start.push_back(taps.index.size());
  return taps;
}

raster::RgbaImage transpose(const raster::RgbaImage &image) {
  raster::RgbaImage out(image.height, image.width);
  parallel_ranges(image.height, 64, [&](size_t begin, size_t end) {
    for (size_t y = begin; y < end; ++y)
      for (uint32_t x = 0; x < image.width; ++x) std::memcpy(out.at(uint32_t(y), x), image.at(x, uint32_t(y)), 4);
  });
  return out;
}

// Resamples across the rows, then down the columns. Output rows go in bands; each band first
// resamples, across, just the source rows that it draws on, so no full-size float copy exists.
raster::RgbaImage resample_rows_first(const raster::RgbaImage &image, uint32_t width, uint32_t height,
                                      Filter filter) {
  const Taps across = axis_taps(image.width, width, filter);
  const Taps down = axis_taps(image.height, height, filter);
  const size_t row_floats = size_t(width) * 4;
  raster::RgbaImage out(width, height);
  parallel_ranges(height, 16, [&](size_t begin, size_t end) {
    constexpr size_t band = 16;
    std::vector<float> rows;
    std::vector<float> sum(row_floats);
    for (size_t band_start = begin; band_start < end; band_start += band) {
      const size_t band_end = std::min(band_start + band, end);
      uint32_t lowest = UINT32_MAX, highest = 0;
      for (size_t k = down.start[band_start]; k < down.start[band_end]; ++k) {
        lowest = std::min(lowest, down.index[k]);
        highest = std::max(highest, down.index[k]);
      }
      rows.assign((size_t(highest) - lowest + 1) * row_floats, 0.0f);
      for (uint32_t y = lowest; y <= highest; ++y) {
        const uint8_t *source = image.row(y);
        float *target = rows.data() + (y - lowest) * row_floats;
        for (uint32_t x = 0; x < width; ++x) {
          float r = 0, g = 0, b = 0, a = 0;
          for (size_t k = across.start[x]; k < across.start[x + 1]; ++k) {
            const uint8_t *p = source + size_t(across.index[k]) * 4;
            const float w = across.weight[k];
            r += w * p[0], g += w * p[1], b += w * p[2], a += w * p[3];
          }
          target[x * 4] = r, target[x * 4 + 1] = g, target[x * 4 + 2] = b, target[x * 4 + 3] = a;
        }
      }
      for (size_t y = band_start; y < band_end; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (size_t k = down.start[y]; k < down.start[y + 1]; ++k)
          add_scaled(sum.data(), rows.data() + (down.index[k] - lowest) * row_floats, down.weight[k], row_floats);
        uint8_t *target = out.row(uint32_t(y));
        for (size_t i = 0; i < row_floats; ++i) target[i] = uint8_t(std::clamp(sum[i] + 0.5f, 0.0f, 255.0f));
      }
    }
  });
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
  for (; begin + step < count; begin += step) {
    try {
      helpers.emplace_back([&work, begin, step] { work(begin, begin + step); });
    } catch (const std::system_error &) {
      break; // no more threads to be had: this thread takes everything not yet handed out
    }
  }
  work(begin, count);
  for (std::thread &helper : helpers) helper.join();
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
  // The pass across the rows runs first, so its band buffers hold rows of the new width. When the
  // height shrinks harder than the width, turning the picture first keeps those buffers small.
  const double sx = double(width) / image.width, sy = double(height) / image.height;
  if (sy >= sx) return resample_rows_first(image, width, height, filter);
  return transpose(resample_rows_first(transpose(image), height, width, filter));
}

raster::RgbaImage gaussian_blur(const raster::RgbaImage &image, float sigma) {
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
