#include "platform/x11/window_icon.h"

#include <cstring>

namespace platform::x11 {

namespace {
// 4 MiB of icon data: enough for a 1024 × 1024 icon, so a broken client cannot make us read more.
constexpr uint32_t MAX_WORDS = 1 << 20;
constexpr uint32_t MAX_SIDE = 1024;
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
  WindowIcon icon{best_width, best_height, std::vector<uint32_t>(size_t(best_width) * best_height)};
  std::memcpy(icon.argb.data(), best, icon.argb.size() * 4);
  return icon;
}

std::optional<WindowIcon> window_icon(const Connection &connection, uint32_t window, uint32_t size) {
  xcb_connection_t *c = connection.xcb();
  static constexpr char NAME[] = "_NET_WM_ICON";
  Reply<xcb_intern_atom_reply_t> atom(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof NAME - 1, NAME), nullptr));
  if (!atom) return std::nullopt;
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, MAX_WORDS), nullptr));
  if (!reply || reply->format != 32) return std::nullopt;
  return pick_icon(static_cast<const uint32_t *>(xcb_get_property_value(reply.get())),
                   size_t(xcb_get_property_value_length(reply.get())) / 4, size);
}

} // namespace platform::x11
