#pragma once
// Whole-image operations of the editor (crop, quarter turns, resampling, blur), on straight-alpha
// RGBA images, spread over every core. Each call builds new pixels and leaves its input untouched.
//
// These are our own separable float filters rather than libvips: libvips enlarges with a bicubic
// interpolator whatever kernel is asked for (so no Lanczos3 on the way up), and its float Gaussian
// took 40 ms for a sigma-20 blur of 600 x 400 on eight threads, more than a whole render may cost.

#include "base/result.h"
#include "raster/rgba_image.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace editor::document::imaging {

// Runs `work` over [0, count) split into one contiguous range per core, waiting for all of it.
void parallel_ranges(size_t count, size_t minimum_per_range, const std::function<void(size_t, size_t)> &work);

// The region (left, top, width, height), which must lie inside the image.
raster::RgbaImage crop(const raster::RgbaImage &image, uint32_t left, uint32_t top, uint32_t width, uint32_t height);

// A quarter turn, clockwise or counter-clockwise.
raster::RgbaImage rotate(const raster::RgbaImage &image, bool clockwise);

enum class Filter { lanczos3, triangle, nearest };

// Resamples to exactly width x height; a zero side is refused.
base::Result<raster::RgbaImage> resize(const raster::RgbaImage &image, uint32_t width, uint32_t height, Filter filter);

// Gaussian blur with standard deviation `sigma`, computed on floating-point channels.
raster::RgbaImage gaussian_blur(const raster::RgbaImage &image, float sigma);

} // namespace editor::document::imaging
