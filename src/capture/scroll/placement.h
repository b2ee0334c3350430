#pragma once
// Where the scrolling capture's control panel goes: near the top of the selection's display, on
// the side away from the selection, and wherever it covers none of the selection if that spot
// would.

#include "capture/screen_records.h"

#include <span>

namespace capture::scroll {

// The panel's outer size (points), its title bar included.
inline constexpr double kPanelWidth = 350;
inline constexpr double kPanelHeight = 85;

// The global top-left corner (points, y downwards) of the panel for a selection `selection`
// (display-local points) on the display whose global frame is `display`: 35 points below the
// display's top edge and 16 points inside its left edge when the selection's centre lies right of
// the display's middle, else 16 points inside its right edge. When that frame (`frame_height`
// tall) would cover part of the selection, the display's bottom corner on the same side, and then
// the two corners of the other side, are tried; then spots 16 points beside each side of the
// selection, on its display or on one of the `other` displays (global frames), and then the
// corners of the other displays. When none leaves the selection uncovered, the first stands: the
// panel then lies over the selection and is hidden around every frame.
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point &, const Point &) = default;
};
Point panel_position(const screen::Rect &display, const screen::Rect &selection, double frame_height,
                     std::span<const screen::Rect> other = {});

// Whether the panel at `corner` (`frame_height` tall) covers part of `area` (global points).
bool covers(const Point &corner, double frame_height, const screen::Rect &area);

} // namespace capture::scroll
