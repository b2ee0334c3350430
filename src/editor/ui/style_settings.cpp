/*
 * Turns the stored annotation settings into a starting style, and converts packed colours to and
 * from their component numbers. read_starting_style fetches each key from the settings store:
 * sizes pass through read_size, and the colour text passes through parse_color_components, which
 * drops unreadable pieces, before read_colour insists on exactly four numbers. A packed colour
 * holds red in the lowest byte, then green, blue and alpha, and the conversions here all rely on
 * that order.
 */
#include "editor/ui/style_settings.h"

#include "editor/ui/tools.h"
#include "platform/defaults.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

namespace editor::ui {
namespace {

// Red 0xE9, green 0x39, blue 0x3C, fully opaque.
constexpr uint32_t kDefaultColour = 0xFF3C39E9;

// A number setting: missing, not positive or beyond a float's range gives the default.
float read_size(const platform::Defaults &defaults, const char *key, float fallback, float low, float high) {
  float value = static_cast<float>(defaults.real(key));
  // The default is put in before the limits apply, so a stored width of -3 becomes 4 rather than
  // the lower limit 0.5, while 200 becomes 96.
  if (!std::isfinite(value) || !(value > 0)) value = fallback;
  value = std::max(value, low);
  return std::min(value, high);
}

uint8_t component_byte(float value) {
  // A clamp would let NaN through to the cast, so it becomes 0 first.
  float v = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
  v = std::round(v * 255.0f);
  return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

uint32_t read_colour(const platform::Defaults &defaults) {
  const auto text = defaults.string(kColorKey);
  if (!text) return kDefaultColour;
  const std::vector<float> parts = parse_color_components(*text);
  // Pieces that were no number are already gone, so "1,x,0,1" leaves three parts and gives the
  // default colour.
  if (parts.size() != 4) return kDefaultColour;
  uint32_t colour = 0;
  for (size_t i = 0; i < 4; ++i) colour |= uint32_t(component_byte(parts[i])) << (8 * i);
  return colour;
}

// A whole piece as a decimal number: an optional sign, digits with an optional point and exponent,
// or the words inf, infinity and nan. Nothing may precede or follow it.
std::optional<float> parse_piece(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  std::string_view body = piece;
  // from_chars accepts a minus but no plus, so one plus is removed by hand and a second sign is
  // refused.
  if (body.front() == '+') {
    body.remove_prefix(1);
    if (body.empty() || body.front() == '-' || body.front() == '+') return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  // A number out of range still moves `end` past all its characters, so this test can come before
  // the error check.
  if (end != body.data() + body.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // Too large or too small for a double: strtod gives the infinity or the zero it means.
    const std::string copy(body);
    value = std::strtod(copy.c_str(), nullptr);
  } else if (error != std::errc()) {
    return std::nullopt;
  }
  return static_cast<float>(value);
}

} // namespace

std::vector<float> parse_color_components(const std::string &text) {
  std::vector<float> out;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string_view piece =
        std::string_view(text).substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (const auto value = parse_piece(piece)) out.push_back(*value);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

uint32_t color_bytes(double red, double green, double blue, double alpha) {
  const double parts[4] = {red, green, blue, alpha};
  uint32_t colour = 0;
  for (int i = 0; i < 4; ++i) {
    // Comparisons with NaN are false, so it passes through these steps unchanged and becomes 0 in
    // the last one.
    double v = parts[i] < 0 ? 0 : parts[i];
    v = std::min(v, 1.0);
    v = std::round(v * 255.0);
    v = std::min(v, 255.0);
    colour |= uint32_t(std::isnan(v) ? 0 : static_cast<uint8_t>(v)) << (8 * i);
  }
  return colour;
}

std::array<std::string, 4> color_strings(uint32_t colour) {
  std::array<std::string, 4> out;
  for (int i = 0; i < 4; ++i) {
    const double value = double((colour >> (8 * i)) & 0xFF) / 255.0;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // to_chars writes no terminating null, so result.ptr marks the end. A byte of 51 gives "0.2".
    out[size_t(i)] = std::string(buffer, result.ptr);
  }
  return out;
}

StartingStyle read_starting_style() {
  const platform::Defaults &defaults = platform::Defaults::standard();
  StartingStyle out;
  out.style.colour = read_colour(defaults);
  out.style.width = read_size(defaults, kLineWidthKey, 4, 0.5f, 96);
  out.style.font_size = read_size(defaults, kFontSizeKey, 40, 6, 300);
  out.style.blur_radius = read_size(defaults, kBlurRadiusKey, 15, 1, 80);
  out.style.pixelate = defaults.string(kBlurStyleKey) == std::optional<std::string>("pixelate");
  out.style.fill = false;
  out.tool = editor::document::tool::arrow;
  // A missing or unknown key leaves the arrow chosen.
  if (const auto key = defaults.string(kToolKey)) {
    for (size_t i = 0; i < TOOLS.size(); ++i)
      if (TOOLS[i].key == *key) out.tool = static_cast<uint8_t>(i);
  }
  return out;
}

} // namespace editor::ui
