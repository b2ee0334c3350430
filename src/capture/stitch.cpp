#include "capture/stitch.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace capture::stitch {

namespace {

// ---- reading rows ----
//
// Every colour byte of every row goes into its hash and its band means, so each push reads the
// whole frame: both run over 16 bytes at a time with the vector unit every x86-64 has, and a plain
// version (the reference, and what other machines run) computes the same values.
//
// The hash keeps eight independent 64-bit lanes over a stripe of 16 pixels (two pixels a word),
// mixes each word with a key that depends on its place in a block of 16 stripes, and scrambles the
// lanes after every block, so that where a pixel lies matters as much as its colour.

constexpr size_t kLanes = 8;         // 64-bit words per stripe
constexpr size_t kBlockStripes = 16; // stripes between scrambles
constexpr size_t kStripePixels = kLanes * 2;
constexpr uint64_t kColourBytes = 0x00ffffff00ffffffULL; // two RGBA pixels without their alpha
constexpr uint64_t kPrime32 = 0x9e3779b1ULL;
constexpr uint64_t kPrime64 = 0x9e3779b185ebca87ULL;

constexpr uint64_t splitmix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Fixed keys: lane i of stripe s in a block is mixed with kStripeKeys[s + i]; the last, partial
// stripe, the scramble and the final fold have keys of their own.
template <size_t N>
constexpr std::array<uint64_t, N> keys(uint64_t seed) {
  std::array<uint64_t, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = splitmix(seed * 1000 + i);
  return out;
}
alignas(16) constexpr auto kStripeKeys = keys<kBlockStripes + kLanes>(1);
alignas(16) constexpr auto kTailKeys = keys<kLanes>(2);
alignas(16) constexpr auto kScrambleKeys = keys<kLanes>(3);
constexpr auto kFoldKeys = keys<kLanes>(4);
constexpr auto kBandKeys = keys<kBands>(6);
alignas(16) constexpr auto kStartLanes = keys<kLanes>(5);

using Lanes = std::array<uint64_t, kLanes>;

// One stripe into the lanes: the word itself (so nothing is lost where a half of the keyed word is
// zero) plus the product of the keyed word's halves.
void accumulate_plain(Lanes &acc, const uint8_t *stripe, const uint64_t *key) {
  for (size_t i = 0; i < kLanes; ++i) {
    uint64_t word;
    std::memcpy(&word, stripe + 8 * i, 8);
    word &= kColourBytes;
    const uint64_t keyed = word ^ key[i];
    acc[i] += word + uint64_t(uint32_t(keyed)) * uint32_t(keyed >> 32);
  }
}

Lanes hash_lanes_plain(const uint8_t *rgba, size_t pixels) {
  Lanes acc = kStartLanes;
  const size_t stripes = pixels / kStripePixels;
  for (size_t s = 0; s < stripes; ++s) {
    accumulate_plain(acc, rgba + s * kStripePixels * 4, kStripeKeys.data() + s % kBlockStripes);
    if (s % kBlockStripes == kBlockStripes - 1)
      for (size_t i = 0; i < kLanes; ++i) acc[i] = (acc[i] ^ (acc[i] >> 47) ^ kScrambleKeys[i]) * kPrime32;
  }
  if (const size_t rest = pixels % kStripePixels; rest > 0) {
    std::array<uint8_t, kStripePixels * 4> tail{};
    std::memcpy(tail.data(), rgba + stripes * kStripePixels * 4, rest * 4);
    accumulate_plain(acc, tail.data(), kTailKeys.data());
  }
  return acc;
}

using Edges = std::array<uint32_t, kBands + 1>;
// Per band, the sums of the red, green, blue and alpha bytes of its pixels.
using BandSums = std::array<std::array<uint32_t, 4>, kBands>;

void band_sums_plain(const uint8_t *row, const Edges &edges, BandSums &out) {
  for (size_t k = 0; k < kBands; ++k) {
    const uint32_t count = std::max<uint32_t>(1, edges[k + 1] - edges[k]);
    out[k] = {};
    for (size_t x = edges[k]; x < edges[k] + count; ++x)
      for (size_t c = 0; c < 4; ++c) out[k][c] += row[4 * x + c];
  }
}

#if defined(__SSE2__)

// The hash reads a frame from memory front to back; asking for the bytes a row or so ahead keeps
// the reading going while the vector unit works. A hint only: addresses past the frame are harmless.
constexpr size_t kReadAhead = 8192;

void accumulate_sse2(__m128i (&acc)[4], const uint8_t *stripe, const uint64_t *key) {
  const __m128i colours = _mm_set1_epi64x(int64_t(kColourBytes));
  for (size_t j = 0; j < 4; ++j) {
    const __m128i words = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(stripe) + j), colours);
    const __m128i keyed = _mm_xor_si128(words, _mm_loadu_si128(reinterpret_cast<const __m128i *>(key + 2 * j)));
    const __m128i product = _mm_mul_epu32(keyed, _mm_srli_epi64(keyed, 32));
    acc[j] = _mm_add_epi64(acc[j], _mm_add_epi64(words, product));
  }
}

