#include "platform/x11/monitors.h"

#include <xcb/randr.h>

namespace platform::x11 {

std::vector<Monitor> monitors(const Connection &connection) {
  std::vector<Monitor> found;
  xcb_connection_t *c = connection.xcb();
  const xcb_query_extension_reply_t *randr = xcb_get_extension_data(c, &xcb_randr_id);
  if (randr && randr->present) {
    Reply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, connection.root(), 1), nullptr));
    if (reply) {
      for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t &info = *it.data;
        if (info.width == 0 || info.height == 0) continue;
        found.push_back({info.name, {info.x, info.y, info.width, info.height}});
      }
    }
  }
  if (found.empty()) {
    const xcb_screen_t &screen = connection.screen();
    found.push_back({0, {0, 0, screen.width_in_pixels, screen.height_in_pixels}});
  }
  return found;
}

} // namespace platform::x11
