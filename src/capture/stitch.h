#pragma once
// Joins the frames of one scrolling region into a single tall image.
//
// Every frame shows the same screen rectangle after the page under it moved up by some number of
// rows. For each frame the stitcher finds how many rows at its bottom are new (the frame's shift)
// and appends only those, keeping a band that stays put at the bottom of every frame (a toolbar or
// status bar) once, at the very bottom of the result. Rows are compared first by a hash of every
// pixel (and then by the hashes of all but a band or two across the row, so that a scrollbar's
// thumb moving beside the page does not hide an exact overlap), and where no exact overlap shows,
// by the offset with the least difference of smoothed strips: colour means over 22 bands across
// the row and 22 single columns. When nothing is trustworthy the whole frame is appended. Hashes
// and band means see every column, so a change as narrow as a line number in a gutter counts.

#include "base/result.h"
#include "raster/rgba_image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace capture::stitch {

// Bands across each row. A row's strip holds the mean red, green and blue of each band, which see
// every column, and then the red, green and blue of 22 single columns x(k) = ⌊(k + 1) · w / 23⌋,
// whose sharp detail tells apart rows that band means blur together (lines of text).
inline constexpr size_t kBands = 22;
inline constexpr size_t kBandBytes = kBands * 3;
inline constexpr size_t kStripBytes = kBandBytes * 2;

// Largest joined image, in RGBA bytes (384 MiB).
inline constexpr uint64_t kMaxImageBytes = 402'653'184;

using Strip = std::array<uint8_t, kStripBytes>;

// How rows are read: with the processor's 256-bit or 128-bit vectors where it has them, or plainly.
// All give the same hashes and means; the plain reader is the reference the others are held to.
enum class RowReader : uint8_t { Wide, Vector, Plain };
// The readers this build and processor have, the fastest (the one pushes use) first.
std::span<const RowReader> row_readers();

// The rows of one frame, reduced for comparison.
struct Rows {
  std::vector<Strip> signatures;   // each row's strip averaged with up to 3 rows on either side
  std::vector<Strip> samples;      // each row's own strip, unsmoothed
  std::vector<uint64_t> hashes;    // each row's colours, every pixel (`row_hash`)
  // Made only when needed (`hash_bands`): kBands per row, each band's share of a hash of its row,
  // and per row the shares summed.
  std::vector<uint64_t> band_shares;
  std::vector<uint64_t> share_sums;

  static Rows of(const raster::RgbaImage &frame, RowReader reader = row_readers().front());

  // Hashes each band of each row of `frame`, the frame these rows were made of; once.
  void hash_bands(const raster::RgbaImage &frame, RowReader reader = row_readers().front());
  // Each row's hash (not `hashes`, which it is unlike) as if its bands [first, first + count) were
  // not there: rows that differ only inside them hash alike. After `hash_bands`.
  std::vector<uint64_t> hashes_without(size_t first, size_t count) const;

  // Mean squared difference between rows r of `next` and rows r + offset of `previous`, over every
  // byte of every `step`-th row of [start, start + count) without a margin of up to 3 rows at both
  // ends. The caller keeps start + count + offset within `previous` and start + count
  // within `next`. 0.0 when no row is compared.
  static double alignment_error(std::span<const Strip> next, std::span<const Strip> previous, uint64_t start,
                                uint64_t count, uint64_t offset, uint64_t step);
};

// Where band k of a row `width` pixels wide starts: ⌊k · width / 22⌋, for k = 0..22. A band
// narrower than a pixel (rows under 22 pixels) takes the pixel it starts at.
std::array<uint32_t, kBands + 1> band_edges(uint32_t width);

// The unsmoothed strip of every row of `frame`: the truncated mean red, green and blue of each
// band, then those of the single columns.
std::vector<Strip> sample_rows(const raster::RgbaImage &frame, RowReader reader = row_readers().front());

// A 64-bit hash of the red, green and blue bytes of `pixels` RGBA pixels (alpha is left out): rows
// that differ in any colour byte of any pixel, or only in where their pixels lie, hash apart (but
// for a chance of one in 2^64).
uint64_t row_hash(const uint8_t *rgba, size_t pixels, RowReader reader = row_readers().front());

// Byte j of row i is the truncated mean of byte j over rows max(0, i-3)..min(h-1, i+3).
std::vector<Strip> smooth_rows(std::span<const Strip> strips);

// Rows at the bottom that both frames share (a band that does not scroll): counted up to a third
// of the height, and only a run of at least 4 counts.
size_t footer_rows(std::span<const uint64_t> previous, std::span<const uint64_t> next);

// Length of the longest prefix of `pattern` that is a suffix of `text` (prefix-function matching).
size_t overlap_length(std::span<const uint64_t> pattern, std::span<const uint64_t> text);

class Stitcher {
public:
  // `overlap` tunes how far the approximate search looks; it is clamped to 0.1..0.4 where used.
  explicit Stitcher(double overlap);

  // Takes one frame. True when rows were appended, false when the frame showed nothing new, or a
  // message. On false or a message the stitcher is exactly as it was before the call.
  base::Result<bool> push(raster::RgbaImage frame);

  // The joined image, or nothing when no frame was ever accepted.
  std::optional<raster::RgbaImage> finish() &&;

private:
  void trim_bottom(uint32_t rows);
  void append(raster::RgbaImage frame, uint32_t first_row);

  // Strips of the result from the top, without the last one (see tail_).
  std::vector<raster::RgbaImage> pieces_;
  std::optional<Rows> previous_;
  double overlap_;
  uint32_t width_ = 0;
  uint32_t total_height_ = 0; // rows in pieces_ plus rows [tail_begin_, tail_end_) of tail_
  // The last strip of the result stays inside the frame it came from until the next frame is
  // accepted: a following footer trim then only moves tail_end_, and the strip becomes a piece at
  // its final height, in place inside the frame's own buffer.
  raster::RgbaImage tail_;
  uint32_t tail_begin_ = 0;
  uint32_t tail_end_ = 0;
};

} // namespace capture::stitch
