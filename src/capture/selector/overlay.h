#pragma once
// What a selector canvas paints over its display: the frozen frame, the dimming outside the
// rectangle, the rectangle's outline and the magnifier; and which parts of the canvas a change of
// rectangle or pointer makes stale, so a pointer move repaints only those.

#include "base/result.h"
#include "capture/selector/model.h"
#include "raster/rgba_image.h"

#include <QImage>
#include <QRegion>

#include <optional>
#include <vector>

class QPainter;

namespace capture::selector {

// A QImage over the frozen frame's own pixels, no copy, scaled so that it covers the display's
// points. It stays valid while `image` keeps its pixel buffer (moving the image keeps it).
// Fails for an image that cannot be shown.
base::Result<QImage> frame_image(raster::RgbaImage &image, screen::Size points);

// The frozen frame as it shows dimmed outside the rectangle, in the format of a window's backing
// store (RGB32), so that painting it is a copy: blending the dimming over a whole display at every
// first paint took longer than the freeze. `frame` is frame_image's picture of `image`. The pixels
// are `memory`, resized to fit (a kept window's own fits again); the picture is valid while
// `memory` is unchanged. Null when the frame cannot be shown.
QImage dimmed_frame(const raster::RgbaImage &image, const QImage &frame, std::vector<uint8_t> &memory);

// Paints the damaged `region` of the canvas from the state, the frame and its dimmed picture.
void paint_overlay(QPainter &painter, const QImage &frame, const QImage &dimmed, const Ivars &state,
                   const QRegion &region);

// The part of the canvas that changes when the rectangle goes from `before` to `after`: the band
// between the two outlines, not the inside they share.
QRegion rectangle_damage(const std::optional<screen::Rect> &before, const std::optional<screen::Rect> &after);

// The magnifier's area for a pointer, nothing when the pointer is off the canvas.
QRegion magnifier_damage(Point pointer, screen::Size size);

// The pixel rectangle of the frame that the magnifier enlarges: 11 x 11 pixels centred on the pixel
// under the pointer.
QRect magnified_pixels(const Ivars &state);

} // namespace capture::selector
