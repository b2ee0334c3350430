/*
 * Checks the path from the rows a display server delivers to a finished RGBA image: reordering
 * channels, undoing premultiplied alpha, reducing ten-bit colours and resizing. It also covers the
 * two things that make repeated frames cheap, namely buffers handed back for the next frame and
 * bands converted on a helper thread while rows still arrive. Inputs are seeded noise or small
 * tables worked out by hand, and results are compared byte by byte with the source or with a
 * single-pass conversion.
 */
#include "capture/screen_pixels.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <random>

namespace {

// Server pixels of `width` x `height` with `pad` spare bytes at the end of each row.
std::vector<uint8_t> server_pixels(uint32_t width, uint32_t height, size_t pad, uint32_t seed) {
  // The same seed gives the same bytes on each run, so a failing pixel can be found again.
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes((size_t(width) * 4 + pad) * height);
  // Noise also fills the alpha and padding bytes, so a conversion that copied alpha through or
  // read into the padding would show up.
  for (uint8_t &b : bytes) b = uint8_t(random());
  return bytes;
}

} // namespace

// The straight value is c * 255 / a, rounded and capped at 255: 64 over 128 gives 127.5 and
// becomes 128, while 255 over 100 would be 650 and stays at 255.
TEST(ServerPixels, UnpremultipliesPartialAlpha) {
  struct Case {
    uint8_t c, a, straight;
  } cases[] = {{64, 128, 128}, {1, 1, 255}, {0, 200, 0}, {200, 200, 255}, {100, 254, 100}, {255, 100, 255}};
  for (const Case &c : cases) EXPECT_EQ(capture::screen::unpremultiplied(c.c, c.a), c.straight) << int(c.c) << "/" << int(c.a);
}

TEST(ServerPixels, OpaquePixelsBecomeRgbaWithFullAlpha) {
  // Odd widths exercise the tail after the vector loop; rows without padding are converted as one run.
  for (const auto &[width, height, pad] : {std::tuple{1u, 1u, size_t(0)}, {7u, 3u, size_t(12)}, {1031u, 1030u, size_t(4)},
                                           {13u, 5u, size_t(0)}, {1031u, 1030u, size_t(0)}}) {
    const size_t stride = size_t(width) * 4 + pad;
    const auto bytes = server_pixels(width, height, pad, width);
    const auto image = capture::screen::rgba_from_bgrx(bytes.data(), width, height, stride, false);
    ASSERT_TRUE(image.ok());
    ASSERT_EQ(image->width, width);
    ASSERT_EQ(image->height, height);
    // The flag ends both loops at the first wrong pixel, so a broken conversion reports one
    // position instead of a million.
    bool same = true;
    for (uint32_t y = 0; y < height && same; ++y)
      for (uint32_t x = 0; x < width && same; ++x) {
        const uint8_t *s = bytes.data() + y * stride + x * 4;
        const uint8_t *d = image->at(x, y);
        // The server's order is blue, green, red, so bytes 0 and 2 change places; the fourth
        // source byte is ignored and 255 written.
        same = d[0] == s[2] && d[1] == s[1] && d[2] == s[0] && d[3] == 255;
        EXPECT_TRUE(same) << width << "x" << height << " at " << x << "," << y;
      }
  }
}

TEST(ServerPixels, WindowAlphaIsMadeStraight) {
  // blue, green, red, alpha (premultiplied)
  const uint8_t bytes[] = {10, 20, 30, 0, 10, 20, 30, 255, 32, 0, 64, 128, 1, 1, 1, 1};
  // The first pixel has alpha 0, which cannot be divided by: its colours are only reordered. In
  // the third, red 64 over alpha 128 becomes 128.
  const auto image = capture::screen::rgba_from_bgrx(bytes, 4, 1, 16, true);
  ASSERT_TRUE(image.ok());
  const std::vector<uint8_t> expected = {30, 20, 10, 0, 30, 20, 10, 255, 128, 0, 64, 128, 255, 255, 255, 1};
  EXPECT_EQ(image->pixels, expected);
}

TEST(ServerPixels, TenBitColoursComeDownToEight) {
  // Little-endian words: padding:2 red:10 green:10 blue:10.
  auto word = [](uint32_t pad, uint32_t r, uint32_t g, uint32_t b) { return pad << 30 | r << 20 | g << 10 | b; };
  // Ten bits are scaled by 255/1023 and rounded, not shifted: 3 gives 0.75 and becomes 1, where
  // dropping the two low bits would give 0. The padding bits vary to show that they do not reach
  // the alpha.
  const uint32_t words[] = {word(0, 0, 1023, 512), word(3, 1, 2, 3), word(1, 192, 321, 642), word(2, 1021, 1022, 513)};
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < std::size(words); ++i) {
    // Writing the low byte first makes the buffer little-endian whatever the machine's own order.
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(words[i] >> shift));
    if (i % 2 == 1) bytes.insert(bytes.end(), 4, 0xEE); // two pixels a row, then padding
  }
  // The stride of 12 is two pixels of four bytes and the four bytes of 0xEE.
  const auto image = capture::screen::rgba_from_rgb10(bytes.data(), 2, 2, 12);
  ASSERT_TRUE(image.ok());
  const std::vector<uint8_t> expected = {0, 255, 128, 255, 0, 0, 1, 255, 48, 80, 160, 255, 255, 255, 128, 255};
  EXPECT_EQ(image->pixels, expected);
}

