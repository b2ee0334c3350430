#include "editor/document_imaging.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

namespace editor::document::imaging {

namespace {

// Nearest-neighbour sampling at each destination pixel's centre, so that every source pixel
// becomes a solid block. Columns are worked out as they are used: a list of them would be as long
// as the output's width, and a one-row output can be 64 million pixels wide.
raster::RgbaImage nearest(const raster::RgbaImage &image, uint32_t width, uint32_t height) {
  raster::RgbaImage out(width, height);
  const auto source_of = [](uint32_t i, uint32_t from, uint32_t to) {
    return std::min(uint32_t((uint64_t(i) * 2 + 1) * from / (uint64_t(to) * 2)), from - 1);
  };
  parallel_ranges(height, 16, [&](size_t begin, size_t end) {
    for (size_t y = begin; y < end; ++y) {
      const uint8_t *source = image.row(source_of(uint32_t(y), image.height, height));
      uint8_t *target = out.row(uint32_t(y));
      for (uint32_t x = 0; x < width; ++x)
        std::memcpy(target + size_t(x) * 4, source + size_t(source_of(x, image.width, width)) * 4, 4);
    }
  });
  return out;
}

// sum[i] += weight x row[i], the inner loop of the resampler's pass down the columns.
[[gnu::target_clones("arch=x86-64-v3", "default"), gnu::optimize("O3", "fp-contract=fast")]] void
add_scaled(float *__restrict sum, const float *__restrict row, float weight, size_t count) {
  for (size_t i = 0; i < count; ++i) sum[i] += weight * row[i];
}

double lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-9) return 1;
  if (x >= 3) return 0;
  const double px = M_PI * x;
  return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

// Lanczos3 read from a table: two sines for every tap made the taps of a long side cost more than
// the resampling itself. Linear steps between 4096 samples per unit stay within 1e-7 of the
// function, finer than the float weights that carry the result.
class Lanczos3Table {
public:
  Lanczos3Table() : samples_(3 * kPerUnit + 2) {
    for (size_t i = 0; i < samples_.size(); ++i) samples_[i] = lanczos3(double(i) / kPerUnit);
  }
  double operator()(double x) const {
    const double at = std::fabs(x) * kPerUnit;
    if (!(at < 3.0 * kPerUnit)) return 0;
    const auto i = size_t(at);
    const double part = at - double(i);
    return samples_[i] + (samples_[i + 1] - samples_[i]) * part;
  }

private:
  static constexpr int kPerUnit = 4096;
  std::vector<double> samples_;
};

const Lanczos3Table &lanczos3_table() {
  static const Lanczos3Table table;
  return table;
}

double triangle(double x) { return std::max(0.0, 1 - std::fabs(x)); }

// One axis of a resampling: which source pixels, with which weights, make each destination pixel.
// Pixel centres sit at half-integers on both sides; when shrinking the filter widens by the
// reduction factor so every source pixel contributes. Taps beyond the edges fall on the edge pixel.
class Axis {
public:
  Axis(uint32_t from, uint32_t to, Filter filter)
      : from_(from), scale_(double(to) / from), stretch_(scale_ < 1 ? 1 / scale_ : 1),
        support_((filter == Filter::lanczos3 ? 3.0 : 1.0) * stretch_), filter_(filter), lanczos3_(lanczos3_table()),
        same_(from == to), stride_(same_ ? 1 : size_t(std::min<double>(from, std::floor(2 * support_) + 3))) {
    // A long enlarged side: its taps are read from a table by the pixel's phase between source
    // pixels (1/16384 of a pixel apart, which moves a result by less than 0.05 of a level).
    if (!same_ && scale_ > 1 && to >= kPhaseTableFrom && from >= stride_) {
      reach_ = filter == Filter::lanczos3 ? 3 : 1;
      phases_.resize((kPhases + 1) * kPhaseTaps);
      for (size_t b = 0; b <= kPhases; ++b) {
        const double phase = double(b) / kPhases;
        float *weights = phases_.data() + b * kPhaseTaps;
        double total = 0, kept[kPhaseTaps] = {};
        for (int k = 0; k < 2 * reach_; ++k) {
          const double x = double(k - reach_ + 1) - phase;
          kept[k] = filter == Filter::lanczos3 ? lanczos3(x) : triangle(x);
          total += kept[k];
        }
        for (int k = 0; k < 2 * reach_; ++k) weights[k] = float(kept[k] / total);
      }
    }
  }

  // The most taps one destination pixel has.
  size_t stride() const { return stride_; }

  // How many consecutive source pixels `count` consecutive destination pixels can draw on.
  size_t reach(size_t count) const {
    if (same_) return count;
    return size_t(std::min<double>(from_, std::floor(double(count - 1) / scale_ + 2 * support_) + 3));
  }

  // A rough count of the multiply-adds per destination pixel, for choosing the order of the passes.
  double cost() const { return same_ ? 1 : std::min<double>(from_, 2 * support_ + 1); }

