#include "capture/text_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <utility>

namespace capture::text_layout {

// Marks where a channel changes by more than `threshold` from a pixel to the one `reach` pixels
// to its right or below.
std::vector<Mark> find_marks(const QImage &image, int threshold, int reach);

namespace {

// How much one channel must change between neighbouring pixels to be part of a mark. Low enough for
// grey-on-white hints and anti-aliased 11-pixel letters, high enough to pass over gradients and the
// noise of a compressed picture.
constexpr int kEdgeThreshold = 36;
// The change that still sets a card or a sidebar apart from its surroundings.
constexpr int kFaintEdgeThreshold = 7;
// Marks taller than this are pictures, frames or panels, not letters.
constexpr int kMaxTextHeight = 160;
// A straight edge at least this long separates like a rule, whatever it is joined to.
constexpr int kMinRuleLength = 48;
// Passes of a 3 by 3 average over grain before its marks are looked for again.
constexpr int kSmoothPasses = 1;
// Letters of the smallest screen text are still this tall (an x-height of 11-pixel type).
constexpr int kMinTextHeight = 5;
// Letters found only in pieces are at least this tall: shorter stacks of pieces are grain.
constexpr int kMinBrokenTextHeight = 8;
// Display type (headlines, banners' offers) is at least this tall.
constexpr int kMinDisplayTextHeight = 16;

// A mark smaller than any letter both ways: a dot, or a speck of grain.
bool speck(const QRect &box) { return box.height() < kMinTextHeight && box.width() < kMinTextHeight; }

struct Run {
  int y, x0, x1; // inclusive
};

class DisjointSets {
public:
  explicit DisjointSets(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0u); }
  uint32_t find(uint32_t a) {
    while (parent_[a] != a) a = parent_[a] = parent_[parent_[a]];
    return a;
  }
  void join(uint32_t a, uint32_t b) {
    a = find(a), b = find(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

private:
  std::vector<uint32_t> parent_;
};

inline int channel_step(const uchar *a, const uchar *b) {
  return std::max({std::abs(int(a[0]) - int(b[0])), std::abs(int(a[1]) - int(b[1])), std::abs(int(a[2]) - int(b[2]))});
}

int median(std::vector<int> values) {
  if (values.empty()) return 0;
  auto middle = values.begin() + values.size() / 2;
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

int vertical_overlap(const QRect &a, const QRect &b) {
  return std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) + 1;
}

// A line or a bar (a rule, a slider's track, a progress bar): far longer than wide, which no letter
// is, nor a word whose letters touch.
bool is_rule(const QRect &r) {
  return (r.width() <= 4 && r.height() >= 30 && r.height() >= 8 * r.width()) ||
         (r.height() <= 8 && r.width() >= 30 && r.width() >= 8 * r.height());
}

// The typical colour of the pixels of `area`, channel by channel.
std::array<int, 3> median_colour(const QImage &image, const QRect &area) {
  std::array<std::vector<int>, 3> values;
  const QRect inside = area & image.rect();
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    const uchar *p = image.constScanLine(y) + 3 * inside.left();
    for (int x = inside.left(); x <= inside.right(); ++x, p += 3)
      for (size_t c = 0; c < 3; ++c) values[c].push_back(p[c]);
  }
  std::array<int, 3> out{};
  for (size_t c = 0; c < 3; ++c) out[c] = median(values[c]);
  return out;
}

bool similar(const std::array<int, 3> &a, const std::array<int, 3> &b) {
  return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])}) <= kEdgeThreshold / 2;
}

// Whether all of `area` is one colour, give or take the noise of a compressed picture.
bool plain(const QImage &image, const QRect &area) {
  const std::array<int, 3> ground = median_colour(image, area);
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const uchar *p = image.constScanLine(y) + 3 * area.left();
    for (int x = area.left(); x <= area.right(); ++x, p += 3)
      if (!similar({p[0], p[1], p[2]}, ground)) return false;
  }
  return true;
}

// The space between a frame-like mark and what it holds: plain ground inside a button or a field,
// where a mark of several touching letters around one's hole meets their strokes; and the same
// ground the held marks stand on, as a button's fill around its word is, where around a letter's
// hole lies its stroke.
struct Ground {
  bool measured = false;
  bool plain = false;
  bool same_as_inside = false;
};
Ground ground_around(const QImage &image, const QRect &outer, const QRect &inner) {
  const int y = inner.center().y();
  // Clear of the frame's own edge (a border of two pixels, smoothed) and of the held marks'.
  const QRect left(QPoint(outer.left() + 5, y - 1), QPoint(inner.left() - 3, y + 1));
  const QRect right(QPoint(inner.right() + 3, y - 1), QPoint(outer.right() - 5, y + 1));
  const QRect strip = left.width() >= right.width() ? left : right;
  if (strip.width() < 2) return {};
  if (!plain(image, strip)) return {true, false, false};
  // Between a word's letters a good part of the ground shows; inside a hole's edge none of the
  // stroke does.
  const std::array<int, 3> colour = median_colour(image, strip);
  const QRect within = inner.adjusted(2, 2, -2, -2);
  int64_t same = 0;
  for (int iy = within.top(); iy <= within.bottom(); ++iy) {
    const uchar *p = image.constScanLine(iy) + 3 * within.left();
    for (int x = within.left(); x <= within.right(); ++x, p += 3) same += similar({p[0], p[1], p[2]}, colour);
  }
  return {true, true, !within.isEmpty() && same * 4 >= int64_t(within.width()) * within.height()};
}

// A solid shape (an icon's square or disc, a colour swatch): one colour across its middle both
// ways and at its quarter points, unlike the ground around it. No letter is solid like that; a
// heavy cross or bar leaves ground at its quarter points.
bool filled_shape(const QImage &image, const Mark &m) {
  const QRect &r = m.box;
  if (r.width() < 10 || r.height() < 10 || r.width() * 5 < r.height() * 3 || r.height() * 5 < r.width() * 3) return false;
  const QPoint c = r.center();
  const QRect across(QPoint(r.left() + 3, c.y()), QPoint(r.right() - 3, c.y()));
  const QRect down(QPoint(c.x(), r.top() + 3), QPoint(c.x(), r.bottom() - 3));
  if (!plain(image, across) || !plain(image, down)) return false;
  const std::array<int, 3> fill = median_colour(image, across);
  if (!similar(fill, median_colour(image, down))) return false;
  const int qx = r.width() / 4, qy = r.height() / 4;
  for (const QPoint q : {r.topLeft() + QPoint(qx, qy), r.topRight() + QPoint(-qx, qy), r.bottomLeft() + QPoint(qx, -qy),
                         r.bottomRight() + QPoint(-qx, -qy)})
    if (!similar(median_colour(image, QRect(q, QSize(1, 1))), fill)) return false;
  const QRect outside = r.adjusted(-2, 0, -r.width() - 1, 0) & image.rect(); // a column just left of it
  return !outside.isEmpty() && !similar(median_colour(image, outside), fill);
}

// A closed shape with nothing inside and wider than any letter (a switch, an empty pill, a bar):
// its edge runs along its box only, and across its middle lies plain ground. (One no more than
// twice as wide as tall is closed on every side: a Hangul consonant standing apart from its
// syllable's vowel, "ㄴ" or "ㄱ", is as empty inside but open on one side or two.)
bool empty_shape(const QImage &image, const Mark &m) {
  const QRect &r = m.box;
  const QRect middle(QPoint(r.left() + 3, r.center().y() - 1), QPoint(r.right() - 3, r.center().y() + 1));
  if (!(r.height() >= 8 && r.width() * 5 >= r.height() * 7 && m.pixels <= 6 * (r.width() + r.height()) &&
        int64_t(m.pixels) * 2 <= int64_t(r.width()) * r.height() && plain(image, middle)))
    return false;
  if (r.width() > 2 * r.height()) return true;
  const std::array<int, 3> inside = median_colour(image, middle);
  const QPoint c = r.center();
  const auto edged = [&](const QRect &side) {
    const QRect area = side & image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
      const uchar *p = image.constScanLine(y) + 3 * area.left();
      for (int x = area.left(); x <= area.right(); ++x, p += 3)
        if (!similar({p[0], p[1], p[2]}, inside)) return true;
    }
    return false;
  };
  // (Each side's middle, and a pixel past it: a filled shape's edge may lie just outside its box.)
  return edged(QRect(r.left() - 1, c.y() - 1, 3, 3)) && edged(QRect(r.right() - 1, c.y() - 1, 3, 3)) &&
         edged(QRect(c.x() - 1, r.top() - 1, 3, 3)) && edged(QRect(c.x() - 1, r.bottom() - 1, 3, 3));
}

