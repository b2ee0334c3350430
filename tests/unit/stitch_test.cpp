// The frame stitcher on synthetic scrolling pages: a tall, varied source is cropped at known offsets
// (with fixed header and footer bands, plain stretches, noise on re-rendered rows), so the exact
// joined image is known in advance.
#include "capture/stitch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace {

using capture::stitch::Rows;
using capture::stitch::Stitcher;
using capture::stitch::Strip;
using raster::RgbaImage;

uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

struct Span {
  uint32_t from, to;
};

// Where a page's rows differ from one another.
enum class Content {
  Everywhere,     // across the whole row
  BetweenSamples, // only in columns that 22 single columns at x(k) = ⌊(k + 1) · w / 23⌋ would miss
  Gutter,         // only in the two columns at the left edge, as line numbers are
};

bool sample_column(uint32_t x, uint32_t width) {
  for (uint64_t k = 0; k < 22; ++k)
    if (x == std::min<uint64_t>(width - 1, (k + 1) * width / 23)) return true;
  return false;
}

// Every row differs from every other, except inside the plain stretches, which are one colour.
RgbaImage varied_image(uint32_t width, uint32_t height, uint64_t seed, const std::vector<Span> &plain = {},
                       Content content = Content::Everywhere) {
  RgbaImage image(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    const bool flat = std::any_of(plain.begin(), plain.end(), [&](Span s) { return y >= s.from && y < s.to; });
    for (uint32_t x = 0; x < width; ++x) {
      const bool blank = (content == Content::BetweenSamples && sample_column(x, width)) ||
                         (content == Content::Gutter && x >= 2);
      const uint64_t v = flat || blank ? 0xd0c8c0 : mix(seed * 0x100000000ULL + uint64_t(y) * 4096 + x / 3);
      uint8_t *p = image.at(x, y);
      p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = 255;
    }
  }
  return image;
}

RgbaImage crop_rows(const RgbaImage &image, uint32_t from, uint32_t count) {
  return RgbaImage(image.width, count, std::vector<uint8_t>(image.row(from), image.row(from) + image.stride() * count));
}

RgbaImage stack(const std::vector<RgbaImage> &parts) {
  RgbaImage out(parts.empty() ? 0 : parts.front().width, 0);
  for (const RgbaImage &part : parts) {
    out.pixels.insert(out.pixels.end(), part.pixels.begin(), part.pixels.end());
    out.height += part.height;
  }
  return out;
}

