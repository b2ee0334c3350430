#include "capture/scroll/placement.h"

#include <array>

namespace capture::scroll {
namespace {

bool overlaps(const screen::Rect &a, const screen::Rect &b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

} // namespace

Point panel_position(const screen::Rect &display, const screen::Rect &selection, double frame_height) {
  const bool selection_right = selection.x + selection.width / 2 > display.width / 2;
  const double left = display.x + 16, right = display.x + display.width - 366;
  const double near_side = selection_right ? left : right, far_side = selection_right ? right : left;
  const double top = display.y + 35, bottom = display.y + display.height - 35 - frame_height;
  const std::array<Point, 4> candidates{{{near_side, top}, {near_side, bottom}, {far_side, top}, {far_side, bottom}}};

  const screen::Rect selected{display.x + selection.x, display.y + selection.y, selection.width, selection.height};
  for (const Point &p : candidates)
    if (!overlaps({p.x, p.y, kPanelWidth, frame_height}, selected)) return p;
  return candidates.front();
}

} // namespace capture::scroll