// Whether a box's left (right) end is open: along most of it the fill inside runs on past it with
// no edge between. Where what lies outside a panel matches its fill only in places (an opaque card
// over a wallpaper of many shades), its outline breaks off there, and what is left of it is a box
// open at one end: that is no frame. (Letters near the end cross it in a few rows only.)
bool open_at(const QImage &image, const QRect &box, bool left) {
  // A little way in, and well out: the panel's true side may lie a few pixels past the box, where
  // its own outline left off.
  constexpr int kIn = 3, kOut = 16;
  const int corner = std::min(12, box.height() / 4);
  const int x0 = left ? box.left() - kOut : box.right() - kIn, x1 = left ? box.left() + kIn : box.right() + kOut;
  if (x0 < 0 || x1 + 1 >= image.width()) return false;
  int rows = 0, through = 0;
  for (int y = box.top() + corner; y <= box.bottom() - corner; ++y, ++rows) {
    const uchar *row = image.constScanLine(y);
    bool edge = false;
    for (int x = x0; x <= x1 && !edge; ++x) edge = channel_step(row + 3 * x, row + 3 * (x + 1)) > kFaintEdgeThreshold;
    through += !edge;
  }
  return rows > 0 && through * 4 >= rows * 3;
}

enum class Kind : uint8_t { letter, frame, shape };

// What each mark is: a letter, a frame around other marks (a button, a badge, a bubble, a field),
// or a shape holding nothing (a switch, an icon). A letter with a hole encloses the hole's edge
// too, but its strokes fill its box; a frame is a thin line along its box around smaller marks.
std::vector<Kind> mark_kinds(const QImage &image, const std::vector<Mark> &marks) {
  std::vector<Kind> kind(marks.size(), Kind::letter);
  constexpr int kCell = 64;
  int columns = 1, rows = 1;
  for (const Mark &m : marks) columns = std::max(columns, m.box.right() / kCell + 1), rows = std::max(rows, m.box.bottom() / kCell + 1);
  std::vector<std::vector<uint32_t>> grid(size_t(columns) * size_t(rows));
  for (uint32_t i = 0; i < marks.size(); ++i)
    grid[size_t(marks[i].box.top() / kCell) * size_t(columns) + size_t(marks[i].box.left() / kCell)].push_back(i);
  for (uint32_t i = 0; i < marks.size(); ++i) {
    const QRect outer = marks[i].box;
    if (outer.width() < 8 || outer.height() < 8) continue;
    int inside = 0, small = 0;
    QRect held;
    int64_t inside_area = 0;
    for (int gy = outer.top() / kCell; gy <= outer.bottom() / kCell; ++gy)
      for (int gx = outer.left() / kCell; gx <= outer.right() / kCell; ++gx)
        for (uint32_t j : grid[size_t(gy) * size_t(columns) + size_t(gx)]) {
          const QRect inner = marks[j].box;
          if (j == i || !outer.contains(inner) || inner == outer) continue;
          // (Over a picture grain lies inside letters too: specks smaller than any letter both ways
          // are held by nothing.)
          if (speck(inner)) continue;
          inside_area += int64_t(inner.width()) * inner.height();
          ++inside;
          small += inner.height() * 3 <= outer.height() && inner.height() >= kMinTextHeight; // (a letter's, not a bar's)
          held = held.united(inner);
        }
    if (inside == 0) {
      if (empty_shape(image, marks[i]) || filled_shape(image, marks[i])) kind[i] = Kind::shape;
      continue;
    }
    const int64_t area = int64_t(outer.width()) * outer.height();
    // Many marks far smaller than it: a table's grid or a panel's outline around its text, whatever
    // its lines' weight. A letter holds a few holes at most, each a good part of its height.
    if (small >= 5 && inside_area * 100 < area * 60) {
      kind[i] = Kind::frame;
      continue;
    }
    // A frame's edge runs along its box (a border of a few pixels gives an edge on both of its
    // sides); letters, with or without holes, have strokes across theirs.
    const bool thin = marks[i].pixels <= 6 * (outer.width() + outer.height()) && int64_t(marks[i].pixels) * 2 <= area;
    if (!thin || inside_area * 100 >= area * 35) continue;
    // A frame leaves room around what it holds; the hole of a letter in a word whose letters touch
    // (a small Hangul word), a good part of the word's height, lies against its top or side.
    constexpr int kFramePadding = 2;
    constexpr int kWordHeight = 40;
    const bool against_edge = held.left() - outer.left() < kFramePadding || outer.right() - held.right() < kFramePadding ||
                              held.top() - outer.top() < kFramePadding || outer.bottom() - held.bottom() < kFramePadding;
    if (outer.height() <= kWordHeight && held.height() * 3 > outer.height() && against_edge) continue;
    // What it holds may be a letter's holes (several, where letters touch; small ones in a heavy
    // letter): a frame's plain ground around them is the ground they stand on, a letter's stroke
    // is not. A word or more fitted tightly into its frame leaves no room to look.
    const Ground ground = ground_around(image, outer, held);
    if (ground.measured ? ground.plain && ground.same_as_inside : inside >= 3) kind[i] = Kind::frame;
  }
  return kind;
}

// Parts of a letter that joined no neighbour (the short top stroke of a syllable beside much taller
// ones) belong to the line whose box they lie in.
std::vector<Line> absorb_parts(std::vector<Line> lines) {
  std::sort(lines.begin(), lines.end(), [](const Line &a, const Line &b) {
    return int64_t(a.box.width()) * a.box.height() > int64_t(b.box.width()) * b.box.height();
  });
  std::vector<bool> gone(lines.size(), false);
  for (size_t small = 1; small < lines.size(); ++small) {
    const QRect part = lines[small].box;
    const int64_t area = int64_t(part.width()) * part.height();
    for (size_t big = 0; big < small; ++big) {
      if (gone[big]) continue;
      const QRect shared = lines[big].box & part;
      if (shared.isEmpty() || int64_t(shared.width()) * shared.height() * 5 < area * 3) continue;
      lines[big].box = lines[big].box.united(part);
      gone[small] = true;
      break;
    }
  }
  std::vector<Line> kept;
  for (size_t i = 0; i < lines.size(); ++i)
    if (!gone[i]) kept.push_back(lines[i]);
  return kept;
}