Lanes hash_lanes_sse2(const uint8_t *rgba, size_t pixels) {
  __m128i acc[4];
  for (size_t j = 0; j < 4; ++j) acc[j] = _mm_load_si128(reinterpret_cast<const __m128i *>(kStartLanes.data()) + j);
  const __m128i prime = _mm_set1_epi64x(int64_t(kPrime32));
  const size_t stripes = pixels / kStripePixels;
  for (size_t s = 0; s < stripes; ++s) {
    _mm_prefetch(reinterpret_cast<const char *>(rgba + s * kStripePixels * 4 + kReadAhead), _MM_HINT_T0);
    accumulate_sse2(acc, rgba + s * kStripePixels * 4, kStripeKeys.data() + s % kBlockStripes);
    if (s % kBlockStripes == kBlockStripes - 1)
      for (size_t j = 0; j < 4; ++j) {
        const __m128i key = _mm_load_si128(reinterpret_cast<const __m128i *>(kScrambleKeys.data()) + j);
        const __m128i mixed = _mm_xor_si128(_mm_xor_si128(acc[j], _mm_srli_epi64(acc[j], 47)), key);
        // A 64-bit lane times a 32-bit constant: the low half's product plus the high half's, moved up.
        acc[j] = _mm_add_epi64(_mm_mul_epu32(mixed, prime),
                               _mm_slli_epi64(_mm_mul_epu32(_mm_srli_epi64(mixed, 32), prime), 32));
      }
  }
  if (const size_t rest = pixels % kStripePixels; rest > 0) {
    alignas(16) std::array<uint8_t, kStripePixels * 4> tail{};
    std::memcpy(tail.data(), rgba + stripes * kStripePixels * 4, rest * 4);
    accumulate_sse2(acc, tail.data(), kTailKeys.data());
  }
  Lanes out;
  for (size_t j = 0; j < 4; ++j) _mm_storeu_si128(reinterpret_cast<__m128i *>(out.data()) + j, acc[j]);
  return out;
}

// Each band is read 4 pixels at a time into 16-bit sums, widened before they could overflow; its
// last few pixels are read as a whole group with the pixels beyond the band masked off. Needs every
// band at least a pixel wide.
void band_sums_sse2(const uint8_t *row, uint32_t width, const Edges &edges, BandSums &out) {
  constexpr uint32_t kGroup = 4, kAddsPerWidening = 128;
  alignas(16) static constexpr int32_t kOnes[2 * kGroup] = {-1, -1, -1, -1, 0, 0, 0, 0};
  const __m128i zero = _mm_setzero_si128();
  const auto add_bytes = [zero](__m128i sum, __m128i v) {
    return _mm_add_epi16(sum, _mm_add_epi16(_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)));
  };
  const auto widened = [zero](__m128i v) { return _mm_add_epi32(_mm_unpacklo_epi16(v, zero), _mm_unpackhi_epi16(v, zero)); };
  for (size_t k = 0; k < kBands; ++k) {
    uint32_t x = edges[k];
    const uint32_t end = edges[k + 1];
    __m128i wide = zero;
    while (end - x >= kGroup) {
      __m128i narrow = zero;
      for (uint32_t i = std::min(kAddsPerWidening, (end - x) / kGroup); i > 0; --i, x += kGroup)
        narrow = add_bytes(narrow, _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 4 * size_t(x))));
      wide = _mm_add_epi32(wide, widened(narrow));
    }
    if (const uint32_t rest = end - x; rest > 0) {
      __m128i v;
      if (width - x >= kGroup) {
        v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 4 * size_t(x)));
      } else { // the row's last pixels: nothing may be read past them
        alignas(16) std::array<uint8_t, 4 * kGroup> last{};
        std::memcpy(last.data(), row + 4 * size_t(x), 4 * rest);
        v = _mm_load_si128(reinterpret_cast<const __m128i *>(last.data()));
      }
      v = _mm_and_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i *>(kOnes + kGroup - rest)));
      wide = _mm_add_epi32(wide, widened(add_bytes(zero, v)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out[k].data()), wide);
  }
}

#endif

#if defined(__x86_64__)

// The same with 32 bytes at a time, on processors that have 256-bit integer vectors.
[[gnu::target("avx2")]] void accumulate_avx2(__m256i (&acc)[2], const uint8_t *stripe, const uint64_t *key) {
  const __m256i colours = _mm256_set1_epi64x(int64_t(kColourBytes));
  for (size_t j = 0; j < 2; ++j) {
    const __m256i words =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(stripe) + j), colours);
    const __m256i keyed =
        _mm256_xor_si256(words, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(key + 4 * j)));
    const __m256i product = _mm256_mul_epu32(keyed, _mm256_srli_epi64(keyed, 32));
    acc[j] = _mm256_add_epi64(acc[j], _mm256_add_epi64(words, product));
  }
}

[[gnu::target("avx2")]] Lanes hash_lanes_avx2(const uint8_t *rgba, size_t pixels) {
  __m256i acc[2];
  for (size_t j = 0; j < 2; ++j) acc[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kStartLanes.data()) + j);
  const __m256i prime = _mm256_set1_epi64x(int64_t(kPrime32));
  const size_t stripes = pixels / kStripePixels;
  for (size_t s = 0; s < stripes; ++s) {
    _mm_prefetch(reinterpret_cast<const char *>(rgba + s * kStripePixels * 4 + kReadAhead), _MM_HINT_T0);
    accumulate_avx2(acc, rgba + s * kStripePixels * 4, kStripeKeys.data() + s % kBlockStripes);
    if (s % kBlockStripes == kBlockStripes - 1)
      for (size_t j = 0; j < 2; ++j) {
        const __m256i key = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kScrambleKeys.data()) + j);
        const __m256i mixed = _mm256_xor_si256(_mm256_xor_si256(acc[j], _mm256_srli_epi64(acc[j], 47)), key);
        acc[j] = _mm256_add_epi64(_mm256_mul_epu32(mixed, prime),
                                  _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(mixed, 32), prime), 32));
      }
  }
  if (const size_t rest = pixels % kStripePixels; rest > 0) {
    std::array<uint8_t, kStripePixels * 4> tail{};
    std::memcpy(tail.data(), rgba + stripes * kStripePixels * 4, rest * 4);
    accumulate_avx2(acc, tail.data(), kTailKeys.data());
  }
  Lanes out;
  for (size_t j = 0; j < 2; ++j) _mm256_storeu_si256(reinterpret_cast<__m256i *>(out.data()) + j, acc[j]);
  return out;
}

