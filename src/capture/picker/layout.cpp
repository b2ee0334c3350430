/*
 * Lays the matching items out in one pass, with `y` and `column` as the cursor for the next tile.
 * next_tile then picks from the placed tiles the one whose thumbnail should be fetched next.
 */
#include "capture/picker/layout.h"

#include "prefs/prefs.h"

#include <algorithm>

namespace capture::picker {

using namespace metrics;

GalleryLayout lay_out(const std::vector<Item> &items, const std::string &key, const LoadState &state) {
  GalleryLayout layout;
  double y = FIRST_Y;
  int column = 0;
  const std::string *group = nullptr;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item &item = items[i];
    if (!matches(item, key)) continue;
    if (!group || *group != item.display_name) {
      // Steps past a partly filled row; a full row has already moved `y` on and reset `column` to
      // 0.
      if (column != 0) y += ROW_STEP;
      layout.headers.push_back({item.display_name, {HEADER_X, y, HEADER_WIDTH, HEADER_HEIGHT}});
      y += AFTER_HEADER;
      group = &item.display_name;
      column = 0;
    }
    // In the first group the header is at y 11 and the tiles at y 35, with x 17, 205 and 393; a
    // fourth tile goes to y 171.
    layout.tiles.push_back({i, item.window.window_id, {COLUMN_X + COLUMN_STEP * column, y, TILE_WIDTH, TILE_HEIGHT}});
    if (++column == COLUMNS) {
      y += ROW_STEP;
      column = 0;
    }
  }
  if (column != 0) y += ROW_STEP;
  if (layout.tiles.empty()) {
    if (state.loading)
      layout.message = prefs::text("Loading windows…", "창 목록을 불러오는 중…");
    else if (state.error)
      layout.message = *state.error;
    else if (!key.empty())
      layout.message = prefs::text("No matching windows.", "검색 결과가 없습니다.");
    else
      layout.message = prefs::text("No windows available.", "캡처할 창이 없습니다.");
  }
  layout.height = std::max(y + BOTTOM_MARGIN, MIN_DOCUMENT_HEIGHT);
  return layout;
}

std::optional<size_t> next_tile(const std::vector<PlacedTile> &tiles, const std::set<uint32_t> &requested,
                                double visible_y, double visible_height) {
  // At scroll position 0 with a height of 377 the band runs from -48 to 425, so a tile at y 424
  // counts and one at 425 does not.
  const double top = visible_y - PRELOAD_BAND, bottom = visible_y + visible_height + PRELOAD_BAND;
  for (size_t i = 0; i < tiles.size(); ++i) {
    const Box &f = tiles[i].frame;
    if (!requested.contains(tiles[i].window_id) && f.y < bottom && f.y + f.height > top) return i;
  }
  return std::nullopt;
}

} // namespace capture::picker