// Groups marks into lines: neighbours side by side, overlapping enough in height, not too far apart
// and not separated by a rule.
// Whether the box of a mark shows mostly one colour other than what lies around it: a badge or a
// pill fitted so tightly around its letters that its edge and theirs make one mark.
bool on_own_fill(const QImage &image, const QRect &box) {
  // Wider than a letter: a heavy letter's strokes cover much of its box too.
  if (box.width() < 8 || box.height() < 8 || box.width() * 2 < box.height() * 3) return false;
  const int step = int64_t(box.width()) * box.height() > 1600 ? 2 : 1;
  std::vector<std::pair<int, int>> counts; // colour to a sixteenth of each channel, pixels
  int total = 0;
  for (int y = box.top(); y <= box.bottom(); y += step) {
    const uchar *p = image.constScanLine(y) + 3 * box.left();
    for (int x = box.left(); x <= box.right(); x += step, p += 3 * step) {
      const int key = (p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4);
      auto it = std::find_if(counts.begin(), counts.end(), [&](const auto &c) { return c.first == key; });
      if (it != counts.end()) ++it->second;
      else if (counts.size() < 64) counts.emplace_back(key, 1);
      ++total;
    }
  }
  const auto top = std::max_element(counts.begin(), counts.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
  if (top == counts.end() || top->second * 20 < total * 9) return false;
  const std::array<int, 3> fill{((top->first >> 8) & 15) * 16 + 8, ((top->first >> 4) & 15) * 16 + 8, (top->first & 15) * 16 + 8};
  const QRect ring = box.adjusted(-1, -1, 1, 1) & image.rect();
  std::array<int, 3> around = median_colour(image, QRect(ring.topLeft(), QSize(ring.width(), 1)));
  return std::max({std::abs(fill[0] - around[0]), std::abs(fill[1] - around[1]), std::abs(fill[2] - around[2])}) > kEdgeThreshold;
}

// The boxes of a line's letters: its marks, where marks of about one width standing one over
// another close together count as one. A Hangul syllable's parts stack so ("늘" is ㄴ over ㅡ over
// ㄹ), each far shorter than the syllable, and so do the pieces of a faint letter broken up by a
// light ground.
std::vector<QRect> stacked_boxes(const std::vector<Mark> &marks, std::vector<uint32_t> group) {
  std::sort(group.begin(), group.end(), [&](uint32_t a, uint32_t b) { return marks[a].box.left() < marks[b].box.left(); });
  std::vector<QRect> boxes;
  for (uint32_t i : group) boxes.push_back(marks[i].box);
  DisjointSets stacks(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = i + 1; j < boxes.size() && boxes[j].left() <= boxes[i].right(); ++j) {
      const QRect &a = boxes[i], &b = boxes[j];
      const int across = std::min(a.right(), b.right()) - b.left() + 1;
      // A syllable's stacked parts are about as wide as each other; a letter under a stripe, an
      // icon or a rule is not part of it.
      if (across * 2 < std::min(a.width(), b.width()) || std::max(a.width(), b.width()) > 2 * std::min(a.width(), b.width())) continue;
      const int gap = std::max(a.top(), b.top()) - std::min(a.bottom(), b.bottom()) - 1;
      const int height = std::max(a.bottom(), b.bottom()) - std::min(a.top(), b.top()) + 1;
      if (gap * 2 <= std::max({a.height(), b.height(), 6}) && std::max(a.width(), b.width()) <= 2 * height)
        stacks.join(uint32_t(i), uint32_t(j));
    }
  std::vector<QRect> united(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    QRect &u = united[stacks.find(uint32_t(i))];
    u = u.isNull() ? boxes[i] : u.united(boxes[i]);
  }
  std::erase_if(united, [](const QRect &u) { return u.isNull(); });
  return united;
}

// Whether most of `boxes` that are as tall as letters stand on one line: letters broken into
// pieces (faint text on a light ground) do, specks of grain stacked by chance do not.
bool on_one_baseline(const std::vector<QRect> &boxes) {
  std::vector<int> bottoms;
  for (const QRect &b : boxes)
    if (b.height() >= kMinTextHeight) bottoms.push_back(b.bottom());
  if (bottoms.size() < 2) return false;
  const int base = median(bottoms);
  const auto near = std::count_if(bottoms.begin(), bottoms.end(), [&](int b) { return std::abs(b - base) <= 2; });
  return bottoms.size() == 2 ? near == 2 : size_t(near) * 2 >= bottoms.size();
}

std::vector<Line> join_into_lines(const QImage &image, const std::vector<Mark> &marks, const std::vector<QRect> &rules,
                                  const std::vector<QRect> &frames) {
  // A mark on its own fill stays apart from letters on the ground around it.
  std::vector<bool> filled(marks.size());
  for (size_t i = 0; i < marks.size(); ++i) filled[i] = on_own_fill(image, marks[i].box);
  // Letters inside a frame (a badge, a button, a field) and letters outside it are on different
  // grounds, often of opposite polarity: they never make one line.
  std::vector<int> frame_of(marks.size(), -1);
  for (size_t i = 0; i < marks.size(); ++i) {
    int64_t smallest = std::numeric_limits<int64_t>::max();
    for (size_t f = 0; f < frames.size(); ++f) {
      const int64_t area = int64_t(frames[f].width()) * frames[f].height();
      if (area < smallest && frames[f].contains(marks[i].box)) frame_of[i] = int(f), smallest = area;
    }
  }
  std::vector<uint32_t> order(marks.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return marks[a].box.left() < marks[b].box.left(); });

  std::vector<QRect> vertical_rules;
  for (const QRect &r : rules)
    if (r.height() > r.width()) vertical_rules.push_back(r);
  std::sort(vertical_rules.begin(), vertical_rules.end(), [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
  const auto rule_between = [&](const QRect &a, const QRect &b) {
    const int from = a.right(), to = b.left();
    auto it = std::lower_bound(vertical_rules.begin(), vertical_rules.end(), from,
                               [](const QRect &r, int x) { return r.right() < x; });
    for (; it != vertical_rules.end() && it->left() <= to; ++it)
      if (it->top() <= std::max(a.bottom(), b.bottom()) && it->bottom() >= std::min(a.top(), b.top())) return true;
    return false;
  };

  DisjointSets sets(marks.size());
  for (size_t oi = 0; oi < order.size(); ++oi) {
    const QRect a = marks[order[oi]].box;
    // Only the nearest few candidates on the right matter; the sweep stops once they are too far.
    for (size_t oj = oi + 1; oj < order.size(); ++oj) {
      const QRect b = marks[order[oj]].box;
      const int reach = 2 * std::max(a.height(), std::min(b.height(), kMaxTextHeight)) + 2;
      if (b.left() - a.right() > reach) break;
      const int smaller = std::min(a.height(), b.height());
      const int larger = std::max(a.height(), b.height());
      if (vertical_overlap(a, b) * 2 < smaller) continue;
      // A letter beside a picture, a tall bracket or an accent bar stays apart from it, and so does
      // the side of a field around it, a thin bar well taller than the letters.
      if (larger * 2 > 5 * smaller && smaller >= 6) continue;
      const QRect &taller = a.height() > b.height() ? a : b;
      if (taller.width() <= 3 && taller.height() >= 5 * taller.width() && larger * 10 >= smaller * 17) continue;
      const int gap = b.left() - a.right();
      if (gap > 2 * std::max(a.height(), b.height()) + 2) continue;
      if (gap > 0 && rule_between(a, b)) continue;
      if (frame_of[order[oi]] != frame_of[order[oj]] || filled[order[oi]] != filled[order[oj]]) continue;
      sets.join(order[oi], order[oj]);
    }
  }

  std::vector<std::vector<uint32_t>> groups(marks.size());
  for (uint32_t i = 0; i < marks.size(); ++i) groups[sets.find(i)].push_back(i);
  std::vector<Line> lines;
  for (const auto &group : groups) {
    if (group.empty()) continue;
    QRect box;
    std::vector<int> heights, clear;
    for (uint32_t i : group) {
      const QRect &b = marks[i].box;
      box = box.isNull() ? b : box.united(b);
      heights.push_back(b.height());
      if (!speck(b)) clear.push_back(b.height());
    }
    // Lone dots, commas and specks are read as part of the line they belong to, or not at all.
    if (box.height() < 6 || (group.size() == 1 && box.width() < 8 && box.height() < 8)) continue;
    Line line;
    line.box = box;
    // Punctuation and the parts of a syllable are shorter than the letters: the tallest half decides.
    std::sort(heights.begin(), heights.end());
    const std::vector<QRect> stacks = stacked_boxes(marks, group);
    std::vector<int> stacked;
    for (const QRect &b : stacks) stacked.push_back(b.height());
    std::sort(stacked.begin(), stacked.end());
    const int all = heights[heights.size() * 3 / 4];
    int own = all;
    // Over a picture grain joins display type's few letters by the dozen, and specks smaller than
    // any letter both ways then set the height: the tallest height that a few larger marks share
    // counts instead, where it stands far above.
    if (clear.size() * 2 <= heights.size())
      for (const int h : clear)
        if (h > own && h >= kMinDisplayTextHeight && h >= 3 * all &&
            std::count_if(clear.begin(), clear.end(), [&](int c) { return std::abs(c - h) * 5 <= h; }) >= 3)
          own = h;
    line.text_height = std::max(own, stacked[stacked.size() * 3 / 4]);
    // No letter on a screen is that small: rows of specks are a texture, a dotted rule or grain.
    if (line.text_height < kMinTextHeight) continue;
    if (own < kMinTextHeight) {
      // Made of pieces smaller than any letter, which stack up into letters: faint letters broken
      // up by a light ground.
      if (box.height() < kMinBrokenTextHeight || !on_one_baseline(stacks)) continue;
    }
    line.several = box.height() > line.text_height * 9 / 5 + 2;
    if (const int frame = frame_of[group.front()]; frame >= 0) line.frame = frames[size_t(frame)];
    lines.push_back(line);
  }
  return absorb_parts(std::move(lines));
}

// The marks lying within each line's box: its letters and whatever belongs to them (the dot of an i,
// an accent, a comma), but not a frame's or a picture's edge that only passes through the box.
void collect_parts(std::vector<Line> &lines, const std::vector<Mark> &marks, const std::vector<Mark> &dots) {
  constexpr int kCell = 64;
  int columns = 1, rows = 1;
  for (const Mark &m : marks) columns = std::max(columns, m.box.right() / kCell + 1), rows = std::max(rows, m.box.bottom() / kCell + 1);
  std::vector<std::vector<uint32_t>> grid(size_t(columns) * size_t(rows));
  for (uint32_t i = 0; i < marks.size(); ++i)
    grid[size_t(marks[i].box.top() / kCell) * size_t(columns) + size_t(marks[i].box.left() / kCell)].push_back(i);
  for (Line &line : lines) {
    const QRect within = line.box.adjusted(-1, -1, 1, 1);
    // A mark is filed under its top-left cell, which lies within the box when the mark does.
    for (int gy = std::max(within.top(), 0) / kCell; gy <= std::min(within.bottom() / kCell, rows - 1); ++gy)
      for (int gx = std::max(within.left(), 0) / kCell; gx <= std::min(within.right() / kCell, columns - 1); ++gx)
        for (uint32_t j : grid[size_t(gy) * size_t(columns) + size_t(gx)])
          if (within.contains(marks[j].box)) line.parts.push_back(marks[j].box);
    // The dots of a colon or a full stop in display type are solid discs or squares, shapes of
    // their own, but a small part of the letters' height.
    for (const Mark &d : dots)
      if (within.contains(d.box) && d.box.height() * 3 <= line.text_height) line.parts.push_back(d.box);
  }
}

// Straight edges at least `length` long, horizontal and vertical, where the colour changes by more
// than `threshold` across them; neighbouring rows (or columns) of one edge make one rectangle.
std::vector<QRect> straight_edges(const QImage &image, int threshold, int length) {
  const int w = image.width(), h = image.height();
  std::vector<QRect> out;
  const auto collect = [&](bool horizontal) {
    // Segments of the previous row (column) still open, to be extended by the next.
    std::vector<QRect> open, next;
    const int lines = horizontal ? h - 1 : w - 1, span = horizontal ? w : h;
    std::vector<uint8_t> edge(size_t(std::max(span, 0)));
    for (int i = 0; i < lines; ++i) {
      for (int j = 0; j < span; ++j) {
        const uchar *a = horizontal ? image.constScanLine(i) + 3 * j : image.constScanLine(j) + 3 * i;
        const uchar *b = horizontal ? image.constScanLine(i + 1) + 3 * j : a + 3;
        edge[size_t(j)] = channel_step(a, b) > threshold;
      }
      next.clear();
      for (int j = 0; j < span;) {
        if (!edge[size_t(j)]) {
          ++j;
          continue;
        }
        const int start = j;
        while (j < span && edge[size_t(j)]) ++j;
        if (j - start < length) continue;
        QRect seg = horizontal ? QRect(start, i, j - start, 1) : QRect(i, start, 1, j - start);
        for (QRect &o : open) {
          const bool meets = horizontal ? (o.bottom() == i - 1 && o.left() < j && o.right() >= start)
                                        : (o.right() == i - 1 && o.top() < j && o.bottom() >= start);
          if (meets) {
            seg = seg.united(o);
            o = QRect();
          }
        }
        next.push_back(seg);
      }
      for (const QRect &o : open)
        if (!o.isNull()) out.push_back(o);
      open.swap(next);
    }
    out.insert(out.end(), open.begin(), open.end());
  };
  collect(true);
  collect(false);
  return out;
}

// Pieces of one straight edge, broken where what lies beside it happens to match its colour (a
// window's side over a busy wallpaper), joined again: collinear pieces less than `gap` apart.
std::vector<QRect> joined_edges(std::vector<QRect> edges, bool horizontal, int gap) {
  const auto across = [&](const QRect &r) { return horizontal ? r.center().y() : r.center().x(); };
  const auto from = [&](const QRect &r) { return horizontal ? r.left() : r.top(); };
  const auto to = [&](const QRect &r) { return horizontal ? r.right() : r.bottom(); };
  std::sort(edges.begin(), edges.end(), [&](const QRect &a, const QRect &b) {
    return across(a) != across(b) ? across(a) < across(b) : from(a) < from(b);
  });
  std::vector<QRect> out;
  for (const QRect &e : edges) {
    auto it = std::find_if(out.rbegin(), out.rend(), [&](const QRect &o) {
      return std::abs(across(o) - across(e)) <= 1 && from(e) <= to(o) + gap;
    });
    if (it != out.rend() && std::abs(across(*it) - across(e)) <= 1) *it = it->united(e);
    else out.push_back(e);
  }
  return out;
}

// Windows and panels drawn as a rectangle of straight edges: two sides as long as each other,
// level with each other, and an edge across from one to the other at their top or their foot. Over
// a busy wallpaper a window's outline is lost in the wallpaper's own marks, and so may be one of
// its ends, but its straight sides still show.
std::vector<QRect> outlined_boxes(const QImage &image, const std::vector<QRect> &straight) {
  constexpr int kCorner = 16; // a rounded corner's reach, and what a side may miss its end by
  constexpr int kGap = 24;
  constexpr int kMinSide = 60;
  std::vector<QRect> horizontal, vertical;
  for (const QRect &r : straight) (r.width() > r.height() ? horizontal : vertical).push_back(r);
  horizontal = joined_edges(std::move(horizontal), true, kGap);
  vertical = joined_edges(std::move(vertical), false, kGap);
  std::erase_if(horizontal, [](const QRect &r) { return r.width() < 2 * kMinSide; });
  std::erase_if(vertical, [](const QRect &r) { return r.height() < kMinSide; });
  // A side runs all along the box, bar a few rows where what lies outside matches the window: the
  // sides of cards stacked in a column, which straight edges join across the gaps between them,
  // break off at every gap.
  const auto whole = [&](const QRect &side) {
    const int x0 = std::max(side.left() - 1, 0), x1 = std::min(side.right() + 1, image.width() - 2);
    int rows = 0, edged = 0;
    for (int y = side.top() + kCorner; y <= side.bottom() - kCorner; ++y, ++rows) {
      const uchar *row = image.constScanLine(y);
      for (int x = x0; x <= x1; ++x)
        if (channel_step(row + 3 * x, row + 3 * (x + 1)) > kFaintEdgeThreshold) {
          ++edged;
          break;
        }
    }
    return edged * 20 >= rows * 19;
  };
  std::erase_if(vertical, [&](const QRect &r) { return !whole(r); });
  const auto near = [](int a, int b) { return std::abs(a - b) <= kCorner; };
  std::vector<QRect> out;
  for (const QRect &left : vertical)
    for (const QRect &right : vertical) {
      if (right.left() - left.right() < 2 * kMinSide || !near(left.top(), right.top()) || !near(left.bottom(), right.bottom())) continue;
      const QRect box(QPoint(left.left(), std::min(left.top(), right.top())), QPoint(right.right(), std::max(left.bottom(), right.bottom())));
      const bool closed = std::any_of(horizontal.begin(), horizontal.end(), [&](const QRect &h) {
        return near(h.left(), box.left()) && near(h.right(), box.right()) && (near(h.top(), box.top()) || near(h.top(), box.bottom()));
      });
      if (closed) out.push_back(box);
    }
  return out;
}

// What reading order arranges: a line, or a region (a window, a card, a bubble) standing for all the
// lines inside it. `index` is the line's, or ~the region's.
struct Item {
  QRect box;
  int text_height = 0;
  int index = 0;
};

// Whether lines on the two sides of a gap stand beside each other at all: columns and windows do,
// the alternating bubbles of a chat do not.
// A sidebar's few lines all stand beside the longer column, however few of the column's lines they
// meet. Chat bubbles on either side may reach a little past each other's ends (their padding and
// the time below the text): only a good part of a box's height beside the other counts.
bool side_by_side(const std::vector<Item> &left, const std::vector<Item> &right) {
  const auto beside = [](const std::vector<Item> &from, const std::vector<Item> &to) {
    int count = 0;
    for (const Item &l : from)
      for (const Item &r : to)
        if (vertical_overlap(l.box, r.box) * 4 > std::min(l.box.height(), r.box.height())) {
          ++count;
          break;
        }
    return count;
  };
  return beside(left, right) * 10 >= int(left.size()) * 3 || beside(right, left) * 10 >= int(right.size()) * 7;
}

// Whether a side holds running text: two or more lines far longer than a table's cells.
bool prose(const std::vector<Item> &side) {
  return std::count_if(side.begin(), side.end(), [](const Item &l) {
           return l.index >= 0 && l.box.width() >= 10 * std::max(l.text_height, 1);
         }) >= 2;
}

// Whether the lines left and right of a gap pair up in rows, as a table's or a form's cells do.
bool rows_align(const std::vector<Item> &left, const std::vector<Item> &right) {
  if (left.size() < 2 || right.size() < 2) return false;
  // Columns of running text side by side line up as well as a table's cells do; they are still
  // read one after the other.
  if (prose(left) && prose(right)) return false;
  // Both ways: a sidebar's few entries may meet lines on the other side by chance, a table's cells
  // meet each other on every row.
  const auto share = [](const std::vector<Item> &from, const std::vector<Item> &to) {
    int aligned = 0;
    for (const Item &l : from)
      for (const Item &r : to)
        if (std::abs(l.box.center().y() - r.box.center().y()) * 3 <= std::max(std::min(l.text_height, r.text_height), 3)) {
          ++aligned;
          break;
        }
    return aligned * 5 >= int(from.size()) * 3;
  };
  return share(left, right) && share(right, left);
}

// How much of the height [top, bottom] the rules inside [x0, x1] cover.
int rule_cover(const std::vector<QRect> &rules, int x0, int x1, int top, int bottom) {
  std::vector<std::pair<int, int>> spans;
  for (const QRect &r : rules)
    if (r.height() > r.width() && r.left() >= x0 && r.right() <= x1)
      spans.emplace_back(std::max(r.top(), top), std::min(r.bottom(), bottom));
  std::sort(spans.begin(), spans.end());
  int covered = 0, end = top - 1;
  for (const auto &[a, b] : spans) {
    if (b <= end) continue;
    covered += b - std::max(a, end + 1) + 1;
    end = b;
  }
  return covered;
}

// The free gaps of the boxes projected on one axis: (start, end) exclusive of the boxes.
std::vector<std::pair<int, int>> gaps(std::vector<std::pair<int, int>> spans) {
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<int, int>> out;
  int end = spans.front().second;
  for (const auto &[a, b] : spans) {
    if (a > end + 1) out.emplace_back(end + 1, a - 1);
    end = std::max(end, b);
  }
  return out;
}

// Recursive cuts: a column gap first (unless the two sides are rows of one table, or one side
// fits between two row gaps of the other), else every row gap; what cannot be cut is read row by
// row. So side-by-side windows and columns are read one after the other, never line by line across
// each other.
void order_items(std::vector<Item> items, const std::vector<QRect> &rules, std::vector<Item> &out) {
  if (items.size() > 1) {
    std::vector<int> heights;
    int top = items.front().box.top(), bottom = items.front().box.bottom();
    std::vector<std::pair<int, int>> xs, ys;
    for (const Item &l : items) {
      heights.push_back(l.text_height);
      top = std::min(top, l.box.top()), bottom = std::max(bottom, l.box.bottom());
      xs.emplace_back(l.box.left(), l.box.right());
      ys.emplace_back(l.box.top(), l.box.bottom());
    }
    const int typical = std::max(median(heights), 4);

    std::vector<std::pair<int, int>> row_gaps = gaps(ys);
    const auto divides = [&](const std::pair<int, int> &g) {
      return rule_cover(rules, g.first, g.second, top, bottom) * 2 >= bottom - top + 1;
    };
    // A column gap with a rule or a panel's side down it divides for certain (a sidebar's edge);
    // else the widest gap is the candidate.
    std::pair<int, int> widest{0, -1};
    bool ruled = false;
    for (const auto &g : gaps(xs)) {
      if (g.second - g.first + 1 < typical) continue;
      const bool divided = divides(g);
      if ((divided && !ruled) || (divided == ruled && g.second - g.first > widest.second - widest.first)) widest = g, ruled = divided;
    }
    const int column_gap = widest.second - widest.first + 1;
    // A rule across all of them (a list's or a table's row separators, a header's underline)
    // divides rows, whatever lies side by side between two such rules.
    int left_end = items.front().box.left(), right_end = items.front().box.right();
    for (const Item &l : items) left_end = std::min(left_end, l.box.left()), right_end = std::max(right_end, l.box.right());
    std::vector<std::pair<int, int>> ruled_rows;
    for (const auto &g : row_gaps)
      if (std::any_of(rules.begin(), rules.end(), [&](const QRect &r) {
            return r.width() > r.height() && r.top() >= g.first && r.bottom() <= g.second &&
                   (std::min(r.right(), right_end) - std::max(r.left(), left_end) + 1) * 20 >= (right_end - left_end + 1) * 19;
          }))
        ruled_rows.push_back(g);
    const bool across_rules = !ruled_rows.empty();
    if (across_rules) row_gaps = std::move(ruled_rows);
    // A row gap wider than any column gap comes first (a heading above a grid of cards), and only
    // the row gaps that wide: narrower ones may run across columns by chance.
    const bool rows_first =
        across_rules ||
        (column_gap >= typical && !ruled &&
         std::any_of(row_gaps.begin(), row_gaps.end(), [&](const auto &g) { return g.second - g.first + 1 > column_gap; }));
    if (rows_first && !across_rules)
      std::erase_if(row_gaps, [&](const auto &g) { return g.second - g.first + 1 <= column_gap; });
    if (column_gap >= typical && !rows_first) {
      std::vector<Item> left, right;
      for (const Item &l : items) (l.box.right() < widest.first ? left : right).push_back(l);
      // A side lying within one row of the other (a few buttons at the end of a row of them) is
      // part of that row, not a column.
      const auto within_one_row = [&](const std::vector<Item> &side) {
        int from = side.front().box.top(), to = side.front().box.bottom();
        for (const Item &l : side) from = std::min(from, l.box.top()), to = std::max(to, l.box.bottom());
        return std::none_of(row_gaps.begin(), row_gaps.end(), [&](const auto &g) { return g.first > from && g.second < to; }) &&
               !row_gaps.empty();
      };
      const bool row_part = within_one_row(left) || within_one_row(right);
      if (ruled || (side_by_side(left, right) && !rows_align(left, right) && !row_part)) {
        order_items(std::move(left), rules, out);
        order_items(std::move(right), rules, out);
        return;
      }
    }
    if (!row_gaps.empty()) {
      std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.box.top() < b.box.top(); });
      std::vector<Item> band;
      size_t g = 0;
      for (const Item &l : items) {
        if (g < row_gaps.size() && l.box.top() > row_gaps[g].second) {
          order_items(std::move(band), rules, out);
          band.clear();
          while (g < row_gaps.size() && l.box.top() > row_gaps[g].second) ++g;
        }
        band.push_back(l);
      }
      order_items(std::move(band), rules, out);
      return;
    }
  }
  // No cut: rows by their middles, left to right within a row. A line standing beside a region
  // (a time beside a chat bubble, at its foot) is in the region's row.
  std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.box.center().y() < b.box.center().y(); });
  for (size_t i = 0; i < items.size();) {
    size_t j = i + 1;
    // (Only a region takes in a line beside it: a line between two regions, beside both, would
    // otherwise take both into its row, and the regions level with them into the next.)
    const auto beside = [&](const Item &region, const Item &line) {
      return line.index >= 0 && region.index < 0 && line.box.top() >= region.box.top() && line.box.bottom() <= region.box.bottom() &&
             (line.box.right() < region.box.left() || line.box.left() > region.box.right());
    };
    // Two regions mostly level with each other (windows side by side, whatever their tops) are one
    // row, read left to right.
    const auto level = [](const Item &a, const Item &b) {
      return a.index < 0 && b.index < 0 && vertical_overlap(a.box, b.box) * 2 >= std::min(a.box.height(), b.box.height());
    };
    while (j < items.size() &&
           (std::abs(items[j].box.center().y() - items[i].box.center().y()) * 2 <= std::max(items[i].text_height, 2) ||
            beside(items[i], items[j]) || level(items[i], items[j])))
      ++j;
    std::sort(items.begin() + long(i), items.begin() + long(j), [](const Item &a, const Item &b) { return a.box.left() < b.box.left(); });
    out.insert(out.end(), items.begin() + long(i), items.begin() + long(j));
    i = j;
  }
}