[[gnu::target("avx2")]] inline __m256i add_bytes_avx2(__m256i sum, __m256i v) {
  const __m256i zero = _mm256_setzero_si256();
  return _mm256_add_epi16(sum, _mm256_add_epi16(_mm256_unpacklo_epi8(v, zero), _mm256_unpackhi_epi8(v, zero)));
}

[[gnu::target("avx2")]] inline __m256i widened_avx2(__m256i v) {
  const __m256i zero = _mm256_setzero_si256();
  return _mm256_add_epi32(_mm256_unpacklo_epi16(v, zero), _mm256_unpackhi_epi16(v, zero));
}

[[gnu::target("avx2")]] void band_sums_avx2(const uint8_t *row, uint32_t width, const Edges &edges, BandSums &out) {
  constexpr uint32_t kGroup = 8, kAddsPerWidening = 128;
  alignas(32) static constexpr int32_t kOnes[2 * kGroup] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
  const __m256i zero = _mm256_setzero_si256();
  for (size_t k = 0; k < kBands; ++k) {
    uint32_t x = edges[k];
    const uint32_t end = edges[k + 1];
    __m256i wide = zero;
    while (end - x >= kGroup) {
      __m256i narrow = zero;
      for (uint32_t i = std::min(kAddsPerWidening, (end - x) / kGroup); i > 0; --i, x += kGroup)
        narrow = add_bytes_avx2(narrow, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + 4 * size_t(x))));
      wide = _mm256_add_epi32(wide, widened_avx2(narrow));
    }
    if (const uint32_t rest = end - x; rest > 0) {
      __m256i v;
      if (width - x >= kGroup) {
        v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + 4 * size_t(x)));
      } else {
        alignas(32) std::array<uint8_t, 4 * kGroup> last{};
        std::memcpy(last.data(), row + 4 * size_t(x), 4 * rest);
        v = _mm256_load_si256(reinterpret_cast<const __m256i *>(last.data()));
      }
      v = _mm256_and_si256(v, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kOnes + kGroup - rest)));
      wide = _mm256_add_epi32(wide, widened_avx2(add_bytes_avx2(zero, v)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out[k].data()),
                     _mm_add_epi32(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1)));
  }
}

#endif

Lanes hash_lanes(const uint8_t *rgba, size_t pixels, RowReader reader) {
  switch (reader) {
#if defined(__x86_64__)
  case RowReader::Wide: return hash_lanes_avx2(rgba, pixels);
#endif
#if defined(__SSE2__)
  case RowReader::Vector: return hash_lanes_sse2(rgba, pixels);
#endif
  default: return hash_lanes_plain(rgba, pixels);
  }
}

void band_sums(const uint8_t *row, uint32_t width, const Edges &edges, BandSums &out, RowReader reader) {
  // The vector readers split groups of pixels between bands; rows too narrow for every band to
  // have a pixel of its own are read plainly.
  if (width >= kBands) switch (reader) {
#if defined(__x86_64__)
    case RowReader::Wide: return band_sums_avx2(row, width, edges, out);
#endif
#if defined(__SSE2__)
    case RowReader::Vector: return band_sums_sse2(row, width, edges, out);
#endif
    default: break;
    }
  band_sums_plain(row, edges, out);
}

uint64_t fold(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return uint64_t(product) ^ uint64_t(product >> 64);
}

// Exact matches shorter than this, or over fewer distinct rows, are as likely chance as overlap.
constexpr size_t kMinExactRows = 4;
constexpr size_t kMinExactDistinct = 3;
constexpr size_t kMinApproximateDistinct = 5;
constexpr double kMaxSearchError = 65.0;
constexpr double kMaxConfirmError = 75.0;

// Counts distinct values up to a small threshold. The thresholds are tiny, so a short list of the
// values seen so far beats a hash set and lets the caller stop as soon as the answer is known.
class DistinctValues {
public:
  explicit DistinctValues(size_t wanted) : wanted_(wanted) { assert(wanted <= seen_.size()); }

  // Whether `wanted` distinct values have now been seen.
  bool add(uint64_t value) {
    if (reached()) return true;
    if (std::find(seen_.begin(), seen_.begin() + count_, value) == seen_.begin() + count_) seen_[count_++] = value;
    return reached();
  }
  bool reached() const { return count_ >= wanted_; }

private:
  std::array<uint64_t, 8> seen_{};
  size_t count_ = 0;
  size_t wanted_;
};

bool has_distinct(std::span<const uint64_t> values, size_t wanted) {
  DistinctValues distinct(wanted);
  for (const uint64_t value : values)
    if (distinct.add(value)) return true;
  return distinct.reached();
}

// Keeps the top `rows` of `image` and hands the whole pages of the rest of its buffer back to the
// system without moving anything: a strip cut from a frame then costs neither a fresh allocation
// (and the page faults of touching it) nor memory for the rows it dropped.
void shrink_in_place(raster::RgbaImage &image, uint32_t rows) {
  image.height = rows;
  image.pixels.resize(image.stride() * rows);
  static const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
  const uintptr_t base = reinterpret_cast<uintptr_t>(image.pixels.data());
  const uintptr_t from = (base + image.pixels.size() + page - 1) & ~(page - 1);
  const uintptr_t to = (base + image.pixels.capacity()) & ~(page - 1);
  // The pages lie wholly inside the buffer, which nothing reads past its size; should the system
  // refuse, the memory just stays in use.
  if (to > from) ::madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
}

std::span<const uint64_t> slice(const std::vector<uint64_t> &v, size_t from, size_t to) {
  return std::span<const uint64_t>(v).subspan(from, to - from);
}

