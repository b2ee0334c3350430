// Resampling, quarter turns and blur of whole images.

#include "editor/document_imaging.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace imaging = editor::document::imaging;

namespace {

// Red follows x, green follows y; blue and alpha flat.
raster::RgbaImage gradient(uint32_t w, uint32_t h) {
  return testing_support::painted(w, h, [w, h](uint32_t x, uint32_t y, uint8_t *p) {
    p[0] = uint8_t(x * 255 / std::max(1u, w - 1)), p[1] = uint8_t(y * 255 / std::max(1u, h - 1)), p[2] = 77,
    p[3] = 255;
  });
}

} // namespace

TEST(Resample, ExactSizesAndAxesKeptApart) {
  struct Case {
    uint32_t w, h, to_w, to_h;
  };
  for (const Case c : {Case{40, 40, 40, 4}, Case{40, 40, 4, 40}, Case{7, 5, 13, 3}, Case{1000, 1, 3, 1},
                       Case{3, 2, 301, 97}}) {
    for (const auto filter : {imaging::Filter::lanczos3, imaging::Filter::triangle, imaging::Filter::nearest}) {
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.to_w << "x" << c.to_h << " filter "
                                      << int(filter));
      const raster::RgbaImage source = gradient(c.w, c.h);
      auto result = imaging::resize(source, c.to_w, c.to_h, filter);
      ASSERT_TRUE(result.ok());
      ASSERT_EQ(result->width, c.to_w);
      ASSERT_EQ(result->height, c.to_h);
      for (uint32_t y = 0; y < c.to_h; ++y)
        for (uint32_t x = 0; x < c.to_w; ++x) {
          // Flat channels stay flat, and a change of height never touches the red ramp across x.
          ASSERT_EQ(result->at(x, y)[2], 77);
          ASSERT_EQ(result->at(x, y)[3], 255);
          if (c.w == c.to_w) {
            ASSERT_EQ(result->at(x, y)[0], source.at(x, 0)[0]) << x << ", " << y;
          }
          if (c.h == c.to_h) {
            ASSERT_EQ(result->at(x, y)[1], source.at(0, y)[1]) << x << ", " << y;
          }
        }
    }
  }
}

TEST(Resample, Lanczos3RingsAtEdgesAndAveragesWhenShrinking) {
  raster::RgbaImage step(8, 1);
  for (uint32_t x = 0; x < 8; ++x) std::fill_n(step.at(x, 0), 4, x < 4 ? 64 : 192);
  const auto lanczos = imaging::resize(step, 32, 1, imaging::Filter::lanczos3);
  const auto triangle = imaging::resize(step, 32, 1, imaging::Filter::triangle);
  ASSERT_TRUE(lanczos.ok() && triangle.ok());
  uint8_t lanczos_low = 255, lanczos_high = 0, triangle_low = 255, triangle_high = 0;
  for (uint32_t x = 0; x < 32; ++x) {
    lanczos_low = std::min(lanczos_low, lanczos->at(x, 0)[0]), lanczos_high = std::max(lanczos_high, lanczos->at(x, 0)[0]);
    triangle_low = std::min(triangle_low, triangle->at(x, 0)[0]);
    triangle_high = std::max(triangle_high, triangle->at(x, 0)[0]);
  }
  // The negative lobes of Lanczos3 overshoot on both sides of the step; a triangle never does.
  EXPECT_LT(lanczos_low, 64);
  EXPECT_GT(lanczos_high, 192);
  EXPECT_EQ(triangle_low, 64);
  EXPECT_EQ(triangle_high, 192);

  // One-pixel stripes shrunk to half their width become one even grey.
  raster::RgbaImage stripes(64, 2);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 64; ++x) std::fill_n(stripes.at(x, y), 4, x % 2 ? 255 : 0);
  const auto half = imaging::resize(stripes, 32, 2, imaging::Filter::lanczos3);
  ASSERT_TRUE(half.ok());
  for (uint32_t x = 4; x < 28; ++x) EXPECT_NEAR(half->at(x, 0)[0], 128, 2) << x;
}

TEST(Rotate, QuarterTurnsBothWays) {
  const raster::RgbaImage source = gradient(5, 3);
  const raster::RgbaImage right = imaging::rotate(source, true);
  ASSERT_EQ(right.width, 3u);
  ASSERT_EQ(right.height, 5u);
  // The top-left corner goes to the top-right after a clockwise turn.
  EXPECT_TRUE(std::equal(source.at(0, 0), source.at(0, 0) + 4, right.at(2, 0)));
  EXPECT_TRUE(std::equal(source.at(4, 0), source.at(4, 0) + 4, right.at(2, 4)));
  EXPECT_EQ(imaging::rotate(right, false), source);
  EXPECT_EQ(imaging::rotate(imaging::rotate(imaging::rotate(right, true), true), true), source);
}

