#include "capture/stitch.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

namespace capture::stitch {

namespace {

constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001b3ULL;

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

// How many rows at the bottom of `next` are new, and how many rows of fixed footer both share.
Decision decide(const Rows &previous, const Rows &next, double overlap) {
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
  if (n > 0) {
    while (header < n && a[header] == b[header]) ++header;

    const size_t whole = overlap_length(slice(a, 0, n), slice(b, 0, n));
    if (whole >= kMinExactRows && has_distinct(slice(a, 0, whole), kMinExactDistinct)) return {n - whole, footer};

    if (header < n) {
      const size_t below = overlap_length(slice(a, header, n), slice(b, header, n));
      if (below >= kMinExactRows && has_distinct(slice(a, header, header + below), kMinExactDistinct))
        return {(n - header) - below, footer};
    }
  }
  const size_t shift = approximate_shift(previous, next, n, header, overlap);
  if (shift == h)
    if (const std::optional<size_t> below = shift_below_new_band(a, b, n)) return {*below, footer};
  return {shift, footer};
}

} // namespace

uint64_t row_hash(std::span<const uint8_t> bytes) {
  uint64_t hash = kFnvOffsetBasis;
  for (const uint8_t byte : bytes) {
    hash ^= byte;
    hash *= kFnvPrime;
  }
  return hash;
}

std::vector<Strip> sample_rows(const raster::RgbaImage &frame) {
  const uint64_t w = frame.width;
  std::array<size_t, kSampleColumns> columns{};
  for (uint64_t k = 0; k < kSampleColumns; ++k) columns[k] = size_t(std::min(w - 1, (k + 1) * w / 23));

  std::vector<Strip> strips(frame.height);
  for (uint32_t y = 0; y < frame.height; ++y) {
    const uint8_t *row = frame.row(y);
    Strip &strip = strips[y];
    for (size_t k = 0; k < kSampleColumns; ++k) {
      const uint8_t *pixel = row + columns[k] * 4;
      strip[3 * k] = pixel[0];
      strip[3 * k + 1] = pixel[1];
      strip[3 * k + 2] = pixel[2];
    }
  }
  return strips;
}

std::vector<Strip> smooth_rows(std::span<const Strip> strips) {
  const size_t h = strips.size();
  std::vector<Strip> smoothed(h);
  // Running sums over the window lo..hi; the window slides one row per step.
  std::array<uint32_t, kStripBytes> sum{};
  size_t lo = 0, hi = 0; // the window holds rows [lo, hi)
  for (size_t i = 0; i < h; ++i) {
    const size_t want_lo = i >= 3 ? i - 3 : 0;
    const size_t want_hi = std::min(h, i + 4);
    for (; hi < want_hi; ++hi)
      for (size_t j = 0; j < kStripBytes; ++j) sum[j] += strips[hi][j];
    for (; lo < want_lo; ++lo)
      for (size_t j = 0; j < kStripBytes; ++j) sum[j] -= strips[lo][j];
    const uint32_t count = uint32_t(hi - lo);
    Strip &out = smoothed[i];
    if (count == 7) {
      for (size_t j = 0; j < kStripBytes; ++j) out[j] = uint8_t(sum[j] / 7);
    } else {
      for (size_t j = 0; j < kStripBytes; ++j) out[j] = uint8_t(sum[j] / count);
    }
  }
  return smoothed;
}

Rows Rows::of(const raster::RgbaImage &frame) {
  const std::vector<Strip> strips = sample_rows(frame);
  Rows rows;
  rows.hashes.reserve(strips.size());
  for (const Strip &strip : strips) rows.hashes.push_back(row_hash(strip));
  rows.signatures = smooth_rows(strips);
  return rows;
}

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
    uint32_t row_sum = 0;
    for (size_t j = 0; j < kStripBytes; j += 6) {
      for (size_t b = j; b < j + 3; ++b) {
        const int d = int(x[b]) - int(y[b]);
        row_sum += uint32_t(d * d);
      }
    }
    sum += row_sum;
    ++compared;
  }
  if (compared == 0) return 0.0;
  return double(sum) / (double(compared) * 33.0);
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
  if (previous_) decision = decide(*previous_, rows, overlap_);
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
