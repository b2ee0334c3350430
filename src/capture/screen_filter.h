#pragma once
// Which windows the inventory offers, and in which order.

#include "capture/screen_records.h"

#include <optional>
#include <string>
#include <vector>

namespace capture::screen {

// A window as the display server describes it, before the filter.
struct WindowCandidate {
  bool on_screen = false;
  int32_t layer = 0;                 // 0: an ordinary application window
  bool has_application = false;      // the window names its program (class or process)
  int32_t process_id = 0;
  std::optional<std::string> title;  // absent: no name at all
  std::string application_name;
  std::string bundle_identifier;     // no such thing on X11: stays empty
  Rect frame;
  uint32_t window_id = 0;
};

// The filter: the Window to list, or nothing. `own_process` is this program's process id.
std::optional<Window> keep_window(const WindowCandidate &candidate, const std::vector<Display> &displays,
                                  int32_t own_process);

// Whether `window` covers at least 90 % of one of `displays`.
bool covers_display(const Rect &window, const std::vector<Display> &displays);

// Sorts `windows` by their place in `front_to_back`, stably; windows missing from it go after
// every listed one, in their present order.
void order_front_to_back(std::vector<Window> &windows, const std::vector<uint32_t> &front_to_back);

} // namespace capture::screen