// Explains where two images first differ, so a failure says which rows went wrong.
testing::AssertionResult same_image(const std::optional<RgbaImage> &got, const std::optional<RgbaImage> &want) {
  if (!got || !want) {
    if (got.has_value() == want.has_value()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << (got ? "got an image, wanted none" : "got no image");
  }
  if (got->width != want->width || got->height != want->height)
    return testing::AssertionFailure() << "size " << got->width << "x" << got->height << ", wanted " << want->width
                                       << "x" << want->height;
  for (uint32_t y = 0; y < got->height; ++y)
    if (std::memcmp(got->row(y), want->row(y), got->stride()) != 0)
      return testing::AssertionFailure() << "first differing row " << y;
  return testing::AssertionSuccess();
}

// A page behind a viewport of `height` rows: a fixed header band on top, a fixed footer band at the
// bottom and the scrolling source between them.
struct Page {
  RgbaImage source, header, footer;
  uint32_t height;

  uint32_t content() const { return height - header.height - footer.height; }

  RgbaImage frame(uint32_t y) const { return stack({header, crop_rows(source, y, content()), footer}); }

  // Everything seen after scrolling down to `y`: the bands once, the source without gaps or repeats.
  RgbaImage joined(uint32_t y) const { return stack({header, crop_rows(source, 0, y + content()), footer}); }
};

std::string outcome(const base::Result<bool> &result) {
  if (!result) return result.error();
  return *result ? "added" : "unchanged";
}

const char *kChanged = "Capture dimensions changed.";
const char *kEmpty = "Empty capture frame.";

enum class Kind {
  Scrolled,   // the page at row y
  Caret,      // the page at row y with a text caret showing
  Column,     // the previous frame with two columns changed in every row
  Reworked,   // the page at row y, rows shown before drawn again slightly differently
  Blinked,    // the previous frame with `y` rows in the middle of the content replaced
  Elsewhere,  // an unrelated screen of the same size
  Taller,     // one row more than the accepted frames
  Wider,      // one column more
  NoRows,     // zero rows
  NoColumns,  // zero columns
};

struct Step {
  Kind kind;
  uint32_t y;
  std::string expect; // "added", "unchanged" or the message
};

Step at(uint32_t y, const char *expect = "added") { return {Kind::Scrolled, y, expect}; }
Step caret(uint32_t y, const char *expect = "added") { return {Kind::Caret, y, expect}; }
Step reworked(uint32_t y) { return {Kind::Reworked, y, "added"}; }
Step other(Kind kind, const char *expect, uint32_t y = 0) { return {kind, y, expect}; }

enum class Joined {
  Page,     // the page from the top down to the last scrolled position, bands once
  Accepted, // every accepted frame whole, one below the other
};

struct Case {
  const char *name;
  uint32_t height, header, footer;
  std::vector<Span> plain;
  std::vector<Step> steps;
  Joined joined;
  Content content = Content::Everywhere;
};

// A caret two pixels wide and 8 rows tall (under 8 % of a frame), at a fixed place on screen.
void draw_caret(RgbaImage &frame) {
  for (uint32_t y = 30; y < 38; ++y)
    for (uint32_t x = 50; x < 52; ++x) std::fill_n(frame.at(x, y), 3, 0);
}

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class StitchCase : public testing::TestWithParam<Case> {};

TEST_P(StitchCase, JoinsFramesAsThePageReads) {
  const Case &c = GetParam();
  constexpr uint32_t kWidth = 96;
  const Page page{varied_image(kWidth, 1400, 1, c.plain, c.content), varied_image(kWidth, c.header, 2),
                  varied_image(kWidth, c.footer, 3), c.height};

  Stitcher stitcher(0.2);
  Stitcher without_refused(0.2); // fed only the frames the first one accepted
  std::vector<RgbaImage> accepted;
  RgbaImage last = page.frame(0);
  uint32_t last_y = 0, salt = 0;

  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step &step = c.steps[i];
    RgbaImage frame;
    switch (step.kind) {
    case Kind::Scrolled: frame = page.frame(step.y); break;
    case Kind::Caret:
      frame = page.frame(step.y);
      draw_caret(frame);
      break;
    case Kind::Column: {
      frame = last;
      const RgbaImage column = varied_image(2, frame.height, 13 + i);
      for (uint32_t y = 0; y < frame.height; ++y) std::copy_n(column.row(y), 8, frame.at(60, y));
      break;
    }
    case Kind::Reworked: {
      // Rows that were already on screen come back with their colours off by a few steps, as
      // after re-rendering; the rows that are new this time are exact.
      frame = page.frame(step.y);
      const uint32_t kept = page.content() - (step.y - last_y);
      const uint8_t noise = uint8_t(1 + (++salt % 2));
      for (uint32_t y = page.header.height; y < page.header.height + kept; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
          for (int b = 0; b < 3; ++b) frame.at(x, y)[b] ^= noise;
      break;
    }
    case Kind::Blinked: {
      frame = last;
      const RgbaImage band = varied_image(kWidth, step.y, 9);
      std::copy(band.pixels.begin(), band.pixels.end(), frame.row(page.height / 2));
      break;
    }
    case Kind::Elsewhere: frame = varied_image(kWidth, c.height, 77); break;
    case Kind::Taller: frame = varied_image(kWidth, c.height + 1, 4); break;
    case Kind::Wider: frame = varied_image(kWidth + 1, c.height, 4); break;
    case Kind::NoRows: frame = RgbaImage(kWidth, 0); break;
    case Kind::NoColumns: frame = RgbaImage(0, c.height); break;
    }

    const base::Result<bool> result = stitcher.push(frame);
    EXPECT_EQ(outcome(result), step.expect) << c.name << ", step " << i;
    if (result.ok() && *result) {
      ASSERT_TRUE(*without_refused.push(frame)) << c.name << ", step " << i;
      accepted.push_back(frame);
    }
    if (result.ok() && step.kind != Kind::Elsewhere) {
      last = frame;
      if (step.kind == Kind::Scrolled || step.kind == Kind::Reworked || step.kind == Kind::Caret) last_y = step.y;
    }
  }

  const std::optional<RgbaImage> got = std::move(stitcher).finish();
  EXPECT_TRUE(same_image(got, std::move(without_refused).finish())) << c.name << ": refused frames left a trace";
  std::optional<RgbaImage> want;
  if (!accepted.empty()) want = c.joined == Joined::Page ? page.joined(last_y) : stack(accepted);
  EXPECT_TRUE(same_image(got, want)) << c.name;
}

const Case kCases[] = {
    {"first frame is taken whole", 120, 0, 0, {}, {at(0)}, Joined::Page},
    {"identical frame adds nothing", 120, 0, 0, {}, {at(0), at(0, "unchanged"), at(0, "unchanged")}, Joined::Page},
    {"steady scroll, exact overlap", 120, 0, 0, {}, {at(0), at(30), at(60), at(61), at(150), at(260)}, Joined::Page},
    {"overlap of exactly 4 rows is trusted", 120, 0, 0, {}, {at(0), at(116)}, Joined::Page},
    {"overlap of 3 rows is not, and nothing else matches", 120, 0, 0, {}, {at(0), at(117)}, Joined::Accepted},
    {"fixed footer kept once at the bottom", 120, 0, 20, {}, {at(0), at(25), at(26), at(90), at(180)}, Joined::Page},
    {"footer of exactly a third of the frame", 120, 0, 40, {}, {at(0), at(20), at(70)}, Joined::Page},
    {"fixed header band stays on top once", 120, 30, 0, {}, {at(0), at(30), at(50), at(110)}, Joined::Page},
    {"header and footer bands", 120, 24, 16, {}, {at(0), at(20), at(79), at(80)}, Joined::Page},
    {"plain stretch inside an overlap that also holds varied rows",
     120,
     0,
     0,
     {{50, 110}},
     {at(0), at(30), at(60), at(100)},
     Joined::Page},
    {"overlap lying wholly in a plain stretch is not trusted", 100, 0, 0, {{50, 115}}, {at(0), at(50)}, Joined::Accepted},
    {"mostly plain page scrolled by one row is not mistaken for unchanged",
     100,
     0,
     0,
     {{0, 50}, {57, 400}},
     {at(0), at(1)},
     Joined::Page},
    {"band of 8% of the rows changing counts as unchanged",
     100,
     0,
     0,
     {},
     {at(0), other(Kind::Blinked, "unchanged", 8), at(20)},
     Joined::Page},
    {"re-rendered overlap found by the approximate search",
     120,
     0,
     0,
     {},
     {at(0), reworked(40), reworked(70), reworked(150), at(151)},
     Joined::Page},
    {"approximate search under a header and above a footer",
     160,
     20,
     24,
     {},
     {at(0), reworked(30), reworked(90)},
     Joined::Page},
    // Rows that differ only where 22 single columns would not look: every one of them counts.
    {"content only between single sample columns",
     120,
     0,
     0,
     {},
     {at(0), at(30), at(31), at(90), at(200), at(200, "unchanged")},
     Joined::Page,
     Content::BetweenSamples},
    {"line numbers in a narrow gutter are the only change",
     120,
     0,
     16,
     {},
     {at(0), at(1), at(40), at(120), at(120, "unchanged")},
     Joined::Page,
     Content::Gutter},
    // A caret that blinks on a page that holds still adds nothing, and one that blinks while the
    // page scrolls hides no overlap.
    {"blinking caret on a page that holds still adds nothing",
     120,
     0,
     0,
     {},
     {at(0), caret(0, "unchanged"), at(0, "unchanged"), caret(0, "unchanged"), caret(40), at(40, "unchanged"),
      at(80)},
     Joined::Page},
    {"one narrow column changing in place adds nothing",
     120,
     0,
     0,
     {},
     {at(0), other(Kind::Column, "unchanged"), at(30), other(Kind::Column, "unchanged"), at(90)},
     Joined::Page},
    {"unrelated screen is appended whole", 120, 0, 0, {}, {at(0), other(Kind::Elsewhere, "added")}, Joined::Accepted},
    {"one-row frames are appended whole", 1, 0, 0, {}, {at(0), at(1), at(1, "unchanged"), at(2)}, Joined::Accepted},
    {"two-row frames are appended whole even when they overlap", 2, 0, 0, {}, {at(0), at(1), at(3)}, Joined::Accepted},
    {"size changes are refused",
     120,
     0,
     10,
     {},
     {at(0), other(Kind::Taller, kChanged), at(40), other(Kind::Wider, kChanged), at(80)},
     Joined::Page},
    {"empty frames are refused",
     120,
     0,
     0,
     {},
     {other(Kind::NoRows, kEmpty), at(0), other(Kind::NoColumns, kEmpty), at(40)},
     Joined::Page},
    {"nothing accepted gives no image", 120, 0, 0, {}, {other(Kind::NoColumns, kEmpty)}, Joined::Page},
};

INSTANTIATE_TEST_SUITE_P(Stitcher, StitchCase, testing::ValuesIn(kCases), [](const auto &info) {
  std::string name;
  for (const char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

// Rows that differ in any colour byte of any pixel hash apart, whatever the width; alpha is left
// out, and so is nothing else: pixels trading places, a row one black pixel wider.
TEST(StitchRows, HashSeesEveryColourByteOfEveryPixelButNotAlpha) {
  for (const capture::stitch::RowReader reader : capture::stitch::row_readers()) {
  const auto hash = [reader](const std::vector<uint8_t> &rgba) {
    return capture::stitch::row_hash(rgba.data(), rgba.size() / 4, reader);
  };
  for (const size_t width : {1u, 2u, 15u, 16u, 17u, 33u, 255u, 256u, 257u, 1920u}) {
    std::vector<uint8_t> row(width * 4);
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(mix(i + width * 7919));
    const uint64_t base = hash(row);

    std::vector<uint8_t> alpha = row;
    for (size_t x = 0; x < width; ++x) alpha[4 * x + 3] ^= 0x5a;
    EXPECT_EQ(hash(alpha), base) << width << " pixels, alpha changed";

    for (size_t i = 0; i < row.size(); ++i) {
      if (i % 4 == 3) continue;
      std::vector<uint8_t> changed = row;
      changed[i] ^= uint8_t(1 << (i % 8));
      ASSERT_NE(hash(changed), base) << width << " pixels, byte " << i;
    }
    if (width >= 2) {
      std::vector<uint8_t> swapped = row;
      std::swap_ranges(swapped.begin(), swapped.begin() + 4, swapped.end() - 4);
      EXPECT_NE(hash(swapped), base) << width << " pixels, first and last swapped";
    }
    if (width >= 32) {
      std::vector<uint8_t> stripes = row; // the first two runs of 16 pixels trade places
      std::swap_ranges(stripes.begin(), stripes.begin() + 64, stripes.begin() + 64);
      EXPECT_NE(hash(stripes), base) << width << " pixels, runs swapped";
    }
    std::vector<uint8_t> black(width * 4, 0), wider((width + 1) * 4, 0);
    EXPECT_NE(hash(black), hash(wider)) << width << " black pixels and one more";
  }
  }
}

// Every way this build has of reading rows gives the same hashes and band means, so the vector
// code is held to the plain reference whatever machine the tests run on.
TEST(StitchRows, EveryRowReaderAgreesWithThePlainOne) {
  using capture::stitch::RowReader;
  for (uint32_t width = 1; width <= 1920; width += width < 80 ? 1 : 61) {
    RgbaImage image = varied_image(width, 3, width);
    for (size_t i = 0; i < image.stride(); ++i) image.pixels[i] = uint8_t(200 + i % 7); // a near-plain row
    for (const RowReader reader : capture::stitch::row_readers()) {
      for (uint32_t y = 0; y < image.height; ++y)
        ASSERT_EQ(capture::stitch::row_hash(image.row(y), width, reader),
                  capture::stitch::row_hash(image.row(y), width, RowReader::Plain))
            << width << " pixels, row " << y;
      ASSERT_EQ(capture::stitch::sample_rows(image, reader), capture::stitch::sample_rows(image, RowReader::Plain))
          << width << " pixels";
    }
  }
}

TEST(StitchRows, DistinctRowsOfAFrameHashApart) {
  // Rows that differ in one pixel's value only, at every place along the row.
  constexpr size_t kWidth = 97;
  std::set<uint64_t> seen;
  std::vector<uint8_t> row(kWidth * 4, 200);
  for (size_t x = 0; x < kWidth; ++x)
    for (int value = 0; value < 256; ++value) {
      std::fill(row.begin(), row.end(), 200);
      row[4 * x + value % 3] = uint8_t(value);
      if (value == 200) continue;
      seen.insert(capture::stitch::row_hash(row.data(), kWidth));
    }
  EXPECT_EQ(seen.size(), kWidth * 255);
}

// A strip starts with the mean colour of each of 22 bands that together cover the row.
TEST(StitchRows, BandMeansCoverEveryColumnWithoutAlpha) {
  using capture::stitch::band_edges;
  EXPECT_EQ(band_edges(10), (std::array<uint32_t, 23>{0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10}));
  EXPECT_EQ(band_edges(1920)[1], 87u);
  EXPECT_EQ(band_edges(1920)[21], 1832u);
  EXPECT_EQ(band_edges(1920)[22], 1920u);

  struct Want {
    uint32_t width;
    std::vector<uint8_t> red; // band means of red = the column number
  };
  for (const Want &want : {Want{1, std::vector<uint8_t>(22, 0)},
                           // a band narrower than a pixel takes the pixel it starts at
                           Want{10, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9}},
                           // columns 2k and 2k + 1: the truncated mean is 2k
                           Want{44, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42}}}) {
    RgbaImage image(want.width, 2);
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < want.width; ++x) {
        uint8_t *p = image.at(x, y);
        p[0] = uint8_t(x), p[1] = uint8_t(255 - x), p[2] = uint8_t(y), p[3] = uint8_t(x * 7);
      }
    const std::vector<Strip> strips = capture::stitch::sample_rows(image);
    ASSERT_EQ(strips.size(), 2u);
    for (size_t k = 0; k < 22; ++k) {
      EXPECT_EQ(strips[1][3 * k], want.red[k]) << want.width << " band " << k;
      EXPECT_EQ(strips[1][3 * k + 1], uint8_t(255 - want.red[k] - (want.width == 44 ? 1 : 0))) << want.width << " band " << k;
      EXPECT_EQ(strips[1][3 * k + 2], 1) << want.width << " band " << k;
    }
  }

  // One dark pixel anywhere moves its band's mean (whether or not a single column sees it).
  constexpr uint32_t kWidth = 1920;
  for (uint32_t x = 0; x < kWidth; x += 7) {
    RgbaImage image(kWidth, 1);
    std::fill(image.pixels.begin(), image.pixels.end(), 255);
    image.at(x, 0)[1] = 0;
    const Strip strip = capture::stitch::sample_rows(image).front();
    size_t band = 0;
    while (band_edges(kWidth)[band + 1] <= x) ++band;
    for (size_t k = 0; k < 22; ++k) EXPECT_EQ(strip[3 * k + 1] < 255, k == band) << "pixel " << x << ", band " << k;
  }
}

// After the band means, a strip holds 22 single columns: sharp detail that band means blur.
TEST(StitchRows, StripEndsWithTwentyTwoSingleColumnsWithoutAlpha) {
  struct Want {
    uint32_t width;
    std::vector<uint32_t> columns;
  };
  for (const Want &want : {Want{1, std::vector<uint32_t>(22, 0)},
                           Want{10, {0, 0, 1, 1, 2, 2, 3, 3, 3, 4, 4, 5, 5, 6, 6, 6, 7, 7, 8, 8, 9, 9}},
                           Want{1920, {83, 166, 250, 333, 417, 500, 584, 667, 751, 834, 918,
                                       1001, 1085, 1168, 1252, 1335, 1419, 1502, 1586, 1669, 1753, 1836}}}) {
    RgbaImage image(want.width, 2);
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < want.width; ++x) {
        uint8_t *p = image.at(x, y);
        p[0] = uint8_t(x), p[1] = uint8_t(x >> 8), p[2] = uint8_t(y), p[3] = uint8_t(x * 7);
      }
    const std::vector<Strip> strips = capture::stitch::sample_rows(image);
    ASSERT_EQ(strips.size(), 2u);
    for (size_t k = 0; k < 22; ++k) {
      const uint32_t x = want.columns[k];
      EXPECT_EQ(strips[1][capture::stitch::kBandBytes + 3 * k], uint8_t(x)) << want.width << " column " << k;
      EXPECT_EQ(strips[1][capture::stitch::kBandBytes + 3 * k + 1], uint8_t(x >> 8)) << want.width << " column " << k;
      EXPECT_EQ(strips[1][capture::stitch::kBandBytes + 3 * k + 2], 1) << want.width << " column " << k;
    }
  }
}

