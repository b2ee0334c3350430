#pragma once
// The drawing style and tool every new editor or pinned window starts with, read from the
// settings, and the text forms of a colour the settings keep. Whatever is stored, reading yields a
// usable style: damaged or out-of-range values fall back to the defaults or are clamped.

#include "editor/document.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace editor::ui {

inline constexpr const char *kToolKey = "annotationTool";
inline constexpr const char *kColorKey = "annotationColor";
inline constexpr const char *kLineWidthKey = "annotationLineWidth";
inline constexpr const char *kFontSizeKey = "annotationFontSize";
inline constexpr const char *kBlurRadiusKey = "annotationBlurRadius";
inline constexpr const char *kBlurStyleKey = "annotationBlurStyle";

struct StartingStyle {
  editor::document::Style style; // fill always off
  uint8_t tool = editor::document::tool::arrow;
};

// Reads the six annotation settings from the program's settings store.
StartingStyle read_starting_style();

// The text cut at every "," (empty pieces kept); each piece read whole as a decimal number, spaces
// included; pieces that are no number are left out.
std::vector<float> parse_color_components(const std::string &text);

// Packs sRGB components in [0, 1] (clamped) into RGBA bytes, red lowest.
uint32_t color_bytes(double red, double green, double blue, double alpha);

// Each byte of the colour over 255 as the shortest decimal that reads back the same, no exponent.
std::array<std::string, 4> color_strings(uint32_t colour);

} // namespace editor::ui