// Regions whose lines are read together: boxes (windows, cards, bubbles, buttons) that hold lines
// whole, cut none and nest in one another without crossing. The largest come first, so of two
// windows overlapping each other the one whose frame reaches further is kept.
std::vector<QRect> nested_regions(std::vector<QRect> boxes, const std::vector<Line> &lines) {
  std::sort(boxes.begin(), boxes.end(), [](const QRect &a, const QRect &b) {
    return int64_t(a.width()) * a.height() > int64_t(b.width()) * b.height();
  });
  // A blot of a wallpaper lying across a window's edge passes for one huge letter; a window is
  // not cut by it (only display type is that large, and it rarely straddles a frame).
  constexpr int kBlotHeight = 40;
  std::vector<QRect> kept;
  for (const QRect &box : boxes) {
    bool holds = false, cuts = false;
    for (const Line &l : lines) {
      if (!box.intersects(l.box)) continue;
      if (box.contains(l.box)) holds = true;
      // (Nor by a speck of it with room for a letter or two, nor by a piece of the window's own edge.)
      else if (l.text_height <= kBlotHeight && l.box.width() >= 2 * std::max(l.text_height, 8)) cuts = true;
    }
    if (!holds || cuts) continue;
    const bool crosses = std::any_of(kept.begin(), kept.end(), [&](const QRect &k) {
      return k.intersects(box) && !k.contains(box) && !box.contains(k);
    });
    if (!crosses && std::find(kept.begin(), kept.end(), box) == kept.end()) kept.push_back(box);
  }
  return kept;
}