TEST(StitchRows, SmoothingAveragesSevenRowsClippedAtTheEdges) {
  std::vector<Strip> strips(9);
  for (size_t i = 0; i < strips.size(); ++i) {
    strips[i].fill(0);
    strips[i][0] = uint8_t(10 * i);
    strips[i][65] = i == 0 ? 3 : 0; // 3 / 4 rows truncates to 0
  }
  const std::vector<Strip> smoothed = capture::stitch::smooth_rows(strips);
  const uint8_t want[] = {15, 20, 25, 30, 40, 50, 55, 60, 65};
  for (size_t i = 0; i < strips.size(); ++i) EXPECT_EQ(smoothed[i][0], want[i]) << "row " << i;
  EXPECT_EQ(smoothed[0][65], 0);
  EXPECT_TRUE(capture::stitch::smooth_rows({}).empty());
}

TEST(StitchRows, SmoothingIsTheTruncatedMeanOfEachWindowAtAnyHeight) {
  std::mt19937 random(9);
  for (size_t h = 0; h <= 40; ++h) {
    std::vector<Strip> strips(h);
    for (Strip &strip : strips)
      for (uint8_t &byte : strip) byte = uint8_t(random() % 4 == 0 ? 255 : random());
    const std::vector<Strip> smoothed = capture::stitch::smooth_rows(strips);
    ASSERT_EQ(smoothed.size(), h);
    for (size_t i = 0; i < h; ++i) {
      const size_t lo = i >= 3 ? i - 3 : 0, hi = std::min(h - 1, i + 3);
      for (size_t j = 0; j < capture::stitch::kStripBytes; ++j) {
        uint32_t sum = 0;
        for (size_t r = lo; r <= hi; ++r) sum += strips[r][j];
        ASSERT_EQ(smoothed[i][j], sum / (hi - lo + 1)) << h << " rows, row " << i << ", byte " << j;
      }
    }
  }
}