// Rows of the new frame that lie below the rows already seen, found by comparing smoothed samples.
// Returns h when no offset is convincing.
size_t approximate_shift(const Rows &previous, const Rows &next, size_t n, size_t header, double overlap) {
  const size_t h = next.hashes.size();
  const double p = std::min(0.4, std::max(0.1, overlap));
  const double wanted = std::ceil((p * double(n)) * 0.4);
  const size_t m = std::max<size_t>(6, wanted > 0.0 ? size_t(wanted) : 0);
  const size_t limit = m > n ? 0 : n - m;
  if (limit <= 1) return h;
  const size_t start = std::min(n / 3, header);

  double best_error = std::numeric_limits<double>::infinity();
  size_t best_offset = 0;
  for (size_t k = 1;; ++k) {
    const size_t count = n >= start + k ? n - start - k : 0;
    if (count < m) break;
    const double error = Rows::alignment_error(next.signatures, previous.signatures, start, count, k,
                                               std::max<size_t>(1, count / 32));
    if (best_error > error) best_offset = k;
    best_error = std::min(best_error, error);
    if (k + 1 >= limit) break;
  }
  if (!(best_error < kMaxSearchError)) return h;

  const size_t count = n - start - best_offset;
  if (!has_distinct(slice(next.hashes, start, start + count), kMinApproximateDistinct)) return h;
  const double confirm = Rows::alignment_error(next.signatures, previous.signatures, start, count, best_offset,
                                               std::max<size_t>(1, count / 64));
  return confirm < kMaxConfirmError ? best_offset : h;
}

// Failure function of `pattern`: entry i is the length of the longest proper prefix of
// pattern[0, i] that is also a suffix of it.
std::vector<size_t> prefix_function(std::span<const uint64_t> pattern) {
  std::vector<size_t> prefix(pattern.size(), 0);
  for (size_t i = 1, q = 0; i < pattern.size(); ++i) {
    while (q > 0 && pattern[i] != pattern[q]) q = prefix[q - 1];
    if (pattern[i] == pattern[q]) ++q;
    prefix[i] = q;
  }
  return prefix;
}

// Whether `run` occurs somewhere in `text` as consecutive values.
bool occurs_in(std::span<const uint64_t> run, std::span<const uint64_t> text) {
  if (run.empty()) return true;
  const std::vector<size_t> prefix = prefix_function(run);
  size_t q = 0;
  for (const uint64_t value : text) {
    while (q > 0 && run[q] != value) q = prefix[q - 1];
    if (run[q] == value && ++q == run.size()) return true;
  }
  return false;
}

// A band at the top of the new frame that the previous frame did not show there, such as a table
// header that scrolled with the page and has now stuck to the top of the view, hides the overlap
// from both the header rule (the top rows differ) and the approximate search (the band weighs on
// every offset). The overlap is still exact below the band: find the first band height that
// uncovers a trustworthy one.
//
// Such a header was on screen, scrolling, in the previous frame. A band the previous frame never
// showed means the match below it is chance, a list row or line of text that repeats in a frame
// that does not overlap at all, and taking it would throw the band's new rows away; only rows that
// did not move at all (the whole rest of the frame in place) need no such proof.
std::optional<size_t> shift_below_new_band(const std::vector<uint64_t> &next, const std::vector<uint64_t> &previous,
                                           size_t n) {
  for (size_t band = 1; band <= n / 3; ++band) {
    const size_t below = overlap_length(slice(next, band, n), slice(previous, band, n));
    if (below < kMinExactRows || !has_distinct(slice(next, band, band + below), kMinExactDistinct)) continue;
    const size_t shift = (n - band) - below;
    if (shift == 0 || occurs_in(slice(next, 0, band), slice(previous, 0, n))) return shift;
  }
  return std::nullopt;
}

struct Decision {
  size_t shift;
  size_t footer;
};

// An overlap found by prefix-function matching, and the next longest one: a border of the first
// (0 when none).
struct Overlap {
  size_t longest = 0, next = 0;
};

Overlap overlaps(std::span<const uint64_t> pattern, std::span<const uint64_t> text) {
  const size_t longest = overlap_length(pattern, text);
  if (longest == 0) return {};
  return {longest, prefix_function(pattern.first(longest)).back()};
}

bool trusted(std::span<const uint64_t> rows) {
  return rows.size() >= kMinExactRows && has_distinct(rows, kMinExactDistinct);
}

// Whether a row of the new frame shows a row of the previous one through something translucent
// that stays put on screen and is the same all along the row, such as the shadow a bar fixed at the
// top casts on the page scrolling under it: each colour value of the previous row then became one
// value (give or take the rounding), in the same order and no further apart. Rows of other content,
// or of the same content moved sideways or blurred, do not map so. Columns [skip_from, skip_to) are
// left out.
bool through_layer(const uint8_t *next, const uint8_t *previous, uint32_t width, uint32_t skip_from,
                   uint32_t skip_to) {
  for (size_t c = 0; c < 3; ++c) {
    std::array<int16_t, 256> became;
    became.fill(-1);
    for (uint32_t x = 0; x < width; ++x) {
      if (x == skip_from) x = skip_to;
      if (x >= width) break;
      const uint8_t was = previous[4 * size_t(x) + c], is = next[4 * size_t(x) + c];
      if (became[was] < 0) became[was] = is;
      else if (std::abs(became[was] - int(is)) > 1) return false;
    }
    int last_was = -1, last_is = 0;
    for (int was = 0; was < 256; ++was) {
      if (became[was] < 0) continue;
      if (last_was >= 0 && (became[was] < last_is - 1 || became[was] - last_is > was - last_was + 1)) return false;
      last_was = was, last_is = became[was];
    }
  }
  return true;
}

