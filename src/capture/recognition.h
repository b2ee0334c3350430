#pragma once
// Reading text and barcodes out of images. Called on worker threads; nothing here keeps state
// between calls, so concurrent jobs never share a recogniser.

#include "base/result.h"
#include "raster/rgba_image.h"

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace capture::imaging {

// The text of the image file at `path`: one line per recognised text line, in reading order,
// joined by "\n". A file that cannot be read gives the system's error text.
base::Result<std::string> ocr(const std::filesystem::path &path);

// The text of an encoded image (PNG, JPEG, GIF, TIFF, BMP, ...), as `ocr` gives it. An image with
// no text gives the empty text, not a failure.
base::Result<std::string> ocr_bytes(const std::vector<uint8_t> &bytes);

// The text of a decoded image: its lines found first (windows, columns, bubbles and buttons kept
// apart), each read on its own with its colours normalised and small letters enlarged, on all
// cores; one result line per text line, in reading order.
base::Result<std::string> read_text(const QImage &image);

// The text carried by the first QR, EAN-13, EAN-8, Code 128, DataMatrix, PDF417 or Aztec code found
// in `image` that carries text; nothing when there is none.
base::Result<std::optional<std::string>> barcode(const raster::RgbaImage &image);

} // namespace capture::imaging
