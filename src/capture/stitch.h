#pragma once
// Joins the frames of one scrolling region into a single tall image.
//
// Every frame shows the same screen rectangle after the page under it moved up by some number of
// rows. For each frame the stitcher finds how many rows at its bottom are new (the frame's shift)
// and appends only those, keeping a band that stays put at the bottom of every frame (a toolbar or
// status bar) once, at the very bottom of the result. Rows are compared through 22-column samples:
// exact hash matches first, then the offset with the least difference of smoothed samples; when
// neither is trustworthy the whole frame is appended.

#include "base/result.h"
#include "raster/rgba_image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace capture::stitch {

// Columns sampled per row, and the red, green and blue bytes they yield.
inline constexpr size_t kSampleColumns = 22;
inline constexpr size_t kStripBytes = kSampleColumns * 3;

// Largest joined image, in RGBA bytes (384 MiB).
inline constexpr uint64_t kMaxImageBytes = 402'653'184;

using Strip = std::array<uint8_t, kStripBytes>;

// The sampled rows of one frame.
struct Rows {
  std::vector<Strip> signatures; // each row's strip averaged with up to 3 rows on either side
  std::vector<uint64_t> hashes;  // each row's unsmoothed strip, hashed

  static Rows of(const raster::RgbaImage &frame);

  // Mean squared difference between rows r of `next` and rows r + offset of `previous`, over the
  // even-numbered samples of every `step`-th row of [start, start + count) without a margin of up to
  // 3 rows at both ends. The caller keeps start + count + offset within `previous` and start + count
  // within `next`. 0.0 when no row is compared.
  static double alignment_error(std::span<const Strip> next, std::span<const Strip> previous, uint64_t start,
                                uint64_t count, uint64_t offset, uint64_t step);
};

// The unsmoothed strip of every row of `frame`.
std::vector<Strip> sample_rows(const raster::RgbaImage &frame);

// 64-bit FNV-1a of `bytes`.
uint64_t row_hash(std::span<const uint8_t> bytes);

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