// The frames whose rows the hashes stand for, for the rows that hashes alone cannot judge.
struct Frames {
  const raster::RgbaImage &next, &previous;
  uint32_t skip_from = 0, skip_to = 0; // columns the hashes leave out

  bool seen_through_layer(size_t next_row, size_t previous_row) const {
    return through_layer(next.row(uint32_t(next_row)), previous.row(uint32_t(previous_row)), next.width, skip_from,
                         skip_to);
  }
};

// An exact overlap that starts some rows below the header: the rows between show what the
// previous frame showed there, through a shadow or tint fixed on screen (`through_layer`).
// A browser's bar casts such a shadow over the top rows of the page under it, and they differ in
// every frame. Without that proof the rows between would be new, and a run below them that ends
// the previous frame as well would be chance. Of several such overlaps the longest counts, or with
// `unique` none.
std::optional<size_t> shaded_shift(const std::vector<uint64_t> &a, const std::vector<uint64_t> &b, size_t n,
                                   size_t header, bool unique, const Frames &frames) {
  std::optional<size_t> found;
  // The overlap's last row in the new frame, `end` - 1, shows the previous frame's last row.
  for (size_t end = n; end >= header + kMinExactRows; --end) {
    size_t top = end;
    while (top > header && a[top - 1] == b[n - end + top - 1]) --top;
    if (top == header || top - header > n / 3 || !trusted(slice(a, top, end))) continue;
    const size_t shift = n - end;
    bool shaded = true;
    for (size_t r = header; r < top && shaded; ++r) shaded = frames.seen_through_layer(r, r + shift);
    if (!shaded) continue;
    if (!unique) return shift;
    if (found) return std::nullopt;
    found = shift;
  }
  return found;
}

// The shift the exact overlaps give for the rows above the footer (n of them): of the whole area,
// then below the rows that did not change at the top (`header`), then further below, past rows
// shaded by something fixed on screen. With `unique`, an overlap counts only when no shorter one
// would count too: rows compared without part of their width may repeat (lines of text alike but
// for a number at their start), and then any repeat fits.
std::optional<size_t> exact_shift(const std::vector<uint64_t> &a, const std::vector<uint64_t> &b, size_t n,
                                  size_t header, bool unique, const Frames &frames) {
  if (n == 0) return std::nullopt;
  const auto counts = [&](size_t from, const Overlap &o) {
    return trusted(slice(a, from, from + o.longest)) && !(unique && trusted(slice(a, from, from + o.next)));
  };
  const Overlap whole = overlaps(slice(a, 0, n), slice(b, 0, n));
  if (counts(0, whole)) return n - whole.longest;
  if (header < n) {
    const Overlap below = overlaps(slice(a, header, n), slice(b, header, n));
    if (counts(header, below)) return (n - header) - below.longest;
    return shaded_shift(a, b, n, header, unique, frames);
  }
  return std::nullopt;
}

// Which rows of a new frame could equal rows of the previous one outside a band or two, judged by
// band means: rows whose pixels are alike in a band have alike means there. Hashing every band of
// every row and searching 43 ways is then only done where some exclusion could find an overlap.
class BandMatches {
public:
  BandMatches(const Rows &previous, const Rows &next) : next_(next), unmatched_(next.samples.size()) {
    // A bit per band and mean colour that some row of the previous frame has; a shared bit only
    // lets more rows through.
    std::vector<uint64_t> seen(kSeenBits / 64, 0);
    for (const Strip &strip : previous.samples)
      for (size_t k = 0; k < kBands; ++k) {
        const uint32_t bit = slot(k, strip.data() + 3 * k);
        seen[bit / 64] |= uint64_t(1) << (bit % 64);
      }
    for (size_t y = 0; y < unmatched_.size(); ++y) {
      uint32_t bands = 0;
      for (size_t k = 0; k < kBands; ++k) {
        const uint32_t bit = slot(k, next.samples[y].data() + 3 * k);
        if (!(seen[bit / 64] >> (bit % 64) & 1)) bands |= uint32_t(1) << k;
      }
      unmatched_[y] = bands;
      // A row unlike the previous frame in three bands or more matches under no exclusion.
      nearly_ += std::popcount(bands) <= 2;
    }
  }

  // Whether leaving out bands [first, first + count) could show an exact overlap: it needs a run
  // of at least kMinExactRows rows, over kMinExactDistinct different ones, that each match some
  // row of the previous frame outside those bands.
  bool may_match(size_t first, size_t count) const {
    if (nearly_ < kMinExactRows) return false;
    const uint32_t outside = ~(((uint32_t(1) << count) - 1) << first);
    size_t run = 0;
    DistinctValues distinct(kMinExactDistinct);
    for (size_t y = 0; y < unmatched_.size(); ++y) {
      if (unmatched_[y] & outside) {
        run = 0;
        distinct = DistinctValues(kMinExactDistinct);
        continue;
      }
      ++run;
      if (distinct.add(next_.hashes[y]) && run >= kMinExactRows) return true;
    }
    return false;
  }

private:
  static constexpr int kSeenLog = 17;
  static constexpr uint32_t kSeenBits = uint32_t(1) << kSeenLog;
  static uint32_t slot(size_t band, const uint8_t *mean) {
    const uint32_t key = uint32_t(band) << 24 | uint32_t(mean[0]) << 16 | uint32_t(mean[1]) << 8 | mean[2];
    return uint32_t((uint64_t(key) * kPrime64) >> (64 - kSeenLog));
  }

  const Rows &next_;
  std::vector<uint32_t> unmatched_; // per row of the new frame, the bands no previous row matches
  size_t nearly_ = 0; // rows unmatched in two bands at most
};

