/*
 * Formats a zoom factor and a packed colour as short texts.
 */
#include "editor/ui/titles.h"

#include "prefs/prefs.h"

#include <cstdio>

namespace editor::ui {

std::string zoom_title(double zoom) {
  if (zoom == 0) return prefs::text("Fit", "맞춤");
  char text[64];
  std::snprintf(text, sizeof text, "%.0f%%", zoom * 100);
  return text;
}

std::string colour_code(uint32_t colour) {
  // Exactly the hash, six hex digits and the terminating null.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", colour & 0xFFu, (colour >> 8) & 0xFFu, (colour >> 16) & 0xFFu);
  return text;
}

} // namespace editor::ui
