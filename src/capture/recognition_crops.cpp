#include "capture/recognition_crops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace capture::imaging {
namespace {

// White around the line: the engine finds a line's ends more reliably with room around it.
constexpr int kMargin = 10;
// How far from a crop's typical border colour a border pixel lies when the ground is a picture or a
// gradient rather than a plain fill.
constexpr int kBusyGround = 24;
// A ground whose fitted planes change by this much across a line's crop is a gradient, where no more
// than this share of the pixels outside the marks lie further than this from them.
constexpr double kGradientStep = 16;
constexpr int kGradientNoise = 20;
constexpr double kGradientOffShare = 0.1;
// The share of a line's box its own fill covers: letters and the ground between them share a box
// about evenly at most.
constexpr double kOwnFillShare = 0.4;
// A blob this far from the ground, varying by no more than this within: solid, not a stroke.
constexpr int kSolidApart = 40;
constexpr int kSolidSpread = 16;
// Letters this tall or less are small print.
constexpr int kSmallPrint = 10;
// A picture shows at least this many colours (to a sixteenth of each channel) around a line, each
// over at least a fiftieth of the pixels.
constexpr int kPictureColours = 8;
// Shapes smaller than this are not looked for: in small print a stroke is a few pixels across too.
constexpr int kSolidShapeHeight = 16;
// Lighter than ink but darker than this in a prepared line image, the faint edge of a mark.
constexpr int kTrace = 224;

// The crop around a line: some ground on every side, but within its frame (a button, a badge, a
// field) and clear of the frame's rounded ends, whose pieces read as strokes.
QRect crop_of(const QImage &image, const text_layout::Line &line) {
  const int th = std::max(line.text_height, 1);
  const int pad_x = std::max(4, th / 2), pad_y = std::max(3, th * 2 / 5);
  QRect crop = line.box.adjusted(-pad_x, -pad_y, pad_x, pad_y) & image.rect();
  if (!line.frame.isNull()) {
    const int end = std::max(3, line.frame.height() / 2);
    crop = (crop & line.frame.adjusted(end, 3, -end, -3)) | line.box;
  }
  return crop & image.rect();
}

struct Ground {
  std::array<int, 3> colour{};
  // The other fill a two-toned border shows (a stripe, a header's shade), when there is one.
  std::optional<std::array<int, 3>> second;
  bool busy = false;
  // Where the line's letters stand on a fill of their own (a badge, a pill, a label's backing)
  // fitted so tightly that its edge joins the letters: that fill is the ground, and what lies
  // outside it is no part of the line.
  bool own_fill = false;
  // With an own fill, the colour around it.
  std::array<int, 3> outside{};
};

int apart(const uchar *p, const std::array<int, 3> &c) {
  return std::max({std::abs(p[0] - c[0]), std::abs(p[1] - c[1]), std::abs(p[2] - c[2])});
}
int apart(const std::array<int, 3> &a, const std::array<int, 3> &b) {
  return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// The commonest colour of `area` (to a sixteenth of each channel, then averaged) and the share of the
// area's pixels it covers.
struct Commonest {
  std::array<int, 3> colour;
  double share = 0; // of the area's pixels in its sixteenth
  double near = 0;  // of the area's pixels near it
};
Commonest commonest_colour(const QImage &image, const QRect &area) {
  std::vector<int> count(4096, 0);
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const uchar *p = image.constScanLine(y) + 3 * area.left();
    for (int x = area.left(); x <= area.right(); ++x, p += 3) ++count[size_t((p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4))];
  }
  const size_t top = size_t(std::max_element(count.begin(), count.end()) - count.begin());
  std::array<int64_t, 3> sum{};
  int64_t n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const uchar *p = image.constScanLine(y) + 3 * area.left();
    for (int x = area.left(); x <= area.right(); ++x, p += 3)
      if (size_t((p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4)) == top) {
        for (size_t c = 0; c < 3; ++c) sum[c] += p[c];
        ++n;
      }
  }
  std::array<int, 3> colour{};
  for (size_t c = 0; c < 3; ++c) colour[c] = int(sum[c] / std::max<int64_t>(n, 1));
  // The share of pixels near that colour, not only in its sixteenth: a fill over a textured ground
  // (a translucent label on a picture) spreads over neighbouring ones.
  int64_t near = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const uchar *p = image.constScanLine(y) + 3 * area.left();
    for (int x = area.left(); x <= area.right(); ++x, p += 3) near += apart(p, colour) <= kBusyGround / 2;
  }
  const double all = double(std::max<int64_t>(int64_t(area.width()) * area.height(), 1));
  return {colour, double(n) / all, double(near) / all};
}

