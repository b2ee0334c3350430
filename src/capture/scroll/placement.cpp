/*
 * Picks the panel's corner by listing candidate spots in order of preference and returning the
 * first whose frame lies wholly on one display and clears the selection. The selection arrives
 * display-local and is shifted to global points before it is compared with anything. `covers` uses
 * the same overlap test as the search, so the two agree for equal inputs.
 */
#include "capture/scroll/placement.h"

#include <algorithm>
#include <vector>

namespace capture::scroll {
namespace {

constexpr double kInset = 16, kTop = 35;

// Strict comparisons: frames that merely share an edge do not overlap.
bool overlaps(const screen::Rect &a, const screen::Rect &b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool inside(const screen::Rect &inner, const screen::Rect &outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// The display's corners in the order of preference: the near side first, top before bottom.
std::vector<Point> corners(const screen::Rect &display, bool start_left, double frame_height) {
  const double left = display.x + kInset, right = display.x + display.width - kPanelWidth - kInset;
  const double near_side = start_left ? left : right, far_side = start_left ? right : left;
  // A 115-point frame on a 1080-point display at y 0 gets bottom 1080 - 35 - 115 = 930.
  const double top = display.y + kTop, bottom = display.y + display.height - kTop - frame_height;
  return {{near_side, top}, {near_side, bottom}, {far_side, top}, {far_side, bottom}};
}

} // namespace

bool covers(const Point &corner, double frame_height, const screen::Rect &area) {
  return overlaps({corner.x, corner.y, kPanelWidth, frame_height}, area);
}

Point panel_position(const screen::Rect &display, const screen::Rect &selection, double frame_height,
                     std::span<const screen::Rect> other) {
  // Both sides are display-local, so the display's origin must stay out of it. An exactly centred
  // selection counts as not right, which puts the panel on the right.
  const bool selection_right = selection.x + selection.width / 2 > display.width / 2;
  const std::vector<Point> first = corners(display, selection_right, frame_height);
  const screen::Rect selected{display.x + selection.x, display.y + selection.y, selection.width, selection.height};

  std::vector<Point> candidates = first;
  // Beside each side of the selection: level with the display's corners, or with the selection.
  const double before_x = selected.x - kInset - kPanelWidth, after_x = selected.x + selected.width + kInset;
  const double above_y = selected.y - kInset - frame_height, below_y = selected.y + selected.height + kInset;
  const auto clamp_x = [&](double x) {
    return std::clamp(x, display.x + kInset, display.x + display.width - kPanelWidth - kInset);
  };
  const auto clamp_y = [&](double y) {
    return std::clamp(y, display.y + kTop, display.y + display.height - kTop - frame_height);
  };
  // These spots are not checked here: `before_x` may fall off this display, and the loop below
  // then accepts it only if another display holds the whole frame.
  for (const double x : {before_x, after_x})
    for (const double y : {first[0].y, first[1].y, clamp_y(selected.y)}) candidates.push_back({x, y});
  for (const double y : {above_y, below_y})
    for (const double x : {first[0].x, first[2].x, clamp_x(selected.x)}) candidates.push_back({x, y});
  for (const screen::Rect &d : other)
    for (const Point &p : corners(d, true, frame_height)) candidates.push_back(p);

  for (const Point &p : candidates) {
    const screen::Rect frame{p.x, p.y, kPanelWidth, frame_height};
    // A frame straddling two displays is inside neither and is rejected.
    const bool on_a_display = inside(frame, display) || std::any_of(other.begin(), other.end(), [&](const screen::Rect &d) {
                                return inside(frame, d);
                              });
    if (on_a_display && !overlaps(frame, selected)) return p;
  }
  return first.front();
}

} // namespace capture::scroll
