#pragma once
// Drawing annotation items into straight-alpha RGBA images. Vector shapes are rasterised by
// QPainter into a small premultiplied pixmap around the path, then blended into the target, so
// one item never costs a full-size canvas.

#include "editor/document.h"
#include "raster/rgba_image.h"

#include <QPainterPath>

#include <cstdint>
#include <vector>

namespace editor::document {

// Fills (when asked) and strokes `path` in `colour` (packed RGBA, red lowest) with round caps
// and joins, at least 0.5 wide, and blends the result into `target`.
void draw_path(raster::RgbaImage &target, const QPainterPath &path, uint32_t colour, bool fill, float width);

// The outlines the renderer strokes; the canvas's live previews build theirs from the same rules.
QPainterPath arrow_path(const std::vector<Point> &points, float width);
QPainterPath line_path(const std::vector<Point> &points);
QPainterPath pen_path(const std::vector<Point> &points);

// Stretches `source` into `box` with nearest-neighbour sampling and blends it into `target`.
void place(raster::RgbaImage &target, const raster::RgbaImage &source, const Box &box);

// The straight-alpha blend of one source pixel onto one destination pixel (RGBA bytes).
void blend_pixel(uint8_t *destination, const uint8_t *source);

// Blurs or pixelates the part of `target` under `box`, in place.
void blur_region(raster::RgbaImage &target, const Box &box, float radius, bool pixelate);

// Draws one item over `target`.
void draw_item(raster::RgbaImage &target, const Item &item);

} // namespace editor::document