// The ground is what the border of the crop mostly shows; it is busy when much of the border lies
// far from that.
Ground ground_of(const QImage &image, const QRect &crop) {
  std::array<std::vector<int>, 3> border;
  const auto sample = [&](int x, int y) {
    const uchar *p = image.constScanLine(y) + 3 * x;
    for (size_t c = 0; c < 3; ++c) border[c].push_back(p[c]);
  };
  for (int x = crop.left(); x <= crop.right(); ++x) sample(x, crop.top()), sample(x, crop.bottom());
  for (int y = crop.top() + 1; y < crop.bottom(); ++y) sample(crop.left(), y), sample(crop.right(), y);
  Ground ground;
  for (size_t c = 0; c < 3; ++c) {
    auto v = border[c];
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    ground.colour[c] = v[v.size() / 2];
  }
  const auto off_from = [&](const std::array<int, 3> &colour, size_t i) {
    return std::max({std::abs(border[0][i] - colour[0]), std::abs(border[1][i] - colour[1]), std::abs(border[2][i] - colour[2])}) > kBusyGround;
  };
  std::array<std::vector<int>, 3> others;
  for (size_t i = 0; i < border[0].size(); ++i)
    if (off_from(ground.colour, i))
      for (size_t c = 0; c < 3; ++c) others[c].push_back(border[c][i]);
  size_t off = others[0].size();
  // A border crossing from one plain fill into another (a cell into its header, a card into the
  // page) is two-toned, not busy: only what lies off both counts.
  if (off > 0) {
    std::array<int, 3> second{};
    for (size_t c = 0; c < 3; ++c) {
      std::nth_element(others[c].begin(), others[c].begin() + long(others[c].size() / 2), others[c].end());
      second[c] = others[c][others[c].size() / 2];
    }
    const size_t others_count = off;
    off = 0;
    for (size_t i = 0; i < border[0].size(); ++i) off += off_from(ground.colour, i) && off_from(second, i);
    // (A second fill only where a good part of the border shows it, not a letter's stroke reaching it.)
    if ((others_count - off) * 100 >= border[0].size() * 15) ground.second = second;
  }
  ground.busy = off * 100 >= border[0].size() * 15;
  return ground;
}

// The ground of `line`: the crop's border's, unless the letters stand on a fill of their own.
Ground line_ground(const QImage &image, const QRect &crop, const text_layout::Line &line) {
  Ground ground = ground_of(image, crop);
  const auto [fill, share, near] = commonest_colour(image, line.box & image.rect());
  const int d = std::max({std::abs(fill[0] - ground.colour[0]), std::abs(fill[1] - ground.colour[1]), std::abs(fill[2] - ground.colour[2])});
  if ((share >= kOwnFillShare || near >= kOwnFillShare) && d > kBusyGround) {
    ground.outside = ground.colour;
    ground.colour = fill;
    ground.second.reset();
    ground.own_fill = true;
    // A fill that is only nearly one colour may be a patch of a picture: the ground stays busy.
    ground.busy = ground.busy && share < kOwnFillShare;
  }
  return ground;
}

// A ground that changes smoothly across a line (a banner's gradient): for each channel the plane
// that best fits the crop's pixels outside the line's marks.
struct GradientGround {
  std::array<std::array<double, 3>, 3> plane{}; // per channel: value at the crop's origin, step along x, along y
  std::array<int, 3> at(int x, int y) const {
    std::array<int, 3> c{};
    for (size_t k = 0; k < 3; ++k) c[k] = std::clamp(int(std::lround(plane[k][0] + plane[k][1] * x + plane[k][2] * y)), 0, 255);
    return c;
  }
};

