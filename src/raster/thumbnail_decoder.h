#pragma once
// Small pictures of files of any size within a fixed memory budget. A picture that would need more
// is refused before anything large is allocated, so a hostile or merely huge file costs a refusal,
// never the program. PNG is read a row at a time and shrunk as it is read, whatever its size; JPEG
// is decoded at libjpeg's reduced scales; GIF, TIFF and BMP are decoded whole, so only up to a
// pixel bound. Other formats (and anything that only names itself one of these) are refused. Any
// thread.

#include "base/result.h"

#include <QImage>
#include <QSize>

#include <cstddef>

class QIODevice;

namespace raster::thumbnail_decoder {

// How far a picture read whole may exceed the thumbnail on each side: the budget of one decode is
// what a picture kReach times the thumbnail's size takes at four bytes a pixel (64 MiB for the
// 128-pixel thumbnails of the desktop's store).
inline constexpr int kReach = 32;

// The refusal for want of memory at the moment, which a later attempt may not meet.
inline constexpr const char *kOutOfMemory = "Out of memory";

// The most one decode for a thumbnail fitting `box` holds at once in pictures and decoder buffers.
size_t budget(QSize box);

// The picture in `device` (open for reading, at its start, seekable) shrunk to fit `box`, keeping
// its proportions and never enlarged, in premultiplied ARGB whatever the file's own pixel format;
// or why it was not read ("Unsupported image format", "Image dimensions exceed the supported
// range", or the decoder's complaint).
base::Result<QImage> decode(QIODevice &device, QSize box);

} // namespace raster::thumbnail_decoder