// How many rows at the bottom of `next` are new, and how many rows of fixed footer both share.
Decision decide(Rows &previous, const raster::RgbaImage &previous_frame, Rows &next,
                const raster::RgbaImage &next_frame, double overlap) {
  const std::vector<uint64_t> &a = next.hashes;
  const std::vector<uint64_t> &b = previous.hashes;
  const size_t h = a.size();
  const size_t footer = footer_rows(b, a);

  if (a == b) return {0, footer};

  // A frame that only changed in a small band (a blinking cursor, a hover highlight) shows nothing
  // new; the distinct-value rule keeps a plain page that did scroll from counting as unchanged.
  size_t equal = 0;
  for (size_t i = 0; i < h; ++i) equal += a[i] == b[i];
  if (100 * equal >= 92 * h) {
    DistinctValues distinct(8);
    for (size_t i = 0; i < h && !distinct.reached(); ++i)
      if (a[i] == b[i]) distinct.add(a[i]);
    if (distinct.reached()) return {0, footer};
  }

  const size_t n = h - footer;
  size_t header = 0;
  while (header < n && a[header] == b[header]) ++header;
  if (const std::optional<size_t> shift = exact_shift(a, b, n, header, false, Frames{next_frame, previous_frame}))
    return {*shift, footer};

  // Something narrow that stays put on screen while the page moves under it (a scrollbar's thumb,
  // a caret, a spinner) changes the overlap's rows inside one band across the row, or two side by
  // side; the overlap is still exact outside them, footer and all, and may be no shift at all (the
  // narrow thing changed in place). Rows compared outside some bands may repeat, though (lines of
  // text alike but for their numbers): then only an overlap that no shorter one could stand in for
  // counts.
  const BandMatches matches(previous, next);
  const Edges edges = band_edges(uint32_t(next_frame.width));
  for (size_t width = 1; width <= 2; ++width)
    for (size_t first = 0; first + width <= kBands; ++first) {
      if (!matches.may_match(first, width)) continue;
      previous.hash_bands(previous_frame);
      next.hash_bands(next_frame);
      const Frames frames{next_frame, previous_frame, edges[first], edges[first + width]};
      const std::vector<uint64_t> a_out = next.hashes_without(first, width);
      const std::vector<uint64_t> b_out = previous.hashes_without(first, width);
      const size_t footer_out = footer_rows(b_out, a_out);
      const size_t n_out = h - footer_out;
      size_t header_out = 0;
      while (header_out < n_out && a_out[header_out] == b_out[header_out]) ++header_out;
      if (const std::optional<size_t> shift = exact_shift(a_out, b_out, n_out, header_out, true, frames))
        return {*shift, footer_out};
    }

  const size_t shift = approximate_shift(previous, next, n, header, overlap);
  if (shift == h)
    if (const std::optional<size_t> below = shift_below_new_band(a, b, n)) return {*below, footer};
  return {shift, footer};
}

} // namespace

std::span<const RowReader> row_readers() {
  static const std::vector<RowReader> readers = [] {
    std::vector<RowReader> out;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) out.push_back(RowReader::Wide);
#endif
#if defined(__SSE2__)
    out.push_back(RowReader::Vector);
#endif
    out.push_back(RowReader::Plain);
    return out;
  }();
  return readers;
}

std::array<uint32_t, kBands + 1> band_edges(uint32_t width) {
  Edges edges{};
  for (uint64_t k = 0; k <= kBands; ++k) edges[k] = uint32_t(k * width / kBands);
  return edges;
}

namespace {

uint64_t avalanche(uint64_t hash) {
  hash ^= hash >> 37;
  hash *= 0x165667919e3779f9ULL;
  return hash ^ (hash >> 32);
}

uint64_t finished(const Lanes &acc, size_t pixels) {
  uint64_t hash = uint64_t(pixels) * kPrime64;
  for (size_t i = 0; i < kLanes; i += 2) hash += fold(acc[i] ^ kFoldKeys[i], acc[i + 1] ^ kFoldKeys[i + 1]);
  return avalanche(hash);
}

// Each band's share of a hash of its row: the hash of the band's pixels keyed by where the band
// lies. The shares sum to what that row hash mixes, so the hash of the row without some bands is
// the same sum less theirs.
void hash_band_shares(const uint8_t *row, const Edges &edges, uint64_t *shares, RowReader reader) {
  for (size_t k = 0; k < kBands; ++k) {
    const size_t count = std::max<uint32_t>(1, edges[k + 1] - edges[k]);
    shares[k] = (finished(hash_lanes(row + size_t(edges[k]) * 4, count, reader), count) ^ kBandKeys[k]) * kPrime64;
  }
}

} // namespace

uint64_t row_hash(const uint8_t *rgba, size_t pixels, RowReader reader) {
  return finished(hash_lanes(rgba, pixels, reader), pixels);
}

namespace {

// Where a frame's strips come from: each band's pixels, and its single column.
struct StripLayout {
  Edges edges;
  std::array<uint32_t, kBands> columns;
  // Truncated division by a band's pixel count as a multiply and a shift, exact for the sums of
  // bands up to 4096 pixels wide (rows up to 90,112); wider ones divide.
  std::array<uint64_t, kBands> reciprocals;
  bool wide = false;