// The gradient under a line, when its ground is one: the fitted planes change by a clear step across
// the crop and the pixels outside the marks keep close to them (no texture, no second fill).
std::optional<GradientGround> gradient_ground(const QImage &image, const QRect &crop, const std::vector<uint8_t> &mask,
                                              const std::array<int, 3> &flat) {
  // Sums for the normal equations of c = a + b x + d y.
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
  std::array<double, 3> sc{}, sxc{}, syc{};
  for (int y = 0; y < crop.height(); ++y) {
    const uchar *p = image.constScanLine(crop.top() + y) + 3 * crop.left();
    const uint8_t *m = mask.data() + size_t(y) * size_t(crop.width());
    for (int x = 0; x < crop.width(); ++x, p += 3) {
      if (m[x]) continue;
      n += 1, sx += x, sy += y, sxx += double(x) * x, sxy += double(x) * y, syy += double(y) * y;
      for (size_t k = 0; k < 3; ++k) sc[k] += p[k], sxc[k] += double(x) * p[k], syc[k] += double(y) * p[k];
    }
  }
  if (n < 3 * double(crop.width())) return std::nullopt;
  const auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  };
  const double det = det3(n, sx, sy, sx, sxx, sxy, sy, sxy, syy);
  if (std::abs(det) < 1e-6) return std::nullopt;
  GradientGround g;
  double spread = 0;
  for (size_t k = 0; k < 3; ++k) {
    g.plane[k][0] = det3(sc[k], sx, sy, sxc[k], sxx, sxy, syc[k], sxy, syy) / det;
    g.plane[k][1] = det3(n, sc[k], sy, sx, sxc[k], sxy, sy, syc[k], syy) / det;
    g.plane[k][2] = det3(n, sx, sc[k], sx, sxx, sxc[k], sy, sxy, syc[k]) / det;
    spread = std::max(spread, std::abs(g.plane[k][1]) * crop.width() + std::abs(g.plane[k][2]) * crop.height());
  }
  if (spread < kGradientStep) return std::nullopt;
  int64_t off = 0, off_flat = 0;
  for (int y = 0; y < crop.height(); ++y) {
    const uchar *p = image.constScanLine(crop.top() + y) + 3 * crop.left();
    const uint8_t *m = mask.data() + size_t(y) * size_t(crop.width());
    for (int x = 0; x < crop.width(); ++x, p += 3)
      if (!m[x]) off += apart(p, g.at(x, y)) > kGradientNoise, off_flat += apart(p, flat) > kGradientNoise;
  }
  // (And far better than one colour does: a card's corner over a wallpaper tilts a plane too.)
  if (double(off) > n * kGradientOffShare || off * 3 > off_flat) return std::nullopt;
  return g;
}

// Which pixels of the crop belong to the line's own marks (their boxes, a pixel wider).
std::vector<uint8_t> marks_mask(const QRect &crop, const text_layout::Line &line) {
  std::vector<uint8_t> mask(size_t(crop.width()) * size_t(crop.height()), line.parts.empty() ? 1 : 0);
  for (const QRect &part : line.parts) {
    const QRect r = part.adjusted(-1, -1, 1, 1) & crop;
    for (int y = r.top(); y <= r.bottom(); ++y)
      std::memset(mask.data() + size_t(y - crop.top()) * size_t(crop.width()) + size_t(r.left() - crop.left()), 1,
                  size_t(r.width()));
  }
  return mask;
}

// Whether `part` holds a solid square a good part of the letters' height across, of one colour far
// from the ground: an icon's blob (a star before a rating, a dot of colour), which no stroke of
// screen text is that thick.
bool solid_blob(const QImage &image, const QRect &part, const std::array<int, 3> &line_ground, int letter_height) {
  const int side = std::max(5, letter_height * 2 / 5);
  if (part.width() < side || part.height() < side || part.height() * 10 < letter_height * 7) return false;
  // (Far from the ground right around it too: over a gradient or a photograph the line's ground
  // is only its crop's commonest colour.)
  const QRect ring = part.adjusted(-2, -2, 2, 2) & image.rect();
  std::array<std::vector<int>, 3> around;
  for (int y = ring.top(); y <= ring.bottom(); ++y)
    for (int x = ring.left(); x <= ring.right(); ++x)
      if (!part.contains(x, y))
        for (size_t c = 0; c < 3; ++c) around[c].push_back(image.constScanLine(y)[3 * x + int(c)]);
  if (around[0].empty()) return false;
  std::array<int, 3> ground{};
  for (size_t c = 0; c < 3; ++c) {
    std::nth_element(around[c].begin(), around[c].begin() + long(around[c].size() / 2), around[c].end());
    ground[c] = around[c][around[c].size() / 2];
  }
  if (apart(ground, line_ground) > kSolidApart) return false;
  for (int y = part.top(); y + side <= part.bottom() + 1; ++y)
    for (int x = part.left(); x + side <= part.right() + 1; ++x) {
      const uchar *c = image.constScanLine(y + side / 2) + 3 * (x + side / 2);
      if (apart(c, ground) <= kSolidApart) continue;
      const std::array<int, 3> centre{c[0], c[1], c[2]};
      bool solid = true;
      for (int v = y; v < y + side && solid; ++v) {
        const uchar *p = image.constScanLine(v) + 3 * x;
        for (int u = 0; u < side && solid; ++u, p += 3) solid = apart(p, centre) <= kSolidSpread;
      }
      if (solid) return true;
    }
  return false;
}

// The distance from the ground that the strongest `1 / share` of a line's marks reach.
int strongest_share(const std::array<int, 256> &histogram, int share) {
  int marks = 0;
  for (int d = 25; d < 256; ++d) marks += histogram[size_t(d)];
  for (int d = 255, seen = 0; d >= 25; --d)
    if ((seen += histogram[size_t(d)]) * share >= marks) return d;
  return 255;
}
int strongest_fifth(const std::array<int, 256> &histogram) { return strongest_share(histogram, 5); }

