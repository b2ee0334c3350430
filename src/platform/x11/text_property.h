#pragma once
// Text properties in the encodings X clients still use for window names.

#include <optional>
#include <string>
#include <string_view>

namespace platform::x11 {

std::string latin1_to_utf8(std::string_view bytes);

// WM_CLASS, "instance\0Class\0" in Latin-1 as ICCCM has it, both halves as UTF-8; nothing when
// the property has no separator.
struct WmClass {
  std::string instance;
  std::string klass;
};
std::optional<WmClass> wm_class(std::string_view property);

// COMPOUND_TEXT to UTF-8. Text without escape sequences is Latin-1 and is converted here; text
// with them goes through Xlib's converters on an Xlib display opened the first time one is needed
// and closed with the decoder. One decoder belongs to one thread.
class CompoundTextDecoder {
public:
  explicit CompoundTextDecoder(std::string display_name);
  ~CompoundTextDecoder();
  CompoundTextDecoder(const CompoundTextDecoder &) = delete;
  CompoundTextDecoder &operator=(const CompoundTextDecoder &) = delete;

  // nullopt when the text cannot be converted.
  std::optional<std::string> decode(std::string_view bytes);

private:
  std::string display_name_;
  void *display_ = nullptr; // Xlib's Display, kept out of this header with Xlib's macros
  bool unavailable_ = false;
};

} // namespace platform::x11
