#pragma once
// Where the scrolling capture's control panel goes: near the top of the selection's display, on
// the side away from the selection.

#include "capture/screen_records.h"

namespace capture::scroll {

// The panel's outer size (points), its title bar included.
inline constexpr double kPanelWidth = 350;
inline constexpr double kPanelHeight = 85;

// The global top-left corner (points, y downwards) of the panel for a selection `selection`
// (display-local points) on the display whose global frame is `display`: 35 points below the
// display's top edge and 16 points inside its left edge when the selection's centre lies right of
// the display's middle, else 16 points inside its right edge. When that frame (`frame_height`
// tall) would cover part of the selection, the display's bottom corner on the same side, and then
// the two corners of the other side, are tried; when all four cover it, the first stands.
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point &, const Point &) = default;
};
Point panel_position(const screen::Rect &display, const screen::Rect &selection, double frame_height);

} // namespace capture::scroll
