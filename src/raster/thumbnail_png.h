#pragma once
// The thumbnail decoder's PNG reader: rows are read one at a time, in every colour type, bit depth
// and interlacing, turned into 8-bit RGBA and shrunk as they arrive, so a PNG of any size costs a
// few rows and the result. Any thread.

#include "base/result.h"

#include <QImage>
#include <QSize>

#include <cstddef>

class QIODevice;

namespace raster::thumbnail_decoder {

// The PNG in `device` shrunk into `box`; refused when its rows and cells would take more than
// `budget` bytes, or its pixels more time than a thumbnail is worth.
base::Result<QImage> decode_png(QIODevice &device, QSize box, size_t budget);

} // namespace raster::thumbnail_decoder