// Orders the lines region by region: the lines and regions directly inside one region are ordered
// among themselves, each region standing as one block, then each region is opened in its place.
std::vector<Line> in_reading_order(const std::vector<Line> &lines, const std::vector<QRect> &regions,
                                   const std::vector<QRect> &rules) {
  // The innermost region holding each line and each region (regions come largest first).
  const auto innermost = [&](const QRect &box, size_t before) {
    int parent = -1;
    for (size_t r = 0; r < before; ++r)
      if (regions[r].contains(box) && regions[r] != box) parent = int(r);
    return parent;
  };
  std::vector<std::vector<Item>> children(regions.size() + 1); // the last holds what no region does
  std::vector<std::vector<int>> heights(regions.size() + 1);
  std::vector<int> region_parent(regions.size());
  for (size_t r = 0; r < regions.size(); ++r) region_parent[r] = innermost(regions[r], r);
  for (size_t i = 0; i < lines.size(); ++i) {
    int parent = innermost(lines[i].box, regions.size());
    children[parent < 0 ? regions.size() : size_t(parent)].push_back({lines[i].box, lines[i].text_height, int(i)});
    for (; parent >= 0; parent = region_parent[size_t(parent)]) heights[size_t(parent)].push_back(lines[i].text_height);
  }
  for (size_t r = 0; r < regions.size(); ++r) {
    const int parent = region_parent[r];
    children[parent < 0 ? regions.size() : size_t(parent)].push_back({regions[r], median(heights[r]), ~int(r)});
  }
  std::vector<Line> out;
  const std::function<void(size_t)> open = [&](size_t region) {
    std::vector<Item> ordered;
    order_items(children[region], rules, ordered);
    for (const Item &item : ordered) {
      if (item.index >= 0) out.push_back(lines[size_t(item.index)]);
      else open(size_t(~item.index));
    }
  };
  open(regions.size());
  return out;
}

} // namespace

