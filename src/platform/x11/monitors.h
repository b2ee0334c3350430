#pragma once
// The monitors of the X screen as RandR describes them, in device pixels of the root window, and
// the names their makers gave them.

#include "platform/x11/connection.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {

struct PixelRect {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const PixelRect &, const PixelRect &) = default;
};

struct Monitor {
  // The monitor's name atom: unique per monitor and fixed while the server runs, also for
  // monitors made with `xrandr --setmonitor` that have no output of their own.
  uint32_t id = 0;
  PixelRect frame;
};

// The active monitors in the server's order. A server without RandR monitors (or with none
// active) yields the whole root window as one monitor with id 0.
std::vector<Monitor> monitors(const Connection &connection);

// The monitors asked of the server without waiting: sent with other requests, the answer costs
// no round trip of its own. `read` waits for it (once); an answer never read is dropped. Lives
// no longer than the connection.
class MonitorsAsked {
public:
  explicit MonitorsAsked(const Connection &connection);
  ~MonitorsAsked();
  MonitorsAsked(const MonitorsAsked &) = delete;
  MonitorsAsked &operator=(const MonitorsAsked &) = delete;

  // As `monitors` gives them.
  std::vector<Monitor> read();

private:
  const Connection &connection_;
  std::optional<unsigned int> sequence_; // of the request, until read
};

// The models of the active monitors by monitor id: the display product name from the EDID of the
// first of the monitor's outputs that has one. Monitors without one (a virtual server, a panel
// that names only its maker) are left out.
std::map<uint32_t, std::string> monitor_models(const Connection &connection);

// The display product name of an EDID (its descriptor 0xFC) as printable text without the padding;
// nothing when the base block is not a valid EDID or names no product.
std::optional<std::string> edid_product_name(const uint8_t *data, size_t size);

} // namespace platform::x11