TEST(StitchRows, AlignmentErrorComparesEveryByteOfSpacedRowsInsideAMargin) {
  std::vector<Strip> next(20), previous(20);
  for (auto &s : next) s.fill(100);
  for (auto &s : previous) s.fill(100);
  const uint64_t offset = 2;
  next[5][0] = 106;       // band 0, red, of row 5
  next[6][4] = 110;       // band 1, green, of row 6
  next[2][6] = 90;        // row 2 lies in the margin of a 10-row run from row 2
  previous[11 + offset][65] = 104; // band 21, blue, of row 11

  using capture::stitch::Rows;
  constexpr double kBytes = capture::stitch::kStripBytes;
  // 10 rows from row 2: margin 3, rows 5..8 compared.
  EXPECT_DOUBLE_EQ(Rows::alignment_error(next, previous, 2, 10, offset, 1), 136.0 / (4 * kBytes));
  // Step 2: rows 5 and 7.
  EXPECT_DOUBLE_EQ(Rows::alignment_error(next, previous, 2, 10, offset, 2), 36.0 / (2 * kBytes));
  // Step 3 from row 3: rows 6, 9 and 12.
  EXPECT_DOUBLE_EQ(Rows::alignment_error(next, previous, 3, 13, offset, 3), 100.0 / (3 * kBytes));
  // 1 and 2 rows have no margin; 0 rows compare nothing.
  EXPECT_DOUBLE_EQ(Rows::alignment_error(next, previous, 5, 1, offset, 1), 36.0 / kBytes);
  EXPECT_DOUBLE_EQ(Rows::alignment_error(next, previous, 11, 2, offset, 1), 16.0 / (2 * kBytes));
  EXPECT_DOUBLE_EQ(Rows::alignment_error(next, previous, 2, 0, offset, 1), 0.0);
}