std::vector<Mark> find_marks(const QImage &image, int threshold, int reach) {
  const int w = image.width(), h = image.height();
  std::vector<Run> runs;
  std::vector<uint8_t> edge(size_t(std::max(w, 0)) + 1);
  for (int y = 0; y < h; ++y) {
    const uchar *row = image.constScanLine(y);
    const uchar *below = y + reach < h ? image.constScanLine(y + reach) : nullptr;
    std::fill(edge.begin(), edge.end(), 0);
    for (int x = 0; x < w; ++x) {
      const uchar *p = row + 3 * x;
      if (x + reach < w && channel_step(p, p + 3 * reach) > threshold)
        std::fill(edge.begin() + x, edge.begin() + x + reach + 1, uint8_t(1));
      if (below && channel_step(p, below + 3 * x) > threshold) edge[size_t(x)] = 1;
    }
    for (int x = 0; x < w;) {
      if (!edge[size_t(x)]) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < w && edge[size_t(x)]) ++x;
      runs.push_back({y, start, x - 1});
    }
  }

  DisjointSets sets(runs.size());
  // Runs of consecutive rows touch when they overlap or meet at a corner.
  size_t previous_begin = 0, previous_end = 0, current_begin = 0;
  for (size_t i = 0; i < runs.size();) {
    const int y = runs[i].y;
    current_begin = i;
    size_t current_end = i;
    while (current_end < runs.size() && runs[current_end].y == y) ++current_end;
    if (previous_end > previous_begin && runs[previous_begin].y == y - 1) {
      size_t p = previous_begin;
      for (size_t c = current_begin; c < current_end; ++c) {
        while (p < previous_end && runs[p].x1 < runs[c].x0 - 1) ++p;
        for (size_t q = p; q < previous_end && runs[q].x0 <= runs[c].x1 + 1; ++q) sets.join(uint32_t(c), uint32_t(q));
      }
    }
    previous_begin = current_begin, previous_end = current_end;
    i = current_end;
  }

  std::vector<int> index(runs.size(), -1);
  std::vector<Mark> marks;
  for (size_t i = 0; i < runs.size(); ++i) {
    const uint32_t root = sets.find(uint32_t(i));
    if (index[root] < 0) {
      index[root] = int(marks.size());
      marks.push_back({QRect(QPoint(runs[i].x0, runs[i].y), QPoint(runs[i].x1, runs[i].y)), 0});
    }
    Mark &m = marks[size_t(index[root])];
    m.box = m.box.united(QRect(QPoint(runs[i].x0, runs[i].y), QPoint(runs[i].x1, runs[i].y)));
    m.pixels += runs[i].x1 - runs[i].x0 + 1;
  }
  return marks;
}