  // The taps of destination pixel i: `weights` (stride() of them, some possibly 0) belong to
  // consecutive source pixels from the one returned, all inside the image; the weights of taps
  // beyond an edge are added to the edge pixel. A long side has one call per pixel, so this stays
  // free of divisions and library calls.
  uint32_t taps(uint32_t i, float *weights) const {
    if (same_) {
      weights[0] = 1;
      return i;
    }
    const double centre = (i + 0.5) / scale_;
    if (!phases_.empty()) {
      // Source pixel f's centre lies at f + 0.5; the taps are f - reach + 1 ... f + reach.
      const double position = centre - 0.5;
      int64_t f = floor_of(position);
      auto bucket = size_t((position - double(f)) * kPhases + 0.5);
      const int64_t low = f - reach_ + 1;
      if (low >= 0 && low + int64_t(stride_) <= int64_t(from_)) {
        std::copy_n(phases_.data() + bucket * kPhaseTaps, 2 * reach_, weights);
        std::fill(weights + 2 * reach_, weights + stride_, 0.0f);
        return uint32_t(low);
      }
    }
    const int64_t first = floor_of(centre - support_), last = -floor_of(-(centre + support_));
    const int64_t top = int64_t(from_) - 1;
    const auto low = uint32_t(std::min(std::clamp<int64_t>(first, 0, top), int64_t(from_ - stride_)));
    std::fill_n(weights, stride_, 0.0f);
    const double reciprocal = 1 / stretch_;
    double total = 0;
    for (int64_t j = first; j <= last; ++j) {
      const double x = (double(j) + 0.5 - centre) * reciprocal;
      const double w = filter_ == Filter::lanczos3 ? lanczos3_(x) : triangle(x);
      if (w == 0) continue;
      weights[std::clamp<int64_t>(j, 0, top) - low] += float(w);
      total += w;
    }
    if (total == 0) {
      // No tap reached: the nearest source pixel alone.
      weights[std::clamp<int64_t>(floor_of(centre), 0, top) - low] = 1;
      return low;
    }
    const double norm = 1 / total;
    for (size_t k = 0; k < stride_; ++k) weights[k] = float(weights[k] * norm);
    return low;
  }

private:
  static int64_t floor_of(double v) {
    const auto t = int64_t(v);
    return t - (double(t) > v);
  }

  static constexpr uint32_t kPhaseTableFrom = 65536;
  static constexpr size_t kPhases = 16384;
  static constexpr size_t kPhaseTaps = 6;