TEST(StitchRows, FooterIsARunOfAtLeastFourRowsCappedAtAThird) {
  struct Row {
    size_t height, equal_at_bottom, footer;
  };
  for (const Row &row : {Row{12, 3, 0}, Row{12, 4, 4}, Row{12, 12, 4}, Row{15, 12, 5}, Row{30, 7, 7},
                         Row{3, 3, 0}, Row{2, 2, 0}, Row{1, 1, 0}}) {
    std::vector<uint64_t> previous(row.height), next(row.height);
    for (size_t i = 0; i < row.height; ++i) {
      previous[i] = mix(i);
      next[i] = i + row.equal_at_bottom >= row.height ? previous[i] : mix(i + 1000);
    }
    EXPECT_EQ(capture::stitch::footer_rows(previous, next), row.footer)
        << row.height << " rows, " << row.equal_at_bottom << " equal";
  }
}

TEST(StitchRows, OverlapIsTheLongestPrefixThatEndsTheText) {
  std::mt19937_64 random(5);
  for (int trial = 0; trial < 3000; ++trial) {
    const size_t m = random() % 12, t = random() % 12;
    const uint64_t alphabet = 1 + random() % 3;
    std::vector<uint64_t> pattern(m), text(t);
    for (auto &v : pattern) v = random() % alphabet;
    for (auto &v : text) v = random() % alphabet;
    size_t want = 0;
    for (size_t len = std::min(m, t); len > 0 && !want; --len)
      if (std::equal(pattern.begin(), pattern.begin() + len, text.end() - len)) want = len;
    ASSERT_EQ(capture::stitch::overlap_length(pattern, text), want) << "trial " << trial;
  }
}

// A frame that did not scroll but changed in a band counts as unchanged only when at least 92% of
// its rows are unchanged and those rows hold more than 7 distinct values; a page of few distinct
// rows (blocks of one colour) might have scrolled without changing many rows.
TEST(Stitcher, MostlyUnchangedFrameNeedsVariedUnchangedRows) {
  struct Row {
    uint32_t changed, distinct;
    const char *expect;
  };
  constexpr uint32_t kWidth = 96, kHeight = 100, kBlock = 12, kBandRow = 46;
  const RgbaImage palette = varied_image(kWidth, 8, 41);
  const RgbaImage band = varied_image(kWidth, 9, 42);
  for (const Row &row : {Row{8, 8, "unchanged"}, Row{8, 7, "added"}, Row{9, 8, "added"}}) {
    RgbaImage first(kWidth, kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
      std::copy_n(palette.row((y / kBlock) % row.distinct), first.stride(), first.row(y));
    RgbaImage second = first;
    std::copy_n(band.row(0), second.stride() * row.changed, second.row(kBandRow));

    Stitcher stitcher(0.2);
    ASSERT_TRUE(*stitcher.push(first));
    EXPECT_EQ(outcome(stitcher.push(second)), row.expect)
        << row.changed << " rows changed, " << row.distinct << " distinct unchanged rows";
  }
}

// A page of bands of one colour each, few colours in turn, scrolled by 30 rows: an overlap is
// trusted only when its rows hold at least 3 distinct values (exact match) or at least 5 (found by
// the approximate search, the overlap drawn again slightly differently); otherwise the frame is
// appended whole.
TEST(Stitcher, OverlapMustHoldEnoughDistinctRows) {
  struct Row {
    uint32_t colours;
    bool reworked;
    bool trusted;
  };
  constexpr uint32_t kWidth = 96, kHeight = 120, kBand = 22, kScroll = 30;
  const RgbaImage palette = varied_image(kWidth, 5, 51);
  for (const Row &row : {Row{2, false, false}, Row{3, false, true}, Row{4, true, false}, Row{5, true, true}}) {
    RgbaImage page(kWidth, kHeight + kScroll);
    for (uint32_t y = 0; y < page.height; ++y)
      std::copy_n(palette.row((y / kBand) % row.colours), page.stride(), page.row(y));
    const RgbaImage first = crop_rows(page, 0, kHeight);
    RgbaImage second = crop_rows(page, kScroll, kHeight);
    if (row.reworked)
      for (uint32_t y = 0; y < kHeight - kScroll; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) second.at(x, y)[1] ^= 1;

    Stitcher stitcher(0.2);
    ASSERT_TRUE(*stitcher.push(first));
    EXPECT_EQ(outcome(stitcher.push(second)), "added") << row.colours << " colours";
    const RgbaImage want = row.trusted ? stack({first, crop_rows(second, kHeight - kScroll, kScroll)})
                                       : stack({first, second});
    EXPECT_TRUE(same_image(std::move(stitcher).finish(), want)) << row.colours << " colours";
  }
}

// A scrollbar at the right edge whose thumb moves as the page scrolls: rows of the overlap differ
// where the thumb was or is now, yet the overlap is exact beside it. The page is joined row for
// row, with the scrollbar as each appended part showed it; on a page of lines alike but for a
// number at their start, the overlap outside the scrollbar is still the one that fits, not a line
// or two of it.
TEST(Stitcher, MovingScrollbarThumbHidesNoOverlap) {
  constexpr uint32_t kWidth = 96, kHeight = 120, kBar = 4, kThumb = 30;
  RgbaImage lines(kWidth, 1400); // 10-row lines: the same glyphs on every line, a number in columns 0..3
  const RgbaImage glyphs = varied_image(kWidth, 10, 71);
  for (uint32_t y = 0; y < lines.height; ++y) {
    std::copy_n(glyphs.row(y % 10), lines.stride(), lines.row(y));
    const uint64_t number = mix(y / 10 * 16 + y % 10);
    for (uint32_t x = 0; x < 4; ++x) std::fill_n(lines.at(x, y), 3, uint8_t(number >> (8 * x)));
  }
  for (const RgbaImage &source : {varied_image(kWidth, 1400, 72), lines}) {
    const auto frame_at = [&](uint32_t top) {
      RgbaImage frame = crop_rows(source, top, kHeight);
      const uint32_t thumb = top * (kHeight - kThumb) / (source.height - kHeight);
      for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = kWidth - kBar; x < kWidth; ++x) {
          const uint8_t shade = y >= thumb && y < thumb + kThumb ? 90 : 230;
          std::fill_n(frame.at(x, y), 3, shade);
        }
      return frame;
    };
    Stitcher stitcher(0.2);
    const std::vector<uint32_t> tops = {0, 30, 70, 71, 150, 260};
    for (const uint32_t top : tops) EXPECT_EQ(outcome(stitcher.push(frame_at(top))), "added") << "frame at " << top;
    const std::optional<RgbaImage> joined = std::move(stitcher).finish();
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->height, tops.back() + kHeight);
    for (uint32_t y = 0; y < joined->height; ++y)
      ASSERT_EQ(std::memcmp(joined->row(y), source.row(y), size_t(kWidth - kBar) * 4), 0) << "row " << y;
  }
}

