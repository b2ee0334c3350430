#pragma once
// Where the gallery puts its headers and tiles, and which tile's thumbnail comes next: plain
// geometry in document points (origin top-left, y downwards), testable without a display.

#include "capture/picker/items.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace capture::picker {

namespace metrics {
inline constexpr double DOCUMENT_WIDTH = 580;
inline constexpr double MIN_DOCUMENT_HEIGHT = 377;
inline constexpr double FIRST_Y = 11;
inline constexpr double HEADER_X = 17, HEADER_WIDTH = 550, HEADER_HEIGHT = 18, AFTER_HEADER = 24;
inline constexpr double TILE_WIDTH = 176, TILE_HEIGHT = 121;
inline constexpr double COLUMN_X = 17, COLUMN_STEP = 188, ROW_STEP = 136;
inline constexpr int COLUMNS = 3;
inline constexpr double IMAGE_HEIGHT = 82;
inline constexpr double TITLE_Y = 85, TITLE_HEIGHT = 18;
inline constexpr double SUBTITLE_Y = 104, SUBTITLE_HEIGHT = 16;
inline constexpr double BOTTOM_MARGIN = 8;
inline constexpr double MESSAGE_X = 18, MESSAGE_Y = 18, MESSAGE_WIDTH = 550, MESSAGE_HEIGHT = 28;
// Thumbnails are loaded for tiles this far above or below the visible part.
inline constexpr double PRELOAD_BAND = 48;
} // namespace metrics

struct Box {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Box &, const Box &) = default;
};

struct Header {
  std::string text;
  Box frame;
};

struct PlacedTile {
  size_t item = 0; // index into the items
  uint32_t window_id = 0;
  Box frame;
};

struct GalleryLayout {
  std::vector<Header> headers;
  std::vector<PlacedTile> tiles;
  std::optional<std::string> message; // shown when no tile is laid out
  double height = metrics::MIN_DOCUMENT_HEIGHT;
};

// What the gallery shows while it has no tile.
struct LoadState {
  bool loading = false;
  std::optional<std::string> error;
};

// The gallery of the items that match `key` (a search key, see `search_key`).
GalleryLayout lay_out(const std::vector<Item> &items, const std::string &key, const LoadState &state);

// The first tile, in layout order, not yet requested whose vertical extent meets the visible part
// (top `visible_y`, height `visible_height`) widened by the preload band; nothing when none is.
std::optional<size_t> next_tile(const std::vector<PlacedTile> &tiles, const std::set<uint32_t> &requested,
                                double visible_y, double visible_height);

} // namespace capture::picker