// Dark marks on white from a crop's distances to its ground (0 for the ground), stretched so the
// line's strongest fifth of marks comes out black, scaled by `scale`, with a white margin.
LineImage dark_on_white(QImage distances, double scale, const QRect &crop) {
  std::array<int, 256> histogram{};
  for (int y = 0; y < distances.height(); ++y) {
    const uchar *q = distances.constScanLine(y);
    for (int x = 0; x < distances.width(); ++x) ++histogram[q[x]];
  }
  const int full = std::max(strongest_fifth(histogram), 48);
  for (int y = 0; y < distances.height(); ++y) {
    uchar *q = distances.scanLine(y);
    for (int x = 0; x < distances.width(); ++x) q[x] = uchar(255 - std::min(255, int(q[x]) * 255 / full));
  }
  const int width = scale > 1.05 ? int(std::lround(distances.width() * scale)) : distances.width();
  const int height = scale > 1.05 ? int(std::lround(distances.height() * scale)) : distances.height();
  if (scale > 1.05) distances = distances.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QImage framed(width + 2 * kMargin, height + 2 * kMargin, QImage::Format_Grayscale8);
  framed.fill(255);
  for (int y = 0; y < height; ++y)
    std::memcpy(framed.scanLine(y + kMargin) + kMargin, distances.constScanLine(y), size_t(width));
  return {framed, {crop.topLeft(), double(width) / double(crop.width()), QPoint(kMargin, kMargin)}};
}

// The mean colour of the crop's pixels at least `strong` from the ground, the letters' own; none
// when no pixel is that far.
std::optional<std::array<double, 3>> letters_colour(const QImage &image, const QRect &crop, const QImage &distances, int strong) {
  std::array<int64_t, 3> sum{};
  int64_t count = 0;
  for (int y = 0; y < crop.height(); ++y) {
    const uchar *p = image.constScanLine(crop.top() + y) + 3 * crop.left();
    const uchar *q = distances.constScanLine(y);
    for (int x = 0; x < crop.width(); ++x, p += 3)
      if (q[x] >= strong) {
        for (size_t c = 0; c < 3; ++c) sum[c] += p[c];
        ++count;
      }
  }
  if (count == 0) return std::nullopt;
  std::array<double, 3> out{};
  for (size_t c = 0; c < 3; ++c) out[c] = double(sum[c]) / double(count);
  return out;
}

} // namespace

QRect Placement::to_screen(const QRect &in_line) const {
  const auto x = [&](int v) { return origin.x() + int(std::floor((v - offset.x()) / scale)); };
  const auto y = [&](int v) { return origin.y() + int(std::floor((v - offset.y()) / scale)); };
  return QRect(QPoint(x(in_line.left()), y(in_line.top())), QPoint(x(in_line.right()), y(in_line.bottom())));
}

QRect Placement::to_line(const QRect &on_screen) const {
  const auto x = [&](int v) { return offset.x() + int(std::lround((v - origin.x()) * scale)); };
  const auto y = [&](int v) { return offset.y() + int(std::lround((v - origin.y()) * scale)); };
  return QRect(QPoint(x(on_screen.left()), y(on_screen.top())), QPoint(x(on_screen.right() + 1) - 1, y(on_screen.bottom() + 1) - 1));
}

LineImage part_of(const LineImage &image, const QRect &on_screen, int letter_height, double target) {
  QRect area = image.placement.to_line(on_screen);
  const int pad = std::max(2, area.height() / 4);
  area = area.adjusted(-pad, -pad, pad, pad) & image.grey.rect();
  if (area.isEmpty()) return {};
  QImage part = image.grey.copy(area);
  const double scale = std::max(1.0, target / std::max(1.0, letter_height * image.placement.scale));
  if (scale > 1.05)
    part = part.scaled(int(std::lround(part.width() * scale)), int(std::lround(part.height() * scale)), Qt::IgnoreAspectRatio,
                       Qt::SmoothTransformation);
  QImage framed(part.width() + 2 * kMargin, part.height() + 2 * kMargin, QImage::Format_Grayscale8);
  framed.fill(255);
  for (int y = 0; y < part.height(); ++y)
    std::memcpy(framed.scanLine(y + kMargin) + kMargin, part.constScanLine(y), size_t(part.width()));
  // On the screen: origin + (x - offset) / scale, with x in the part at (x - margin) / s + area's corner.
  Placement placement = image.placement;
  const double s = double(part.width()) / double(area.width());
  placement.scale *= s;
  placement.offset = QPoint(int(std::lround((image.placement.offset.x() - area.left()) * s)) + kMargin,
                            int(std::lround((image.placement.offset.y() - area.top()) * s)) + kMargin);
  return {framed, placement};
}