namespace {

// Each channel of `area` averaged over 3 by 3 pixels (the image's edge repeated beyond it), in
// `kSmoothPasses` passes: row sums first, then sums of three rows of them.
void smooth(QImage &image, const QRect &area) {
  const int w = image.width(), h = image.height();
  const int x0 = area.left(), x1 = area.right(), width = area.width();
  for (int pass = 0; pass < kSmoothPasses; ++pass) {
    // Row sums of the rows above, at and below the one written; the row above is kept from before
    // it was overwritten.
    std::array<std::vector<uint16_t>, 3> sums;
    const auto row_sums = [&](int y, std::vector<uint16_t> &out) {
      out.resize(size_t(width) * 3);
      const uchar *p = image.constScanLine(std::clamp(y, 0, h - 1));
      for (int x = x0; x <= x1; ++x) {
        const uchar *l = p + 3 * std::max(x - 1, 0), *c = p + 3 * x, *r = p + 3 * std::min(x + 1, w - 1);
        for (int k = 0; k < 3; ++k) out[size_t(x - x0) * 3 + size_t(k)] = uint16_t(l[k] + c[k] + r[k]);
      }
    };
    row_sums(area.top() - 1, sums[0]);
    row_sums(area.top(), sums[1]);
    for (int y = area.top(); y <= area.bottom(); ++y) {
      row_sums(y + 1, sums[2]);
      uchar *out = image.scanLine(y) + 3 * x0;
      for (size_t i = 0; i < size_t(width) * 3; ++i) out[i] = uchar((sums[0][i] + sums[1][i] + sums[2][i]) / 9);
      std::swap(sums[0], sums[1]);
      std::swap(sums[1], sums[2]);
    }
  }
}

std::vector<QRect> straight_edges(const QImage &image, int threshold, int length);

// Letters laid straight onto a picture of sharp shapes (stripes, blobs) join the shapes' edges in
// one picture-sized mark, and no line is found in it. Text on a picture stands out from it far more
// than its shapes do from each other: the pixels much lighter or darker than the picture around
// them are the letters' ink, and each patch of ink is a mark. Only where no mark of its own lies
// already (a button on the picture keeps its own). `straight_known`: the straight edges of
// `image`, when already found.
void add_ink_marks(const QImage &image, std::vector<Mark> &all, const std::vector<QRect> *straight_known = nullptr) {
  constexpr int kReach = 25; // the picture around a pixel: a square this far each way
  constexpr int kInkContrast = 72;
  std::vector<QRect> pictures;
  for (const Mark &m : all)
    if (m.box.height() > kMaxTextHeight && std::none_of(pictures.begin(), pictures.end(), [&](const QRect &p) { return p.contains(m.box); }))
      pictures.push_back(m.box);
  if (pictures.empty()) return;
  // A window, a pane or a page holds long straight edges (its sides, its rules), a picture does
  // not: where the letters are already found as marks of their own, the ink is not looked for.
  const std::vector<QRect> straight = straight_known ? *straight_known : straight_edges(image, kFaintEdgeThreshold, kMinRuleLength);
  std::erase_if(pictures, [&](const QRect &p) {
    return std::any_of(straight.begin(), straight.end(), [&](const QRect &e) {
      // (Long in itself too: a badge's edge is a third of a narrow stripe's box.)
      const int length = std::max(e.width(), e.height());
      return p.contains(e) && length >= 3 * kMinRuleLength &&
             (e.width() > e.height() ? e.width() * 3 >= p.width() : e.height() * 3 >= p.height());
    });
  });
  std::vector<std::pair<QRect, size_t>> own; // and its index in `all`, for a mark found there
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].box.height() <= kMaxTextHeight) own.emplace_back(all[i].box, i);
  std::vector<Mark> found;
  // Marks of the picture's own shapes (the pieces of a stripe cut by the picture's edge) are left
  // out, or they join the letters beside them into lines.
  std::vector<bool> texture(all.size(), false);
  for (const QRect &picture : pictures) {
    const QRect area = picture & image.rect();
    const int w = area.width(), h = area.height();
    std::vector<int> luma(size_t(w) * size_t(h));
    std::vector<int64_t> sums(size_t(w + 1) * size_t(h + 1), 0);
    for (int y = 0; y < h; ++y) {
      const uchar *p = image.constScanLine(area.top() + y) + 3 * area.left();
      int64_t row = 0;
      for (int x = 0; x < w; ++x, p += 3) {
        const int l = (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000;
        luma[size_t(y) * size_t(w) + size_t(x)] = l;
        row += l;
        sums[size_t(y + 1) * size_t(w + 1) + size_t(x + 1)] = sums[size_t(y) * size_t(w + 1) + size_t(x + 1)] + row;
      }
    }
    QImage ink(w, h, QImage::Format_RGB888);
    ink.fill(Qt::white);
    for (int y = 0; y < h; ++y) {
      const int y0 = std::max(y - kReach, 0), y1 = std::min(y + kReach, h - 1);
      uchar *q = ink.scanLine(y);
      for (int x = 0; x < w; ++x) {
        const int x0 = std::max(x - kReach, 0), x1 = std::min(x + kReach, w - 1);
        const int64_t sum = sums[size_t(y1 + 1) * size_t(w + 1) + size_t(x1 + 1)] - sums[size_t(y0) * size_t(w + 1) + size_t(x1 + 1)] -
                            sums[size_t(y1 + 1) * size_t(w + 1) + size_t(x0)] + sums[size_t(y0) * size_t(w + 1) + size_t(x0)];
        const int64_t mean = sum / (int64_t(x1 - x0 + 1) * (y1 - y0 + 1));
        if (std::abs(luma[size_t(y) * size_t(w) + size_t(x)] - mean) > kInkContrast) std::memset(q + 3 * x, 0, 3);
      }
    }
    std::vector<Mark> inks = find_marks(ink, kEdgeThreshold, 1);
    for (Mark &m : inks) m.box.translate(area.topLeft());
    // A mark of the picture's own holds no ink, or is a thin line no patch of ink stands for (not a
    // letter found both ways, nor a frame drawn in ink around a button, but a stripe's or a blob's
    // edge, which holds a letter's ink at most in a corner of its box).
    for (size_t i = 0; i < all.size(); ++i) {
      const QRect &box = all[i].box;
      const int64_t box_area = int64_t(box.width()) * box.height();
      const QRect in_picture = box & area;
      if (box.height() > kMaxTextHeight || in_picture.isEmpty() || int64_t(in_picture.width()) * in_picture.height() * 2 < box_area)
        continue;
      // (A letter's edge covers much of its box; a faint letter may make little ink.)
      const bool sparse = int64_t(all[i].pixels) * 5 < box_area;
      texture[i] = sparse && std::none_of(inks.begin(), inks.end(), [&](const Mark &m) {
        const QRect both = box & m.box;
        return !both.isEmpty() && int64_t(both.width()) * both.height() * 2 >= box_area;
      });
      if (!texture[i]) {
        const QRect r = in_picture.translated(-area.topLeft());
        bool inked = false;
        for (int y = r.top(); y <= r.bottom() && !inked; ++y) {
          const uchar *q = ink.constScanLine(y) + 3 * r.left();
          for (int x = 0; x < r.width() && !inked; ++x) inked = q[3 * x] == 0;
        }
        texture[i] = !inked;
      }
    }
    for (const Mark &m : inks) {
      if (m.box.height() > kMaxTextHeight) continue;
      // (The same letter found both ways has about the same box; a shape's piece whose box only
      // reaches over the letter is no reason to drop it.)
      const int64_t area_of = int64_t(m.box.width()) * m.box.height();
      if (std::any_of(own.begin(), own.end(), [&](const std::pair<QRect, size_t> &o) {
            if (o.second < texture.size() && texture[o.second]) return false;
            const QRect both = o.first & m.box;
            return !both.isEmpty() &&
                   int64_t(both.width()) * both.height() * 2 >= std::max(area_of, int64_t(o.first.width()) * o.first.height());
          }))
        continue;
      found.push_back(m);
      own.emplace_back(m.box, std::numeric_limits<size_t>::max()); // where pictures overlap, found once
    }
  }
  size_t kept = 0;
  for (size_t i = 0; i < all.size(); ++i)
    if (!texture[i]) all[kept++] = all[i];
  all.resize(kept);
  all.insert(all.end(), found.begin(), found.end());
}

// The straight edges of a picture in which faint edges are looked for, and the windows and panels
// they outline.
struct Outlines {
  std::vector<QRect> straight, boxes;
};
Outlines outlines_of(const QImage &faint);

std::vector<Line> lines_of(const QImage &image, const std::vector<Mark> &all, const QImage &faint, const Outlines &outlines);