  explicit StripLayout(uint32_t width) : edges(band_edges(width)) {
    for (size_t k = 0; k < kBands; ++k) {
      const uint64_t count = std::max<uint32_t>(1, edges[k + 1] - edges[k]);
      columns[k] = uint32_t(std::min<uint64_t>(width == 0 ? 0 : width - 1, (k + 1) * uint64_t(width) / (kBands + 1)));
      reciprocals[k] = ((uint64_t(1) << 32) + count - 1) / count;
      wide |= count > 4096;
    }
  }
  uint8_t mean(uint32_t sum, size_t k) const {
    return uint8_t(wide ? sum / std::max<uint32_t>(1, edges[k + 1] - edges[k]) : (sum * reciprocals[k]) >> 32);
  }
};

// The strip of one row: its band means, then its single columns.
void row_strip(const uint8_t *row, uint32_t width, const StripLayout &layout, Strip &strip, RowReader reader) {
  BandSums sums;
  band_sums(row, width, layout.edges, sums, reader);
  for (size_t k = 0; k < kBands; ++k) {
    const uint8_t *pixel = row + size_t(layout.columns[k]) * 4;
    for (size_t c = 0; c < 3; ++c) {
      strip[3 * k + c] = layout.mean(sums[k][c], k);
      strip[kBandBytes + 3 * k + c] = pixel[c];
    }
  }
}

} // namespace

std::vector<Strip> sample_rows(const raster::RgbaImage &frame, RowReader reader) {
  const StripLayout layout(frame.width);
  std::vector<Strip> strips(frame.height);
  for (uint32_t y = 0; y < frame.height; ++y) row_strip(frame.row(y), frame.width, layout, strips[y], reader);
  return strips;
}

namespace {

// Truncated x / 7 for the sums of up to 7 bytes: a multiply and a shift the vector unit does at
// once for many (exact while 5x < 2^16).
constexpr uint16_t kSevenths = 9363;

[[gnu::target_clones("arch=x86-64-v3", "default"), gnu::optimize("O3")]] void
smooth_full(const Strip *strips, size_t from, size_t to, std::array<uint16_t, kStripBytes> &sum, Strip *out) {
  // Row i takes rows i-3..i+3; the window slides one row per step.
  for (size_t i = from; i < to; ++i) {
    const Strip &entering = strips[i + 3];
    const Strip &leaving = strips[i - 4];
    for (size_t j = 0; j < kStripBytes; ++j) {
      sum[j] = uint16_t(sum[j] + entering[j] - leaving[j]);
      out[i][j] = uint8_t((uint32_t(sum[j]) * kSevenths) >> 16);
    }
  }
}

} // namespace

std::vector<Strip> smooth_rows(std::span<const Strip> strips) {
  const size_t h = strips.size();
  std::vector<Strip> smoothed(h);
  // Running sums over the window lo..hi; the window slides one row per step.
  std::array<uint16_t, kStripBytes> sum{};
  size_t lo = 0, hi = 0; // the window holds rows [lo, hi)
  const auto step = [&](size_t i) {
    const size_t want_lo = i >= 3 ? i - 3 : 0;
    const size_t want_hi = std::min(h, i + 4);
    for (; hi < want_hi; ++hi)
      for (size_t j = 0; j < kStripBytes; ++j) sum[j] = uint16_t(sum[j] + strips[hi][j]);
    for (; lo < want_lo; ++lo)
      for (size_t j = 0; j < kStripBytes; ++j) sum[j] = uint16_t(sum[j] - strips[lo][j]);
    const uint32_t count = uint32_t(hi - lo);
    for (size_t j = 0; j < kStripBytes; ++j) smoothed[i][j] = uint8_t(sum[j] / count);
  };
  // Full windows of 7 rows from row 4 to row h - 4; the rows near the edges one at a time.
  const size_t full_from = 4, full_to = h >= 8 ? h - 3 : full_from;
  for (size_t i = 0; i < std::min(full_from, h); ++i) step(i);
  if (full_to > full_from) {
    smooth_full(strips.data(), full_from, full_to, sum, smoothed.data());
    lo = full_to - 4;
    hi = full_to + 3;
  }
  for (size_t i = std::max(full_from, full_to); i < h; ++i) step(i);
  return smoothed;
}

Rows Rows::of(const raster::RgbaImage &frame, RowReader reader) {
  // Both read each row while it is still in the nearest cache: the frame is read from memory once.
  const StripLayout layout(frame.width);
  Rows rows;
  rows.hashes.resize(frame.height);
  std::vector<Strip> strips(frame.height);
  for (uint32_t y = 0; y < frame.height; ++y) {
    rows.hashes[y] = row_hash(frame.row(y), frame.width, reader);
    row_strip(frame.row(y), frame.width, layout, strips[y], reader);
  }
  rows.signatures = smooth_rows(strips);
  rows.samples = std::move(strips);
  return rows;
}

void Rows::hash_bands(const raster::RgbaImage &frame, RowReader reader) {
  if (!share_sums.empty() || frame.height != hashes.size()) return;
  const Edges edges = band_edges(frame.width);
  band_shares.resize(size_t(frame.height) * kBands);
  share_sums.resize(frame.height);
  for (uint32_t y = 0; y < frame.height; ++y) {
    uint64_t *shares = band_shares.data() + size_t(y) * kBands;
    hash_band_shares(frame.row(y), edges, shares, reader);
    share_sums[y] = 0;
    for (size_t k = 0; k < kBands; ++k) share_sums[y] += shares[k];
  }
}

std::vector<uint64_t> Rows::hashes_without(size_t first, size_t count) const {
  std::vector<uint64_t> out(share_sums.size());
  for (size_t y = 0; y < out.size(); ++y) {
    uint64_t sum = share_sums[y];
    for (size_t k = first; k < first + count; ++k) sum -= band_shares[y * kBands + k];
    out[y] = avalanche(sum);
  }
  return out;
}