  uint32_t from_;
  double scale_, stretch_, support_;
  Filter filter_;
  const Lanczos3Table &lanczos3_;
  bool same_;
  size_t stride_;
  int reach_ = 0;
  std::vector<float> phases_; // kPhases + 1 rows of kPhaseTaps weights
};

raster::RgbaImage transpose(const raster::RgbaImage &image) {
  raster::RgbaImage out(image.height, image.width);
  parallel_ranges(image.height, 64, [&](size_t begin, size_t end) {
    for (size_t y = begin; y < end; ++y)
      for (uint32_t x = 0; x < image.width; ++x) std::memcpy(out.at(uint32_t(y), x), image.at(x, uint32_t(y)), 4);
  });
  return out;
}

// Resamples across the rows, then down the columns, handing each finished row of `width` pixels
// (as floats) to store(y, x0, floats, count). The work is cut into column tiles and row ranges;
// each keeps the across-resampled source rows it is drawing on in a small ring, so every source
// row is resampled once per tile, and nothing scales with one side beyond the pixels it makes:
// no tap list as long as the output's side, no float copy of the image.
template <typename Store>
void resample_rows_first(const raster::RgbaImage &image, uint32_t width, uint32_t height, Filter filter,
                         const Store &store) {
  const Axis across(image.width, width, filter);
  const Axis down(image.height, height, filter);
  constexpr uint32_t kBand = 16;
  constexpr uint32_t kTileWidth = 2048;
  const uint32_t tile_width = std::min(width, kTileWidth);
  const size_t tiles = (size_t(width) + tile_width - 1) / tile_width;
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t bands = (size_t(height) + kBand - 1) / kBand;
  const size_t row_parts = std::clamp<size_t>((2 * cores + tiles - 1) / tiles, 1, bands);
  const size_t rows_per_part = (bands + row_parts - 1) / row_parts * kBand;

  // Memory that runs out on a helper thread is reported on the calling thread, where the caller
  // can turn it into a message; escaping a thread would end the program.
  std::atomic<bool> out_of_memory = false;
  parallel_ranges(tiles * row_parts, 1, [&](size_t first_item, size_t end_item) {
    try {
      std::vector<float> across_weights, down_weights(size_t(kBand) * down.stride()), ring, sum;
      std::vector<uint32_t> across_low, down_low(kBand);
      std::vector<int64_t> held;
      for (size_t item = first_item; item < end_item; ++item) {
        const auto x0 = uint32_t((item % tiles) * tile_width);
        const uint32_t columns = std::min(tile_width, width - x0);
        const size_t row_begin = (item / tiles) * rows_per_part;
        const size_t row_end = std::min<size_t>(height, row_begin + rows_per_part);
        if (row_begin >= row_end) continue;
        const size_t floats = size_t(columns) * 4;

        across_weights.resize(size_t(columns) * across.stride());
        across_low.resize(columns);
        for (uint32_t x = 0; x < columns; ++x) across_low[x] = across.taps(x0 + x, across_weights.data() + x * across.stride());

        // Enough rows in the ring for every source row that one band of output rows draws on,
        // rounded up to a power of two so that finding a row's place costs no division.
        const size_t ring_rows = std::bit_ceil(down.reach(kBand));
        const size_t ring_mask = ring_rows - 1;
        ring.resize(ring_rows * floats);
        held.assign(ring_rows, -1);
        sum.resize(floats);

        const auto resample_across = [&](uint32_t y) -> const float * {
          float *row = ring.data() + (y & ring_mask) * floats;
          held[y & ring_mask] = y;
          const uint8_t *source = image.row(y);
          const size_t stride = across.stride();
          for (uint32_t x = 0; x < columns; ++x) {
            const uint8_t *p = source + size_t(across_low[x]) * 4;
            const float *w = across_weights.data() + x * stride;
            float r = 0, g = 0, b = 0, a = 0;
            for (size_t k = 0; k < stride; ++k, p += 4) r += w[k] * p[0], g += w[k] * p[1], b += w[k] * p[2], a += w[k] * p[3];
            row[x * 4] = r, row[x * 4 + 1] = g, row[x * 4 + 2] = b, row[x * 4 + 3] = a;
          }
          return row;
        };
        const auto source_row = [&](uint32_t y) -> const float * {
          const size_t slot = y & ring_mask;
          return held[slot] == int64_t(y) ? ring.data() + slot * floats : resample_across(y);
        };
        // A narrow tile (a picture one or two pixels wide): sums in registers, no call per tap.
        const auto narrow_row = [&]<size_t N>(uint32_t y, uint32_t low, const float *weights) {
          float sums[N] = {};
          for (size_t k = 0; k < down.stride(); ++k) {
            if (weights[k] == 0) continue;
            const float *row = source_row(uint32_t(low + k));
            for (size_t i = 0; i < N; ++i) sums[i] += weights[k] * row[i];
          }
          store(y, x0, sums, columns);
        };

        for (size_t band_start = row_begin; band_start < row_end; band_start += kBand) {
          const size_t band_end = std::min(band_start + kBand, row_end);
          for (size_t y = band_start; y < band_end; ++y)
            down_low[y - band_start] = down.taps(uint32_t(y), down_weights.data() + (y - band_start) * down.stride());
          for (size_t y = band_start; y < band_end; ++y) {
            const uint32_t low = down_low[y - band_start];
            const float *weights = down_weights.data() + (y - band_start) * down.stride();
            if (floats == 4) {
              narrow_row.template operator()<4>(uint32_t(y), low, weights);
              continue;
            }
            if (floats == 8) {
              narrow_row.template operator()<8>(uint32_t(y), low, weights);
              continue;
            }
            std::fill(sum.begin(), sum.end(), 0.0f);
            for (size_t k = 0; k < down.stride(); ++k)
              if (weights[k] != 0) add_scaled(sum.data(), source_row(uint32_t(low + k)), weights[k], floats);
            store(uint32_t(y), x0, sum.data(), columns);
          }
        }
      }
    } catch (const std::bad_alloc &) {
      out_of_memory = true;
    }
  });
  if (out_of_memory) throw std::bad_alloc();
}

uint8_t to_byte(float value) { return uint8_t(std::clamp(value + 0.5f, 0.0f, 255.0f)); }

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
  // Either pass may go first; the other order turns the picture, resamples and writes the result
  // turned back. The cheaper order is the one whose first pass makes fewer pixels: resampling the
  // source across into a long side it does not need (1920 x 1080 to 64,000,000 x 1) would
  // multiply the work by the other side's length.
  const Axis x_axis(image.width, width, filter), y_axis(image.height, height, filter);
  const double pixels = double(width) * height;
  const double rows_first = double(image.height) * width * x_axis.cost() + pixels * y_axis.cost();
  const double columns_first = double(image.width) * height * y_axis.cost() + pixels * x_axis.cost() + double(image.width) * image.height;
  raster::RgbaImage out(width, height);
  if (rows_first <= columns_first) {
    resample_rows_first(image, width, height, filter, [&](uint32_t y, uint32_t x0, const float *row, uint32_t count) {
      uint8_t *target = out.at(x0, y);
      for (size_t i = 0; i < size_t(count) * 4; ++i) target[i] = to_byte(row[i]);
    });
  } else {
    // Row y of the turned result is column y of the result.
    resample_rows_first(transpose(image), height, width, filter,
                        [&](uint32_t y, uint32_t x0, const float *row, uint32_t count) {
                          for (uint32_t i = 0; i < count; ++i) {
                            uint8_t *target = out.at(y, x0 + i);
                            for (size_t c = 0; c < 4; ++c) target[c] = to_byte(row[i * 4 + c]);
                          }
                        });
  }
  return out;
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