TEST(ServerPixels, RefusesEmptyAndOversizedImages) {
  const uint8_t pixel[4] = {};
  // The pixel buffer holds four bytes, so a refusal has to come before any row is read. 65536 x
  // 65536 is 2^32, which wraps to 0 in 32-bit arithmetic and would then pass a limit check.
  for (const auto &[width, height] : {std::pair{0u, 10u}, {10u, 0u}, {16384u, 8193u}, {65536u, 65536u}}) {
    const auto image = capture::screen::rgba_from_bgrx(pixel, width, height, size_t(width) * 4, false);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error(), "Unsupported capture dimensions.");
  }
  // Two pixels need eight bytes, so a stride of four would make rows overlap; this has its own
  // message since the dimensions are fine.
  const auto short_rows = capture::screen::rgba_from_bgrx(pixel, 2, 1, 4, false);
  ASSERT_FALSE(short_rows.ok());
  EXPECT_EQ(short_rows.error(), "Invalid capture pixels.");
}

TEST(ServerPixels, ResamplesToTheExactSize) {
  // With one colour throughout, any correct filter must return that colour, whichever way the size
  // changes.
  const raster::RgbaImage image =
      testing_support::painted(100, 50, [](uint32_t, uint32_t, uint8_t *p) { p[0] = 200, p[1] = 100, p[2] = 50, p[3] = 255; });
  for (const auto &[w, h] : {std::pair{200u, 100u}, {33u, 7u}, {100u, 50u}}) {
    const raster::RgbaImage scaled = capture::screen::resized(image, w, h);
    ASSERT_EQ(scaled.width, w);
    ASSERT_EQ(scaled.height, h);
    const uint8_t *middle = scaled.at(w / 2, h / 2);
    EXPECT_EQ((std::vector<uint8_t>(middle, middle + 4)), (std::vector<uint8_t>{200, 100, 50, 255}));
  }
}

TEST(ServerPixels, WholeNumberEnlargementsCopyPixelsWithoutBlending) {
  // Rows of two colours: a filter would blend them at the boundary.
  const raster::RgbaImage image = testing_support::painted(3, 4, [](uint32_t x, uint32_t y, uint8_t *p) {
    // Red and blue swap between rows 1 and 2, and green tells the columns apart, so a pixel copied
    // from the wrong place differs as well as a blended one.
    p[0] = uint8_t(y < 2 ? 255 : 0), p[1] = uint8_t(40 * x), p[2] = uint8_t(y < 2 ? 0 : 255), p[3] = 255;
  });
  for (const auto &[fx, fy] : {std::pair{2u, 2u}, {3u, 1u}}) {
    const raster::RgbaImage big = capture::screen::resized(image, 3 * fx, 4 * fy);
    ASSERT_EQ(big.width, 3 * fx);
    ASSERT_EQ(big.height, 4 * fy);
    // Integer division finds the source pixel: at a factor of 2, output columns 4 and 5 both come
    // from column 2.
    for (uint32_t y = 0; y < big.height; ++y)
      for (uint32_t x = 0; x < big.width; ++x)
        ASSERT_EQ(std::memcmp(big.at(x, y), image.at(x / fx, y / fy), 4), 0) << x << "," << y;
  }
}

TEST(ServerPixels, FramesFillMemoryAFrozenFrameGaveBack) {
  // Recycled memory holds the last frame's pixels: every byte of the new one must be written.
  constexpr uint32_t width = 1031, height = 517; // odd: the fast path's head and tail
  // Exactly the size of the coming frame, so that the recycled buffer qualifies for it.
  const size_t bytes = size_t(width) * height * 4;
  std::vector<uint8_t> old(bytes, 0x5A);
  // Moving a vector hands over its storage, so this address still identifies the memory
  // afterwards. It is compared, not read through.
  const uint8_t *memory = old.data();
  capture::screen::recycle_pixels(std::move(old));
  const auto fresh = server_pixels(width, height, 0, 7);
  const auto image = capture::screen::rgba_from_bgrx(fresh.data(), width, height, size_t(width) * 4, false);
  ASSERT_TRUE(image.ok());
  // The same address shows that the old buffer was reused; without that, the byte check below
  // would say nothing about leftovers.
  EXPECT_EQ(image->pixels.data(), memory);
  bool same = true;
  for (size_t i = 0; i < size_t(width) * height && same; ++i)
    same = image->pixels[i * 4] == fresh[i * 4 + 2] && image->pixels[i * 4 + 1] == fresh[i * 4 + 1] &&
           image->pixels[i * 4 + 2] == fresh[i * 4] && image->pixels[i * 4 + 3] == 255;
  EXPECT_TRUE(same);
}

