#include "platform/place_names.h"

#include <array>

namespace platform {

std::string place_text(std::string_view text) {
  struct Place {
    std::string_view from, to;
  };
  // Longer spellings first, so "the Finder" is not met as "Finder".
  static constexpr std::array<Place, 5> kPlaces = {{
      {"the Finder", "the file manager"},
      {"Finder", "File Manager"},
      {"the Applications folder", "the applications folder"},
      {"Applications", "the applications folder"},
      {"파인더", "파일 관리자"},
  }};
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    for (const Place &place : kPlaces)
      if (text.substr(i, place.from.size()) == place.from) {
        // Korean texts name the Finder by its English name; there the counterpart is Korean too.
        const bool korean_next = place.from == "Finder" && i + place.from.size() < text.size() &&
                                 static_cast<unsigned char>(text[i + place.from.size()]) >= 0x80;
        out += korean_next ? std::string_view("파일 관리자") : place.to;
        i += place.from.size();
        replaced = true;
        break;
      }
    if (!replaced) out += text[i++];
  }
  return out;
}

} // namespace platform