// A page as a browser shows it: a bar fixed at the top that casts a shadow over the rows of the page
// just below it, and a scrollbar whose thumb moves at the right edge. Both change rows of every
// overlap, the shadow across their whole width, so no overlap is exact on whole rows; the page
// still joins row for row, each part as its frame showed it (the shaded rows of the first frame,
// the scrollbar beside its own rows), on a page of varied rows and on one of text lines, under a
// faint shadow (as the X11 suite's Chromium casts: 12 % at its darkest, over 14 rows) and a deep one.
TEST(Stitcher, ShadowUnderAFixedBarAndAMovingThumbJoinRowForRow) {
  constexpr uint32_t kWidth = 240, kHeight = 320, kBar = 28, kShadow = 14, kScrollbar = 10, kThumb = 60;
  RgbaImage text(kWidth, 2000); // 16-row lines of words in varying order, dark on light
  const RgbaImage glyphs = varied_image(kWidth, 16, 81);
  for (uint32_t y = 0; y < text.height; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint32_t word = uint32_t(mix(y / 16 * 64 + x / 24) % 5);
      const bool ink = y % 16 >= 3 && y % 16 < 13 && x % 24 < 20 && (glyphs.at((x + 24 * word) % kWidth, y % 16)[0] & 3) == 0;
      std::fill_n(text.at(x, y), 3, ink ? 34 : 250);
      text.at(x, y)[3] = 255;
    }
  const RgbaImage bar = varied_image(kWidth, kBar, 82);
  struct Shadow {
    const char *name;
    double darkest; // the share of light taken away right under the bar, fading to none
  };
  for (const Shadow shadow : {Shadow{"faint shadow", 0.12}, Shadow{"deep shadow", 0.45}})
    for (const RgbaImage &source : {varied_image(kWidth, 2000, 83), text}) {
      const std::string name = std::string(shadow.name) + (&source == &text ? ", text" : ", varied rows");
      const auto frame_at = [&](uint32_t top) {
        RgbaImage frame = stack({bar, crop_rows(source, top + kBar, kHeight - kBar)});
        for (uint32_t y = kBar; y < kBar + kShadow; ++y) {
          const double kept = 1.0 - shadow.darkest * double(kBar + kShadow - y) / kShadow;
          for (uint32_t x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) frame.at(x, y)[c] = uint8_t(std::lround(frame.at(x, y)[c] * kept));
        }
        const uint32_t thumb = kBar + top * (kHeight - kBar - kThumb) / (source.height - kHeight);
        for (uint32_t y = kBar; y < kHeight; ++y)
          for (uint32_t x = kWidth - kScrollbar; x < kWidth; ++x)
            std::fill_n(frame.at(x, y), 3, y >= thumb && y < thumb + kThumb ? 120 : 236);
        return frame;
      };
      const std::vector<uint32_t> tops = {0, 180, 360, 361, 500, 700};
      Stitcher stitcher(0.2);
      for (const uint32_t top : tops) EXPECT_EQ(outcome(stitcher.push(frame_at(top))), "added") << name << ", frame at " << top;
      const std::optional<RgbaImage> joined = std::move(stitcher).finish();
      ASSERT_TRUE(joined) << name;
      ASSERT_EQ(joined->height, tops.back() + kHeight) << name;
      const RgbaImage first = frame_at(0);
      for (uint32_t y = 0; y < joined->height; ++y) {
        const uint8_t *want = y < kHeight ? first.row(y) : source.row(y);
        ASSERT_EQ(std::memcmp(joined->row(y), want, size_t(kWidth - kScrollbar) * 4), 0) << name << ", row " << y;
      }
    }
}