TEST(GaussianBlur, KeepsFlatAreasAndSpreadsADot) {
  raster::RgbaImage flat(30, 20);
  std::fill(flat.pixels.begin(), flat.pixels.end(), 90);
  EXPECT_EQ(imaging::gaussian_blur(flat, 5), flat);

  raster::RgbaImage dot(41, 41);
  for (size_t i = 3; i < dot.pixels.size(); i += 4) dot.pixels[i] = 255;
  std::fill_n(dot.at(20, 20), 3, 255);
  const raster::RgbaImage blurred = imaging::gaussian_blur(dot, 3);
  const int centre = blurred.at(20, 20)[0];
  EXPECT_GT(centre, 0);
  EXPECT_LT(centre, 20);
  // Round, and falling off with distance.
  EXPECT_EQ(blurred.at(23, 20)[0], blurred.at(20, 17)[0]);
  EXPECT_EQ(blurred.at(23, 20)[0], blurred.at(17, 20)[0]);
  EXPECT_LT(blurred.at(24, 20)[0], blurred.at(22, 20)[0]);
  EXPECT_EQ(blurred.at(0, 0)[0], 0);
}

namespace {

// The resampler's definition worked out directly for one destination pixel, in double precision:
// each axis's weights from the filter centred on the pixel (widened when shrinking, taps beyond an
// edge on the edge pixel, normalised), applied to the source in both directions at once.
std::vector<std::pair<uint32_t, double>> reference_taps(uint32_t from, uint32_t to, uint32_t i, bool lanczos) {
  const double scale = double(to) / from, stretch = scale < 1 ? 1 / scale : 1;
  const double support = (lanczos ? 3.0 : 1.0) * stretch, centre = (i + 0.5) / scale;
  std::vector<std::pair<uint32_t, double>> taps;
  double total = 0;
  for (auto j = int64_t(std::floor(centre - support)); j <= int64_t(std::ceil(centre + support)); ++j) {
    double x = std::fabs((double(j) + 0.5 - centre) / stretch), w = 0;
    if (lanczos) w = x < 1e-9 ? 1 : x >= 3 ? 0 : 3 * std::sin(M_PI * x) * std::sin(M_PI * x / 3) / (M_PI * M_PI * x * x);
    else w = std::max(0.0, 1 - x);
    if (w == 0) continue;
    taps.emplace_back(uint32_t(std::clamp<int64_t>(j, 0, from - 1)), w);
    total += w;
  }
  for (auto &tap : taps) tap.second /= total;
  return taps;
}

// Pixels that follow no pattern the filter could smooth into agreement by chance.
raster::RgbaImage noise(uint32_t w, uint32_t h, uint32_t seed) {
  raster::RgbaImage image(w, h);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    image.pixels[i] = uint8_t(seed >> 24);
  }
  return image;
}

} // namespace

TEST(Resample, EveryShapeMatchesTheFilterWorkedOutDirectly) {
  struct Case {
    uint32_t w, h, to_w, to_h;
  } cases[] = {
      {40, 30, 97, 71},  {40, 30, 13, 9},   {40, 30, 7, 90},   {40, 30, 90, 7},    {40, 30, 40, 77},
      {40, 30, 11, 30},  {1, 1, 5, 3},      {13, 1, 1, 50},    {3, 200, 60, 2},    {500, 3, 1, 1},
      {2, 3, 4100, 2},   {3, 2, 2, 4100},   {300, 200, 2, 2500}, {300, 200, 2500, 2}, {17, 2049, 2049, 17},
      // Long enlarged sides, whose taps come from a table of phases.
      {40, 30, 70001, 3}, {30, 40, 3, 70001}, {700, 2, 65536, 1},
  };
  for (const Case c : cases) {
    for (const bool lanczos : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.to_w << "x" << c.to_h
                                      << (lanczos ? " lanczos3" : " triangle"));
      const raster::RgbaImage source = noise(c.w, c.h, c.w * 31 + c.h);
      const auto result =
          imaging::resize(source, c.to_w, c.to_h, lanczos ? imaging::Filter::lanczos3 : imaging::Filter::triangle);
      ASSERT_TRUE(result.ok());
      ASSERT_EQ(result->width, c.to_w);
      ASSERT_EQ(result->height, c.to_h);
      // Every pixel of small results; a spread of rows and columns of large ones.
      const uint32_t step_x = std::max(1u, c.to_w / 61), step_y = std::max(1u, c.to_h / 61);
      for (uint32_t y = 0; y < c.to_h; y += step_y) {
        const auto down = reference_taps(c.h, c.to_h, y, lanczos);
        for (uint32_t x = 0; x < c.to_w; x += step_x) {
          const auto across = reference_taps(c.w, c.to_w, x, lanczos);
          for (size_t channel = 0; channel < 4; ++channel) {
            double value = 0;
            for (const auto &[sy, wy] : down)
              for (const auto &[sx, wx] : across) value += wy * wx * source.at(sx, sy)[channel];
            const int expected = int(std::clamp(std::floor(value + 0.5), 0.0, 255.0));
            ASSERT_NEAR(result->at(x, y)[channel], expected, 1) << "at " << x << ", " << y << " channel " << channel;
          }
        }
      }
    }
  }
}
