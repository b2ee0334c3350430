// The plain clipboard copies of the capture road.

#include "capture/imaging.h"

#include "platform/clipboard.h"

namespace capture::imaging {

base::Status copy_png(const std::vector<uint8_t> &png) {
  if (!platform::clipboard::write_png(png)) return base::message("Could not copy the image");
  return {};
}

base::Status copy_text(const std::string &text) {
  if (!platform::clipboard::write_text(text)) return base::message("Could not copy text");
  return {};
}

} // namespace capture::imaging