TEST(ServerPixels, OnlyBuffersOfAboutTheSizeAreLentAgain) {
  const size_t frame = size_t(4) << 20;
  struct Case {
    // For a 4 MiB frame, a 5 MiB buffer is lent, one of 8 MiB is too wasteful and one four bytes
    // short cannot hold it.
    size_t kept;
    bool lent;
  } cases[] = {{frame, true}, {frame + frame / 4, true}, {frame * 2, false}, {frame - 4, false}};
  for (const Case &c : cases) {
    std::vector<uint8_t> kept(c.kept);
    const uint8_t *memory = kept.data();
    capture::screen::recycle_pixels(std::move(kept));
    const std::vector<uint8_t> buffer = capture::screen::frame_buffer(frame);
    EXPECT_EQ(buffer.size(), frame);
    EXPECT_EQ(buffer.data() == memory, c.lent) << c.kept;
    // What was not lent waits for its time on the shelf; this test leaves none for the next case.
    if (!c.lent) {
      // Asking for exactly the kept size takes the buffer off the shelf, which also proves that it
      // was still there.
      EXPECT_EQ(capture::screen::frame_buffer(c.kept).data(), memory);
    }
  }
}

TEST(ServerPixels, BandsConvertedAsTheyComeMakeTheWholeFrame) {
  // Opaque rows back to back, padded rows, partial alpha: band by band, with the helper thread
  // converting beside the caller, the frame is the one a single pass makes.
  constexpr uint32_t width = 1031, height = 517;
  using capture::screen::ServerLayout;
  for (const auto &[pad, layout] : {std::pair{size_t(0), ServerLayout::Opaque}, {size_t(12), ServerLayout::Opaque},
                                    {size_t(0), ServerLayout::PremultipliedAlpha}}) {
    const size_t stride = size_t(width) * 4 + pad;
    const auto bytes = server_pixels(width, height, pad, uint32_t(pad) + 3);
    const auto whole = capture::screen::rgba_from_bgrx(bytes.data(), width, height, stride,
                                                       layout == ServerLayout::PremultipliedAlpha);
    ASSERT_TRUE(whole.ok());
    for (const uint32_t rows : {1u, 7u, 64u, 300u}) {
      raster::RgbaImage banded(width, height);
      // The number of bands is given beforehand, rounded up: 517 rows in bands of 64 make 9, the
      // last with only 5 rows.
      capture::screen::BandConversion conversion((height + rows - 1) / rows);
      for (uint32_t top = 0; top < height; top += rows)
        conversion.add(bytes.data() + top * stride, stride, width, std::min(rows, height - top), layout, banded.row(top),
                       nullptr);
      // The helper may still be writing bands until finish returns, so the comparison has to come
      // after it.
      conversion.finish();
      EXPECT_TRUE(banded == *whole) << "bands of " << rows << " rows, padding " << pad;
    }
  }
}

TEST(ServerPixels, AConversionGivenUpHalfWayLeavesTheFrameAlone) {
  constexpr uint32_t width = 640, height = 480;
  const auto bytes = server_pixels(width, height, 0, 11);
  // Repeated because the moment at which the helper is interrupted differs from round to round.
  for (int round = 0; round < 20; ++round) {
    auto frame = std::make_unique<raster::RgbaImage>(width, height);
    {
      // Announces 48 bands of 10 rows but receives 24, so the destructor must not wait for the
      // rest.
      capture::screen::BandConversion conversion(48);
      for (uint32_t top = 0; top < height / 2; top += 10)
        conversion.add(bytes.data() + size_t(top) * width * 4, size_t(width) * 4, width, 10,
                       capture::screen::ServerLayout::Opaque, frame->row(top), nullptr);
    } // a failed grab: no finish
    // The conversion is destroyed by now and must have stopped writing: this copy reads the frame
    // and the next line frees it.
    const std::vector<uint8_t> after = frame->pixels;
    frame.reset(); // freed at once, as a failed capture's frame is
    // The lower half was never handed out and stays as it was.
    EXPECT_TRUE(std::all_of(after.begin() + after.size() / 2, after.end(), [](uint8_t b) { return b == 0; }));
  }
}