// The tiles of `areas` that grain covers: hardly two neighbouring pixels alike and many far apart,
// there and in most tiles around. Plain ground has neighbours alike, a gradient changes by little
// from one pixel to the next, and a line of small letters, which may look like grain in places,
// has plain ground above or below it.
std::vector<QRect> grain_tiles(const QImage &image, const std::vector<QRect> &areas) {
  constexpr int kTile = 8;
  const int columns = (image.width() + kTile - 1) / kTile, rows = (image.height() + kTile - 1) / kTile;
  const auto tile_at = [&](int tx, int ty) { return QRect(tx * kTile, ty * kTile, kTile, kTile) & image.rect(); };
  // 0 not looked at, 1 grainy, 2 not
  std::vector<uint8_t> state(size_t(columns) * size_t(rows), 0);
  const auto grainy = [&](int tx, int ty) {
    if (tx < 0 || ty < 0 || tx >= columns || ty >= rows) return true; // beyond the image's edge
    uint8_t &s = state[size_t(ty) * size_t(columns) + size_t(tx)];
    if (s == 0) {
      const QRect tile = tile_at(tx, ty);
      int alike = 0, apart = 0, pairs = 0;
      for (int y = tile.top(); y <= tile.bottom(); ++y) {
        const uchar *p = image.constScanLine(y) + 3 * tile.left();
        for (int x = tile.left(); x < std::min(tile.right() + 1, image.width() - 1); ++x, p += 3, ++pairs) {
          const int step = channel_step(p, p + 3);
          alike += step <= 2, apart += step > 8;
        }
      }
      s = pairs > 0 && alike * 10 < pairs && apart * 2 >= pairs ? 1 : 2;
    }
    return s == 1;
  };
  std::vector<uint8_t> taken(state.size(), 0);
  std::vector<QRect> out;
  for (const QRect &area : areas) {
    const QRect inside = area & image.rect();
    for (int ty = inside.top() / kTile; ty <= inside.bottom() / kTile; ++ty)
      for (int tx = inside.left() / kTile; tx <= inside.right() / kTile; ++tx) {
        if (std::exchange(taken[size_t(ty) * size_t(columns) + size_t(tx)], 1) || !grainy(tx, ty)) continue;
        int around = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) around += (dx || dy) && grainy(tx + dx, ty + dy);
        if (around >= 6) out.push_back(tile_at(tx, ty));
      }
  }
  return out;
}

} // namespace

Layout lay_out(const QImage &image) {
  std::vector<Mark> all = find_marks(image);
  // Marks larger than any letter whose pixels are mostly edges are noise, not a picture's outlines.
  std::vector<QRect> noisy;
  for (const Mark &m : all)
    if (m.box.height() > kMaxTextHeight && int64_t(m.pixels) * 10 >= int64_t(m.box.width()) * m.box.height() * 3)
      noisy.push_back(m.box);
  if (noisy.empty()) {
    const Outlines outlines = outlines_of(image);
    add_ink_marks(image, all, &outlines.straight);
    return {image, lines_of(image, all, image, outlines)};
  }
  // Faint edges (a card's shade, a thin rule) mean nothing in grain: where they are looked for, the
  // grain's mean colour stands for it. Windows and panels lying on the grain then show their sides.
  const std::vector<QRect> grain = grain_tiles(image, noisy);
  QImage flat = image.copy();
  std::array<int64_t, 3> sum{};
  int64_t n = 0;
  for (const QRect &tile : grain)
    for (int y = tile.top(); y <= tile.bottom(); ++y) {
      const uchar *p = image.constScanLine(y) + 3 * tile.left();
      for (int x = 0; x < tile.width() * 3; ++x) sum[size_t(x % 3)] += p[x];
      n += tile.width();
    }
  const std::array<uchar, 3> mean{uchar(sum[0] / std::max<int64_t>(n, 1)), uchar(sum[1] / std::max<int64_t>(n, 1)),
                                  uchar(sum[2] / std::max<int64_t>(n, 1))};
  for (const QRect &tile : grain)
    for (int y = tile.top(); y <= tile.bottom(); ++y) {
      uchar *p = flat.scanLine(y) + 3 * tile.left();
      for (int x = 0; x < tile.width(); ++x, p += 3) std::memcpy(p, mean.data(), 3);
    }
  // The grain is smoothed, and so are letters laid straight on it, but not a window on it, whose
  // letters are read as sharp as they are.
  QImage quiet = image.copy();
  for (const QRect &area : noisy) smooth(quiet, area);
  const Outlines outlines = outlines_of(flat);
  for (const QRect &window : outlines.boxes) {
    const QRect inside = window.adjusted(3, 3, -3, -3) & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
      std::memcpy(quiet.scanLine(y) + 3 * inside.left(), image.constScanLine(y) + 3 * inside.left(), size_t(inside.width()) * 3);
  }
  all = find_marks(quiet);
  add_ink_marks(quiet, all);
  return {quiet, lines_of(quiet, all, flat, outlines)};
}

std::vector<Line> find_lines(const QImage &image) { return lay_out(image).lines; }

namespace {

Outlines outlines_of(const QImage &faint) {
  Outlines out;
  out.straight = straight_edges(faint, kFaintEdgeThreshold, kMinRuleLength);
  out.boxes = outlined_boxes(faint, out.straight);
  return out;
}

std::vector<Line> lines_of(const QImage &image, const std::vector<Mark> &all, const QImage &faint, const Outlines &outlines) {
  const std::vector<Kind> kind = mark_kinds(image, all);
  // Rules joined to something else (a list's separators to its pane's side, a table's lines to each
  // other) are no mark of their own: their straight stretches count.
  const std::vector<QRect> &straight = outlines.straight;
  // Whether a straight edge runs down most of `side`.
  const auto edged = [&](const QRect &side) {
    return std::any_of(straight.begin(), straight.end(), [&](const QRect &e) {
      return e.height() > e.width() && std::abs(e.center().x() - side.center().x()) <= 3 && vertical_overlap(e, side) * 2 >= side.height();
    });
  };
  std::vector<Mark> letters;
  std::vector<QRect> rules, boxes;
  for (size_t i = 0; i < all.size(); ++i) {
    const QRect &r = all[i].box;
    if (is_rule(r)) {
      rules.push_back(r);
      continue;
    }
    if (r.height() > kMaxTextHeight || kind[i] != Kind::letter) {
      // The sides of a panel, a button or a window separate what is beside them like rules do. A
      // picture's shapes (stripes, blobs) have no sides, only the box around them: of a mark taller
      // than letters only a side that is a straight edge counts.
      if (r.height() >= 24 && r.width() >= 60) {
        const bool closed_left = !open_at(image, r, true), closed_right = !open_at(image, r, false);
        for (const QRect side : {QRect(r.left(), r.top(), 1, r.height()), QRect(r.right(), r.top(), 1, r.height())})
          if ((side.left() == r.left() ? closed_left : closed_right) && (r.height() <= kMaxTextHeight || edged(side)))
            rules.push_back(side);
        if (closed_left && closed_right) boxes.push_back(r);
      } else {
        boxes.push_back(r);
      }
      continue;
    }
    letters.push_back(all[i]);
  }
  // Cards, sidebars and bubbles are often set apart by a shade only slightly lighter or darker than
  // what is around them, too faint for letters' edges: their frames are looked for on their own.
  for (const Mark &m : find_marks(faint, kFaintEdgeThreshold, 1)) {
    const QRect &r = m.box;
    if (is_rule(r)) rules.push_back(r);
    else if (r.width() >= 24 && r.height() >= 16 && m.pixels <= 6 * (r.width() + r.height())) boxes.push_back(r);
  }
  // A tall letter's own stroke (the long bar of a display heading's "ㅣ" or "l") is a straight edge
  // too, but no rule: it lies within the letter's mark.
  std::vector<QRect> tall_letters;
  for (const Mark &m : letters)
    if (m.box.height() >= kMinRuleLength) tall_letters.push_back(m.box.adjusted(-1, -1, 1, 1));
  for (const QRect &e : straight)
    if (std::none_of(tall_letters.begin(), tall_letters.end(), [&](const QRect &l) { return l.contains(e); })) rules.push_back(e);
  boxes.insert(boxes.end(), outlines.boxes.begin(), outlines.boxes.end());
  std::vector<QRect> frames;
  for (size_t i = 0; i < all.size(); ++i)
    if (kind[i] == Kind::frame && all[i].box.height() <= kMaxTextHeight) frames.push_back(all[i].box);
  std::vector<Line> lines = join_into_lines(image, letters, rules, frames);
  std::vector<Mark> dots;
  for (size_t i = 0; i < all.size(); ++i)
    if (kind[i] == Kind::shape && all[i].box.height() <= kMaxTextHeight / 3) dots.push_back(all[i]);
  collect_parts(lines, letters, dots);
  return in_reading_order(lines, nested_regions(std::move(boxes), lines), rules);
}

} // namespace

std::vector<Mark> find_marks(const QImage &image) { return find_marks(image, kEdgeThreshold, 1); }

} // namespace capture::text_layout