// Lines alike but for their numbers, scrolled while a caret blinks in the text: the overlap is
// exact beside the caret, and the numbers tell where. Compared without the numbers' columns every
// line fits every other: an overlap found there could be off by any number of lines, and is not
// taken.
TEST(Stitcher, LinesAlikeButForTheirNumbersAreNotJoinedAtARepeat) {
  constexpr uint32_t kWidth = 96, kHeight = 120;
  RgbaImage lines(kWidth, 400);
  const RgbaImage glyphs = varied_image(kWidth, 10, 73);
  for (uint32_t y = 0; y < lines.height; ++y) {
    std::copy_n(glyphs.row(y % 10), lines.stride(), lines.row(y));
    const uint64_t number = mix(y / 10 * 16 + y % 10);
    for (uint32_t x = 0; x < 4; ++x) std::fill_n(lines.at(x, y), 3, uint8_t(number >> (8 * x)));
  }
  for (const uint32_t scroll : {10u, 30u, 40u}) {
    RgbaImage second = crop_rows(lines, scroll, kHeight);
    for (uint32_t y = 40; y < 48; ++y) std::fill_n(second.at(50, y), 8, 0); // the caret, in the overlap
    Stitcher stitcher(0.2);
    ASSERT_TRUE(*stitcher.push(crop_rows(lines, 0, kHeight)));
    EXPECT_EQ(outcome(stitcher.push(second)), "added") << "scrolled by " << scroll;
    EXPECT_TRUE(same_image(std::move(stitcher).finish(), crop_rows(lines, 0, kHeight + scroll))) << "scrolled by " << scroll;
  }
}

// A table header that scrolls with the page in the first frame and sticks to the top of the view
// from the second frame on: the header band must appear once, at its place in the page, exactly as
// when it never sticks.
TEST(Stitcher, HeaderThatSticksAfterTheFirstScrollAppearsOnce) {
  constexpr uint32_t kWidth = 96, kHeight = 400, kBand = 34, kBandRow = 200;
  const RgbaImage source = varied_image(kWidth, 1600, 21);
  const RgbaImage band = varied_image(kWidth, kBand, 22);
  const RgbaImage page =
      stack({crop_rows(source, 0, kBandRow), band, crop_rows(source, kBandRow, source.height - kBandRow)});

  const std::vector<std::vector<uint32_t>> runs = {
      {0, 230, 260, 400, 415, 700}, // sticks when it reaches the top; later steps of 30 and 15 rows
      {0, 25, 60, 300, 336},        // sticks as soon as the page moves, after a step of 25 rows
      {0, 350, 380, 381, 720},      // the first step leaves only 16 rows of overlap below the band
  };
  for (const std::vector<uint32_t> &positions : runs) {
    std::string name = "positions";
    for (uint32_t y : positions) name += " " + std::to_string(y);

    Stitcher pinned(0.2), flowing(0.2);
    for (size_t i = 0; i < positions.size(); ++i) {
      const uint32_t y = positions[i];
      RgbaImage frame = crop_rows(page, y, kHeight);
      EXPECT_EQ(outcome(flowing.push(frame)), "added") << name << ", flowing frame " << i;
      if (i > 0) std::copy(band.pixels.begin(), band.pixels.end(), frame.pixels.begin());
      EXPECT_EQ(outcome(pinned.push(frame)), "added") << name << ", pinned frame " << i;
    }
    const RgbaImage want = crop_rows(page, 0, positions.back() + kHeight);
    EXPECT_TRUE(same_image(std::move(pinned).finish(), want)) << name << ", pinned";
    EXPECT_TRUE(same_image(std::move(flowing).finish(), want)) << name << ", never pinned";
  }
}

// Frames that do not overlap at all, where the new frame shows, some rows below its top, the same
// run of rows that ended the previous one (an identical list row or line of text, as repetitive
// pages have): nothing was seen twice, so the whole frame is kept. A run found below a band only
// counts as overlap when that band was on screen before, as a header that has just stuck was.
TEST(Stitcher, RunRepeatedByChanceBelowNewRowsIsNoOverlap) {
  constexpr uint32_t kWidth = 96, kHeight = 120, kRun = 8;
  const RgbaImage run = varied_image(kWidth, kRun, 31);
  // Without a bar, and under a bar fixed at the top of both frames: the new rows between the bar
  // and the run are no shade of what the previous frame showed there.
  for (const uint32_t bar_rows : {0u, 10u}) {
    const RgbaImage bar = varied_image(kWidth, bar_rows, 30);
    const RgbaImage previous = stack({bar, varied_image(kWidth, kHeight - kRun - bar_rows, 32), run});
    for (const uint32_t at : {1u, 12u, 24u, 39u}) {
      const RgbaImage next =
          stack({bar, varied_image(kWidth, at, 33), run, varied_image(kWidth, kHeight - kRun - at - bar_rows, 34)});
      Stitcher stitcher(0.2);
      ASSERT_TRUE(*stitcher.push(previous));
      EXPECT_EQ(outcome(stitcher.push(next)), "added") << "run at row " << at << ", bar of " << bar_rows;
      EXPECT_TRUE(same_image(std::move(stitcher).finish(), stack({previous, next})))
          << "run at row " << at << ", bar of " << bar_rows;
    }
  }
}

// A frame whose top rows changed (more than the 8% a mostly unchanged frame may change) while every
// row below stayed in place did not scroll: it adds nothing, though the changed rows were never
// on screen before.
TEST(Stitcher, NewRowsAtTheTopAboveRowsInPlaceAddNothing) {
  constexpr uint32_t kWidth = 96, kHeight = 120, kBand = 20;
  const RgbaImage first = varied_image(kWidth, kHeight, 35);
  RgbaImage second = first;
  const RgbaImage band = varied_image(kWidth, kBand, 36);
  std::copy(band.pixels.begin(), band.pixels.end(), second.pixels.begin());

  Stitcher stitcher(0.2);
  ASSERT_TRUE(*stitcher.push(first));
  EXPECT_EQ(outcome(stitcher.push(second)), "unchanged");
  EXPECT_TRUE(same_image(std::move(stitcher).finish(), first));
}