std::string separators_shown(const LineImage &image, const QRect &on_screen) {
  const QImage &grey = image.grey;
  const QRect word = image.placement.to_line(on_screen);
  const int left = std::max(word.left() - 1, 0), right = std::min(word.right() + 1, grey.width() - 1);
  if (grey.isNull() || right - left < 4) return {};
  const int width = right - left + 1, height = grey.height();
  // The marks: the word's dark pixels, joined with their eight neighbours.
  std::vector<int> label(size_t(width) * size_t(height), -1);
  std::vector<QRect> marks;
  std::vector<QPoint> stack;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (label[size_t(y) * size_t(width) + size_t(x)] >= 0 || grey.constScanLine(y)[left + x] >= kInk) continue;
      const int id = int(marks.size());
      QRect box(x, y, 1, 1);
      stack = {QPoint(x, y)};
      label[size_t(y) * size_t(width) + size_t(x)] = id;
      while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        box |= QRect(p, QSize(1, 1));
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = p.x() + dx, ny = p.y() + dy;
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            int &l = label[size_t(ny) * size_t(width) + size_t(nx)];
            if (l >= 0 || grey.constScanLine(ny)[left + nx] >= kInk) continue;
            l = id;
            stack.emplace_back(nx, ny);
          }
      }
      marks.push_back(box);
    }
  if (marks.size() < 3) return {};
  const int tallest =
      std::max_element(marks.begin(), marks.end(), [](const QRect &a, const QRect &b) { return a.height() < b.height(); })->height();
  // How far down a mark's faint edge reaches: the rows below it with a trace of ink over its width.
  const auto reach = [&](const QRect &m) {
    int y = m.bottom();
    const auto traced = [&](int row) {
      for (int x = m.left(); x <= m.right(); ++x)
        if (grey.constScanLine(row)[left + x] < kTrace) return true;
      return false;
    };
    while (y + 1 < height && traced(y + 1)) ++y;
    return y;
  };
  const auto tall = [&](const QRect &n) { return n.height() * 5 >= tallest * 3; };
  // The digits' baseline, where most of the tall marks end, and how far their faint edges reach.
  std::vector<int> bottoms, reaches;
  for (const QRect &m : marks)
    if (tall(m)) bottoms.push_back(m.bottom()), reaches.push_back(reach(m));
  const auto median = [](std::vector<int> &v) {
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const int baseline = median(bottoms), edge = median(reaches);
  std::sort(marks.begin(), marks.end(), [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
  std::string out;
  for (size_t i = 1; i + 1 < marks.size(); ++i) {
    const QRect &m = marks[i];
    const bool small = m.height() * 2 <= tallest && m.width() * 5 <= tallest * 2 && m.top() * 2 > baseline * 2 - tallest;
    // (Between two tall marks: a sign beside a letter or at the word's end is not one of these. And
    // in the gap between them: a piece of a thin digit broken off lies within the digit's width.)
    if (!small || !std::any_of(marks.begin(), marks.begin() + long(i), tall) || !std::any_of(marks.begin() + long(i) + 1, marks.end(), tall))
      continue;
    const bool within = std::any_of(marks.begin(), marks.end(), [&](const QRect &n) {
      return tall(n) && (n & QRect(m.left(), n.top(), m.width(), 1)).width() * 2 >= m.width();
    });
    if (within) continue;
    // A comma's tail takes it below the baseline, and makes it taller than wide; a dot stays on it,
    // its faint edge too. (In small type the tail is a pixel or so: what is neither clearly is left
    // as read.)
    const int below = m.bottom() - baseline, faint_below = reach(m) - edge;
    if (below <= 0 && faint_below <= 0) out += '.';
    else if ((below >= 1 && faint_below >= 1 && m.height() * 2 >= m.width() * 3) || faint_below >= std::max(2, tallest / 10)) out += ',';
    else out += '?';
  }
  return out;
}

bool underscore_between(const LineImage &image, const QRect &before, const QRect &after) {
  const QImage &grey = image.grey;
  if (grey.isNull()) return false;
  const QRect left = image.placement.to_line(before), right = image.placement.to_line(after);
  const int from = std::max(left.right() + 1, 0), to = std::min(right.left() - 1, grey.width() - 1);
  const int top = std::max(std::min(left.top(), right.top()), 0), bottom = std::max(left.bottom(), right.bottom());
  const int height = bottom - top + 1, gap = to - from + 1;
  // Room for one letter, and no more than two.
  if (height < 4 || gap * 10 < height * 3 || gap > height * 2) return false;
  const auto ink = [&](int x, int y) { return grey.constScanLine(y)[x] < kInk; };
  const auto covered = [&](int y) {
    int n = 0;
    for (int x = from; x <= to; ++x) n += ink(x, y);
    return n;
  };
  // The rows that carry the stroke (most of the gap inked) are one band; every other row of the gap
  // is bare but for the band's own faint edge just above or below it, and an edge of the letters
  // beside it that their boxes leave out.
  std::vector<int> rows(size_t(grey.height()));
  int first = -1, last = -1;
  for (int y = 0; y < grey.height(); ++y) {
    rows[size_t(y)] = covered(y);
    if (rows[size_t(y)] * 10 < gap * 6) continue;
    if (last >= 0 && last != y - 1) return false;
    if (first < 0) first = y;
    last = y;
  }
  if (first < 0) return false;
  for (int y = 0; y < grey.height(); ++y)
    if ((y < first - 1 || y > last + 1) && rows[size_t(y)] > std::max(1, gap / 10)) return false;
  // Thin, and low: at the letters' foot or below it, where a hyphen or a dash never is.
  if ((last - first + 1) * 4 > height || first * 10 < top * 10 + height * 7) return false;
  // It ends about where the gap does: an underline runs on under the letters.
  const auto stroked = [&](int x) {
    for (int y = first; y <= last; ++y)
      if (ink(x, y)) return true;
    return false;
  };
  const int reach = height * 3 / 5;
  int run = 0;
  for (int x = from - 1; x >= 0 && stroked(x) && run <= reach; --x) ++run;
  if (run > reach) return false;
  run = 0;
  for (int x = to + 1; x < grey.width() && stroked(x) && run <= reach; ++x) ++run;
  return run <= reach;
}

bool solid_shape(const QImage &image, const text_layout::Line &line) {
  const QRect box = line.box & image.rect();
  if (line.parts.size() > 3 || box.width() > 4 * box.height() || box.height() < kSolidShapeHeight) return false;
  const Ground ground = line_ground(image, crop_of(image, line), line);
  const int side = box.height() * 9 / 20;
  for (int y = box.top(); y + side <= box.bottom() + 1; y += 2)
    for (int x = box.left(); x + side <= box.right() + 1; x += 2) {
      const uchar *c = image.constScanLine(y + side / 2) + 3 * (x + side / 2);
      if (apart(c, ground.colour) <= kSolidApart) continue;
      const std::array<int, 3> centre{c[0], c[1], c[2]};
      bool solid = true;
      for (int v = y; v < y + side && solid; v += 2) {
        const uchar *p = image.constScanLine(v) + 3 * x;
        for (int u = 0; u < side && solid; u += 2, p += 6) solid = apart(p, centre) <= kSolidSpread;
      }
      if (solid) return true;
    }
  return false;
}

bool busy_ground(const QImage &image, const text_layout::Line &line) {
  const Ground ground = line_ground(image, crop_of(image, line), line);
  if (ground.busy || line.frame.isValid()) return ground.busy;
  // Around a speck of small print the crop's border is a few pixels off it, where a picture may
  // happen to be plain: the ground a little further out tells.
  const int th = std::max(line.text_height, 1);
  if (th > kSmallPrint) return false;
  // (A picture shows many colours there; a plain ground or two fills side by side a few, and
  // what is drawn on them.)
  const QRect wider = line.box.adjusted(-2 * kSmallPrint, -kSmallPrint, 2 * kSmallPrint, kSmallPrint) & image.rect();
  std::vector<int> count(4096, 0);
  int total = 0;
  for (int y = wider.top(); y <= wider.bottom(); ++y) {
    const uchar *p = image.constScanLine(y) + 3 * wider.left();
    for (int x = wider.left(); x <= wider.right(); ++x, p += 3)
      if (!line.box.contains(x, y)) ++count[size_t((p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4))], ++total;
  }
  const auto colours = std::count_if(count.begin(), count.end(), [&](int n) { return n * 50 >= total; });
  return colours >= kPictureColours;
}

std::vector<LineImage> line_images(const QImage &image, const text_layout::Line &line, double letter_height) {
  const QRect crop = crop_of(image, line);
  if (crop.isEmpty()) return {};
  const int th = std::max(line.text_height, 1);
  const double scale = letter_height > 0 ? std::clamp(letter_height / double(th), 1.0, 4.0) : 1.0;
  Ground ground = line_ground(image, crop, line);
  const auto &bg = ground.colour;
  std::vector<uint8_t> mask = marks_mask(crop, line);
  // An icon at either end of the line is left out: far stronger than the letters, it would take
  // all of the rendering's contrast, and the engine reads it as a letter or two. (Not on a busy
  // ground, where pieces of the picture join the letters' marks.)
  if (line.parts.size() >= 3 && !ground.busy) {
    const auto [first, last] = std::minmax_element(line.parts.begin(), line.parts.end(), [](const QRect &a, const QRect &b) {
      return a.left() < b.left();
    });
    for (const QRect &end : {*first, *last})
      if (solid_blob(image, end & image.rect(), bg, th)) {
        const QRect r = end.adjusted(-1, -1, 1, 1) & crop;
        for (int y = r.top(); y <= r.bottom(); ++y)
          std::memset(mask.data() + size_t(y - crop.top()) * size_t(crop.width()) + size_t(r.left() - crop.left()), 0, size_t(r.width()));
      }
  }
  if (ground.own_fill) {
    // The fill's span on each row.
    std::vector<int> first(size_t(crop.height()), crop.width()), last(size_t(crop.height()), -1);
    for (int y = 0; y < crop.height(); ++y) {
      const uchar *row = image.constScanLine(crop.top() + y) + 3 * crop.left();
      for (int x = 0; x < crop.width(); ++x)
        if (apart(row + 3 * x, bg) <= kBusyGround) first[size_t(y)] = std::min(first[size_t(y)], x), last[size_t(y)] = x;
    }
    // A fill that leaves letters outside it, a letter's width of them or more, is not the letters'
    // own but one stripe of a two-toned ground (a line crossing from one band of a banner into the
    // next): both are ground. (Letters, not the specks of the fill's own smoothed ends.)
    int outside = 0;
    for (const QRect &part : line.parts) {
      const QPoint c = part.center() - crop.topLeft();
      if (part.height() * 4 < th * 3 || c.y() < 0 || c.y() >= crop.height()) continue;
      if (c.x() <= first[size_t(c.y())] || c.x() >= last[size_t(c.y())]) outside += part.width();
    }
    if (outside >= th) {
      ground.second = ground.colour;
      ground.colour = ground.outside;
      ground.own_fill = false;
    } else {
      // Beside the fill's rounded ends and above and below it lies the ground outside, and between
      // the two the fill's smoothed edge, which reads as a bracket: on each row only what lies
      // within the fill's own span, its edge pixel left out, belongs to the line.
      for (int y = 0; y < crop.height(); ++y) {
        uint8_t *m = mask.data() + size_t(y) * size_t(crop.width());
        for (int x = 0; x < crop.width(); ++x)
          if (x <= first[size_t(y)] || x >= last[size_t(y)]) m[x] = 0;
      }
    }
  }

  QImage distances(crop.size(), QImage::Format_Grayscale8);
  std::array<int, 256> histogram{};
  // Over a gradient the letters are measured against the ground right under them: against one
  // colour, the far end of the gradient is as strong as thin letters, and draws grey.
  const std::optional<GradientGround> gradient =
      ground.busy || ground.own_fill || ground.second ? std::nullopt : gradient_ground(image, crop, mask, bg);
  const auto measure = [&](const std::optional<std::array<int, 3>> &second, const std::vector<uint8_t> &within) {
    histogram.fill(0);
    for (int y = 0; y < crop.height(); ++y) {
      const uchar *p = image.constScanLine(crop.top() + y) + 3 * crop.left();
      const uint8_t *m = within.data() + size_t(y) * size_t(crop.width());
      uchar *q = distances.scanLine(y);
      for (int x = 0; x < crop.width(); ++x, p += 3) {
        int d = m[x] ? apart(p, gradient ? gradient->at(x, y) : bg) : 0;
        if (d > 0 && second) d = std::min(d, apart(p, *second));
        ++histogram[q[x] = uchar(d)];
      }
    }
  };
  measure(std::nullopt, mask);
  // A border of two fills (stripes, a shaded header beside the line) makes both ground, unless the
  // second is the letters' own colour (a neighbouring line's letters cut by the border).
  if (ground.second) {
    const auto letters = letters_colour(image, crop, distances, strongest_share(histogram, 50) * 7 / 10);
    if (letters && apart(*ground.second, {int((*letters)[0]), int((*letters)[1]), int((*letters)[2])}) > apart(*ground.second, bg)) {
      // A letter crossing the border joins the border's edge, and is no mark of the line's own
      // ("70%" read as "7(%"): with both fills taken for ground, all of the line's box counts.
      // (Not over a picture, whose soft edges between the two are neither.)
      std::vector<uint8_t> whole = mask;
      if (!ground.own_fill && !ground.busy) {
        const QRect r = line.box.adjusted(-1, -1, 1, 1) & crop;
        for (int y = r.top(); y <= r.bottom(); ++y)
          std::memset(whole.data() + size_t(y - crop.top()) * size_t(crop.width()) + size_t(r.left() - crop.left()), 1, size_t(r.width()));
      }
      measure(ground.second, whole);
    }
  }
  std::vector<LineImage> out{dark_on_white(distances, scale, crop)};
  // Letters with a shadow or an outline of the other polarity (light labels on a desktop picture)
  // read as a tangle of both: each polarity is also drawn on its own, the lighter and the darker
  // marks apart, for a line that holds much of both.
  const auto luma = [](const uchar *p) { return (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000; };
  const int ground_luma = (bg[0] * 299 + bg[1] * 587 + bg[2] * 114) / 1000;
  int64_t lighter = 0, darker = 0;
  for (int y = 0; y < crop.height(); ++y) {
    const uchar *p = image.constScanLine(crop.top() + y) + 3 * crop.left();
    const uint8_t *m = mask.data() + size_t(y) * size_t(crop.width());
    for (int x = 0; x < crop.width(); ++x, p += 3)
      if (m[x]) {
        const int d = luma(p) - ground_luma;
        lighter += d >= kBusyGround, darker += d <= -kBusyGround;
      }
  }
  std::vector<LineImage> polarities;
  // (Only for a line with room for a few letters: in a speck either polarity passes for a letter.)
  if (std::min(lighter, darker) * 4 >= lighter + darker && line.box.height() >= 8 && line.box.width() >= 3 * th)
    for (const int sign : {1, -1}) {
      QImage one(crop.size(), QImage::Format_Grayscale8);
      for (int y = 0; y < crop.height(); ++y) {
        const uchar *p = image.constScanLine(crop.top() + y) + 3 * crop.left();
        const uint8_t *m = mask.data() + size_t(y) * size_t(crop.width());
        uchar *q = one.scanLine(y);
        for (int x = 0; x < crop.width(); ++x, p += 3) q[x] = m[x] ? uchar(std::clamp(sign * (luma(p) - ground_luma), 0, 255)) : 0;
      }
      polarities.push_back(dark_on_white(one, scale, crop));
    }
  if (!ground.busy) {
    out.insert(out.end(), polarities.begin(), polarities.end());
    return out;
  }

  // The way from the ground to the letters' colour, the average of the line's strongest fifth of
  // marks.
  const std::array<double, 3> letters =
      letters_colour(image, crop, distances, strongest_fifth(histogram)).value_or(std::array<double, 3>{double(bg[0]), double(bg[1]), double(bg[2])});
  std::array<double, 3> axis{};
  for (size_t c = 0; c < 3; ++c) axis[c] = letters[c] - bg[c];
  const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  if (length < 48) {
    out.insert(out.end(), polarities.begin(), polarities.end());
    return out;
  }
  for (double &a : axis) a /= length;
  // Over a picture the ground under one letter is not the ground under the next: each mark is
  // measured from the ground just around it, along the way from there to the letters' colour.
  struct Local {
    std::array<int, 3> ground;
    std::array<double, 3> axis;
  };
  std::vector<Local> locals;
  std::vector<int> local_of(size_t(crop.width()) * size_t(crop.height()), -1);
  for (const QRect &part : line.parts) {
    const QRect inner = part.adjusted(-1, -1, 1, 1) & crop, outer = part.adjusted(-3, -3, 3, 3) & crop;
    std::array<std::vector<int>, 3> ring;
    for (int y = outer.top(); y <= outer.bottom(); ++y) {
      const uchar *p = image.constScanLine(y);
      for (int x = outer.left(); x <= outer.right(); ++x)
        if (!inner.contains(x, y))
          for (size_t c = 0; c < 3; ++c) ring[c].push_back(p[3 * x + c]);
    }
    if (ring[0].size() < 8) continue;
    Local local;
    double span = 0;
    for (size_t c = 0; c < 3; ++c) {
      std::nth_element(ring[c].begin(), ring[c].begin() + long(ring[c].size() / 2), ring[c].end());
      local.ground[c] = ring[c][ring[c].size() / 2];
      local.axis[c] = letters[c] - local.ground[c];
      span += local.axis[c] * local.axis[c];
    }
    span = std::sqrt(span);
    if (span < 48) continue;
    for (double &a : local.axis) a /= span;
    for (int y = inner.top(); y <= inner.bottom(); ++y)
      for (int x = inner.left(); x <= inner.right(); ++x)
        local_of[size_t(y - crop.top()) * size_t(crop.width()) + size_t(x - crop.left())] = int(locals.size());
    locals.push_back(local);
  }
  for (int y = 0; y < crop.height(); ++y) {
    const uchar *p = image.constScanLine(crop.top() + y) + 3 * crop.left();
    const uint8_t *m = mask.data() + size_t(y) * size_t(crop.width());
    const int *l = local_of.data() + size_t(y) * size_t(crop.width());
    uchar *q = distances.scanLine(y);
    for (int x = 0; x < crop.width(); ++x, p += 3) {
      const auto &g = l[x] >= 0 ? locals[size_t(l[x])].ground : bg;
      const auto &a = l[x] >= 0 ? locals[size_t(l[x])].axis : axis;
      q[x] = m[x] ? uchar(std::clamp(int(std::lround((p[0] - g[0]) * a[0] + (p[1] - g[1]) * a[1] + (p[2] - g[2]) * a[2])), 0, 255)) : 0;
    }
  }
  out.push_back(dark_on_white(distances, scale, crop));
  out.insert(out.end(), polarities.begin(), polarities.end());
  return out;
}

} // namespace capture::imaging
