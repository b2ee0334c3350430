#include "platform/x11/window_icon.h"

#include <algorithm>
#include <cmath>

namespace platform::x11 {

namespace {
// 4 MiB of icon data: enough for a 1023 × 1023 icon, so a broken client cannot make us read more.
constexpr uint32_t MAX_WORDS = 1 << 20;
// A larger side is no icon: the list is not read beyond it.
constexpr uint32_t MAX_SIDE = 1024;

// Averages `width` × `height` ARGB pixels down to fit `size` × `size`, keeping the aspect. Colours
// are weighted by their alpha, so transparent pixels lend no colour to their neighbours.
WindowIcon fit(const uint32_t *pixels, uint32_t width, uint32_t height, uint32_t size) {
  const uint32_t longest = std::max(width, height);
  if (longest <= size) return {width, height, std::vector<uint32_t>(pixels, pixels + size_t(width) * height)};
  const auto scaled = [&](uint32_t side) {
    return std::max<uint32_t>(1, uint32_t(std::lround(double(side) * size / longest)));
  };
  WindowIcon icon{scaled(width), scaled(height), {}};
  icon.argb.resize(size_t(icon.width) * icon.height);
  for (uint32_t y = 0; y < icon.height; ++y) {
    const uint32_t y0 = uint32_t(uint64_t(y) * height / icon.height);
    const uint32_t y1 = std::max(y0 + 1, uint32_t(uint64_t(y + 1) * height / icon.height));
    for (uint32_t x = 0; x < icon.width; ++x) {
      const uint32_t x0 = uint32_t(uint64_t(x) * width / icon.width);
      const uint32_t x1 = std::max(x0 + 1, uint32_t(uint64_t(x + 1) * width / icon.width));
      uint64_t a = 0, r = 0, g = 0, b = 0;
      for (uint32_t sy = y0; sy < y1; ++sy)
        for (uint32_t sx = x0; sx < x1; ++sx) {
          const uint32_t p = pixels[size_t(sy) * width + sx];
          const uint32_t alpha = p >> 24;
          a += alpha;
          r += ((p >> 16) & 0xFF) * alpha;
          g += ((p >> 8) & 0xFF) * alpha;
          b += (p & 0xFF) * alpha;
        }
      const uint64_t count = uint64_t(y1 - y0) * (x1 - x0);
      uint32_t out = 0;
      if (a > 0)
        out = uint32_t((a + count / 2) / count) << 24 | uint32_t((r + a / 2) / a) << 16 | uint32_t((g + a / 2) / a) << 8 |
              uint32_t((b + a / 2) / a);
      icon.argb[size_t(y) * icon.width + x] = out;
    }
  }
  return icon;
}
} // namespace

std::optional<WindowIcon> pick_icon(const uint32_t *words, size_t count, uint32_t size) {
  const uint32_t *best = nullptr;
  uint32_t best_width = 0, best_height = 0;
  const auto better = [&](uint32_t w, uint32_t h) {
    if (!best) return true;
    const bool fits = w >= size && h >= size, best_fits = best_width >= size && best_height >= size;
    if (fits != best_fits) return fits;
    const uint64_t area = uint64_t(w) * h, best_area = uint64_t(best_width) * best_height;
    return fits ? area < best_area : area > best_area;
  };
  size_t at = 0;
  while (at + 2 <= count) {
    const uint32_t w = words[at], h = words[at + 1];
    if (w == 0 || h == 0 || w > MAX_SIDE || h > MAX_SIDE) break;
    const size_t pixels = size_t(w) * h;
    if (pixels > count - at - 2) break;
    if (better(w, h)) {
      best = words + at + 2;
      best_width = w;
      best_height = h;
    }
    at += 2 + pixels;
  }
  if (!best) return std::nullopt;
  return fit(best, best_width, best_height, std::max<uint32_t>(size, 1));
}

std::optional<WindowIcon> window_icon(const Connection &connection, uint32_t window, uint32_t size) {
  xcb_connection_t *c = connection.xcb();
  static constexpr char NAME[] = "_NET_WM_ICON";
  Reply<xcb_intern_atom_reply_t> atom(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof NAME - 1, NAME), nullptr));
  if (!atom) return std::nullopt;
  // The reply is the one large buffer here, and it lives only until the chosen icon is scaled.
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, MAX_WORDS), nullptr));
  if (!reply || reply->format != 32) return std::nullopt;
  return pick_icon(static_cast<const uint32_t *>(xcb_get_property_value(reply.get())),
                   size_t(xcb_get_property_value_length(reply.get())) / 4, size);
}

} // namespace platform::x11