// Rows already seen come back with every colour a few steps brighter: the approximate search
// trusts an overlap whose mean squared difference stays below 65 and appends the whole frame from
// 65 on, even where the confirmation (below 75) would agree.
TEST(Stitcher, ApproximateOverlapNeedsAnErrorBelow65) {
  struct Row {
    uint8_t red, green, blue; // added to the rows seen before
    bool trusted;
  };
  constexpr uint32_t kWidth = 96, kHeight = 120, kScroll = 30;
  RgbaImage page = varied_image(kWidth, kHeight + kScroll, 61);
  for (size_t i = 0; i < page.pixels.size(); ++i) // keep room above every colour
    if (i % 4 != 3) page.pixels[i] = uint8_t(16 + page.pixels[i] * 223 / 255);
  const RgbaImage first = crop_rows(page, 0, kHeight);
  // (8² + 8² + 8²) / 3 = 64 and (13² + 5² + 1²) / 3 = 65: smoothing keeps a shift shared by every row.
  for (const Row &row : {Row{8, 8, 8, true}, Row{13, 5, 1, false}}) {
    RgbaImage second = crop_rows(page, kScroll, kHeight);
    for (uint32_t y = 0; y < kHeight - kScroll; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        uint8_t *p = second.at(x, y);
        p[0] += row.red, p[1] += row.green, p[2] += row.blue;
      }
    const Rows a = Rows::of(second), b = Rows::of(first);
    const uint32_t count = kHeight - kScroll;
    const double search = Rows::alignment_error(a.signatures, b.signatures, 0, count, kScroll, count / 32);
    ASSERT_EQ(search < 65.0, row.trusted) << search;
    ASSERT_LT(Rows::alignment_error(a.signatures, b.signatures, 0, count, kScroll, count / 64), 75.0);

    Stitcher stitcher(0.2);
    ASSERT_TRUE(*stitcher.push(first));
    ASSERT_TRUE(*stitcher.push(second));
    const RgbaImage want = row.trusted ? stack({first, crop_rows(second, count, kScroll)}) : stack({first, second});
    EXPECT_TRUE(same_image(std::move(stitcher).finish(), want)) << search;
  }
}

// A frame whose rows agree with the previous frame at every row the search samples but not at the
// rows only the confirmation samples: the search's best offset must not be trusted.
TEST(Stitcher, ConfirmationOverrulesTheSearch) {
  constexpr uint32_t kWidth = 64, kHeight = 400, kScroll = 20;
  const RgbaImage source = varied_image(kWidth, 600, 11);
  const RgbaImage first = crop_rows(source, 0, kHeight);
  RgbaImage second = crop_rows(source, kScroll, kHeight);

  // With no header the search runs over count = 380 rows from row 0 with a margin of 3: it samples
  // every 11th row, the confirmation every 5th. Smoothing spreads a row over 3 rows each side.
  const uint32_t count = kHeight - kScroll, margin = 3;
  for (uint32_t r = margin; r < count - margin; r += count / 64) {
    bool near_search_row = false;
    for (uint32_t s = margin; s < count - margin; s += count / 32) near_search_row |= (r > s ? r - s : s - r) <= 3;
    if (near_search_row) continue;
    for (uint32_t x = 0; x < kWidth; ++x)
      for (int b = 0; b < 3; ++b) second.at(x, r)[b] ^= 0xff;
  }

  const Rows a = Rows::of(second), b = Rows::of(first);
  ASSERT_LT(Rows::alignment_error(a.signatures, b.signatures, 0, count, kScroll, count / 32), 65.0);
  ASSERT_GE(Rows::alignment_error(a.signatures, b.signatures, 0, count, kScroll, count / 64), 75.0);

  Stitcher stitcher(0.2);
  ASSERT_TRUE(*stitcher.push(first));
  ASSERT_TRUE(*stitcher.push(second));
  EXPECT_TRUE(same_image(std::move(stitcher).finish(), stack({first, second})));
}

// The joined image may reach 402,653,184 bytes exactly; one row more is refused and leaves the
// stitcher as it was.
TEST(Stitcher, SizeLimitAcceptsTheLastByteAndRefusesOneRowMore) {
  constexpr uint32_t kWidth = 65536, kHeight = 8;
  constexpr uint32_t kRowsAtLimit = uint32_t(capture::stitch::kMaxImageBytes / (uint64_t(kWidth) * 4));
  static_assert(kRowsAtLimit % kHeight == 0);
  // Every row different, in blocks of one colour wide enough to be cheap at this width.
  const auto page_row = [](uint32_t y, uint8_t *out) {
    for (uint32_t block = 0; block < kWidth / 1024; ++block) {
      const uint32_t value = uint32_t(mix(uint64_t(y) * 64 + block)) | 0xff000000u;
      for (uint32_t x = 0; x < 1024; ++x) std::memcpy(out + 4 * (block * 1024 + x), &value, 4);
    }
  };
  const auto frame_at = [&](uint32_t top) {
    RgbaImage frame(kWidth, kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) page_row(top + y, frame.row(y));
    return frame;
  };

  Stitcher stitcher(0.2);
  for (uint32_t top = 0; top < kRowsAtLimit; top += kHeight) {
    const auto added = stitcher.push(frame_at(top));
    ASSERT_TRUE(added.ok() && *added) << "frame at row " << top << ": " << outcome(added);
  }
  const char *limit = "The scrolling capture reached its image size limit.";
  EXPECT_EQ(outcome(stitcher.push(frame_at(kRowsAtLimit - kHeight + 1))), limit); // scrolled by one row
  EXPECT_EQ(outcome(stitcher.push(frame_at(5 * kRowsAtLimit))), limit);           // a whole new frame
  EXPECT_EQ(outcome(stitcher.push(frame_at(kRowsAtLimit - kHeight))), "unchanged");

  const std::optional<RgbaImage> joined = std::move(stitcher).finish();
  ASSERT_TRUE(joined);
  ASSERT_EQ(joined->width, kWidth);
  ASSERT_EQ(joined->height, kRowsAtLimit);
  std::vector<uint8_t> want(size_t(kWidth) * 4);
  for (uint32_t y = 0; y < kRowsAtLimit; ++y) {
    page_row(y, want.data());
    ASSERT_EQ(std::memcmp(joined->row(y), want.data(), want.size()), 0) << "row " << y;
  }
}

} // namespace
