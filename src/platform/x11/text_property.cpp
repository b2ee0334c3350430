/*
 * Converts the bytes of X text properties to UTF-8. Latin-1 is converted by hand, both for the two
 * halves of a window class and for text without escapes; the rest goes through Xlib. The decoder
 * keeps its Xlib display from one call to the next, and also remembers a failed opening so that it
 * is not tried again.
 */
#include "platform/x11/text_property.h"

// Xlib last: its macros (Status, None, Bool, Window) must not reach anything else.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform::x11 {

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(char(c));
    } else {
      // Latin-1 codes equal the first 256 of Unicode, so two bytes are enough: 0xE9 becomes 0xC3
      // 0xA9.
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::optional<WmClass> wm_class(std::string_view property) {
  const size_t split = property.find('\0');
  if (split == std::string_view::npos) return std::nullopt;
  std::string_view klass = property.substr(split + 1);
  // The class ends at its own NUL; if that is missing, the rest of the property is taken.
  klass = klass.substr(0, klass.find('\0'));
  return WmClass{latin1_to_utf8(property.substr(0, split)), latin1_to_utf8(klass)};
}

CompoundTextDecoder::CompoundTextDecoder(std::string display_name) : display_name_(std::move(display_name)) {}

CompoundTextDecoder::~CompoundTextDecoder() {
  if (display_) XCloseDisplay(static_cast<::Display *>(display_));
}

std::optional<std::string> CompoundTextDecoder::decode(std::string_view bytes) {
  // ESC and CSI introduce the other character sets; without them the text is ISO 8859-1.
  if (bytes.find_first_of("\x1b\x9b") == std::string_view::npos) return latin1_to_utf8(bytes);
  if (unavailable_) return std::nullopt;
  if (!display_) {
    display_ = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
    if (!display_) {
      unavailable_ = true;
      return std::nullopt;
    }
  }
  auto *display = static_cast<::Display *>(display_);
  std::string value(bytes); // Xlib wants writable bytes
  XTextProperty property{};
  property.value = reinterpret_cast<unsigned char *>(value.data());
  property.encoding = XInternAtom(display, "COMPOUND_TEXT", False);
  property.format = 8;
  property.nitems = value.size();
  char **list = nullptr;
  int count = 0;
  // Negative results are errors. A positive one counts characters that had no conversion and still
  // comes with a list, so that text is kept.
  if (Xutf8TextPropertyToTextList(display, &property, &list, &count) < Success || !list) return std::nullopt;
  std::string text;
  // NUL bytes split the property into several strings, which are joined without a separator.
  for (int i = 0; i < count; ++i) text += list[i];
  XFreeStringList(list);
  return text;
}

} // namespace platform::x11