namespace {

// Sum of the squared differences of two strips' bytes.
uint32_t squared_difference(const uint8_t *a, const uint8_t *b) {
  uint32_t sum = 0;
  size_t j = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i total = zero;
  for (; j + 16 <= kStripBytes; j += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + j));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + j));
    const __m128i low = _mm_sub_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
    const __m128i high = _mm_sub_epi16(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
    total = _mm_add_epi32(total, _mm_add_epi32(_mm_madd_epi16(low, low), _mm_madd_epi16(high, high)));
  }
  alignas(16) std::array<uint32_t, 4> lanes;
  _mm_store_si128(reinterpret_cast<__m128i *>(lanes.data()), total);
  sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
#endif
  for (; j < kStripBytes; ++j) {
    const int d = int(a[j]) - int(b[j]);
    sum += uint32_t(d * d);
  }
  return sum;
}

} // namespace

double Rows::alignment_error(std::span<const Strip> next, std::span<const Strip> previous, uint64_t start,
                             uint64_t count, uint64_t offset, uint64_t step) {
  assert(step >= 1);
  const uint64_t margin = std::min<uint64_t>(3, (count == 0 ? 0 : count - 1) / 2);
  const uint64_t end = start + count - margin;
  assert(end <= next.size() && end + offset <= previous.size());
  uint64_t sum = 0;
  uint64_t compared = 0;
  for (uint64_t r = start + margin; r < end; r += step) {
    const Strip &x = next[r];
    const Strip &y = previous[r + offset];
    sum += squared_difference(x.data(), y.data());
    ++compared;
  }
  if (compared == 0) return 0.0;
  return double(sum) / (double(compared) * double(kStripBytes));
}

size_t footer_rows(std::span<const uint64_t> previous, std::span<const uint64_t> next) {
  const size_t h = next.size();
  if (h < 3 || previous.size() != h) return 0;
  const size_t cap = h / 3;
  size_t count = 0;
  while (count < cap && next[h - 1 - count] == previous[h - 1 - count]) ++count;
  return count >= 4 ? count : 0;
}

size_t overlap_length(std::span<const uint64_t> pattern, std::span<const uint64_t> text) {
  const size_t m = pattern.size();
  if (m == 0) return 0;
  const std::vector<size_t> prefix = prefix_function(pattern);
  size_t q = 0;
  for (const uint64_t value : text) {
    if (q == m) q = prefix[q - 1]; // a full match falls back before the scan goes on
    while (q > 0 && pattern[q] != value) q = prefix[q - 1];
    if (pattern[q] == value) ++q;
  }
  return q;
}

Stitcher::Stitcher(double overlap) : overlap_(overlap) {}

base::Result<bool> Stitcher::push(raster::RgbaImage frame) {
  const uint32_t w = frame.width;
  const uint32_t h = frame.height;
  if (w == 0 || h == 0) return base::message("Empty capture frame.");
  if (previous_ && (w != width_ || h != previous_->hashes.size()))
    return base::message("Capture dimensions changed.");

  Rows rows = Rows::of(frame);
  Decision decision{h, 0};
  // The previous frame is still whole in tail_: only its bottom rows are part of the result yet.
  if (previous_) decision = decide(*previous_, tail_, rows, frame, overlap_);
  const uint32_t shift = uint32_t(decision.shift);
  if (shift == 0) return false;

  uint32_t total = 0;
  if (__builtin_add_overflow(total_height_, shift, &total)) return base::message("Capture image is too tall.");
  if (uint64_t(w) * uint64_t(total) * 4 > kMaxImageBytes)
    return base::message("The scrolling capture reached its image size limit.");

  previous_ = std::move(rows);
  width_ = w;
  total_height_ = total;
  // The previous frame's footer comes off the bottom and returns once below the new rows.
  const uint32_t trim = std::min<uint32_t>(h - shift, uint32_t(decision.footer));
  trim_bottom(trim);
  append(std::move(frame), h - shift - trim);
  return true;
}

void Stitcher::trim_bottom(uint32_t rows) {
  const uint32_t from_tail = std::min(rows, tail_end_ - tail_begin_);
  tail_end_ -= from_tail;
  rows -= from_tail;
  while (rows > 0) {
    raster::RgbaImage &last = pieces_.back();
    if (last.height > rows) {
      shrink_in_place(last, last.height - rows);
      return;
    }
    rows -= last.height;
    pieces_.pop_back();
  }
}

void Stitcher::append(raster::RgbaImage frame, uint32_t first_row) {
  if (tail_end_ > tail_begin_) {
    // The strip moves to the top of its own frame's buffer, whose pages are already in memory.
    const uint32_t rows = tail_end_ - tail_begin_;
    if (tail_begin_ > 0) std::memmove(tail_.row(0), tail_.row(tail_begin_), tail_.stride() * rows);
    if (rows < tail_.height) shrink_in_place(tail_, rows);
    pieces_.push_back(std::move(tail_));
  }
  tail_end_ = frame.height;
  tail_begin_ = first_row;
  tail_ = std::move(frame);
}

std::optional<raster::RgbaImage> Stitcher::finish() && {
  if (total_height_ == 0) return std::nullopt;
  if (pieces_.empty() && tail_begin_ == 0 && tail_end_ == tail_.height) return std::move(tail_);

  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(width_) * total_height_ * 4);
  for (raster::RgbaImage &piece : pieces_) {
    bytes.insert(bytes.end(), piece.pixels.begin(), piece.pixels.end());
    // Give each strip back as soon as it is copied. Its pages are handed back explicitly: a frame
    // just under the allocator's mapping threshold lives in one of its heaps, and freeing it alone
    // would keep the pages, holding the whole run twice while it is joined.
    shrink_in_place(piece, 0);
    piece = raster::RgbaImage();
  }
  bytes.insert(bytes.end(), tail_.row(tail_begin_), tail_.row(tail_end_));
  pieces_.clear();
  tail_ = raster::RgbaImage();
  return raster::RgbaImage(width_, total_height_, std::move(bytes));
}

} // namespace capture::stitch
