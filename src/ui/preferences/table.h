#pragma once
// The settings the window edits: keys, the values shown while a key is absent, ranges, pop-up
// options, and the texts and conversions of the rows. No widgets here.

#include "capture/capture_kind.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::preferences {

// One pop-up item: the stored value and its title in the current language.
struct Option {
  std::string value;
  QString title;
};

// Inclusive bounds and the step of a slider or stepper; minimum <= maximum.
struct Range {
  double minimum;
  double maximum;
  double step;
};

// `english` or `korean`, by the current interface language.
QString tr2(std::string_view english, std::string_view korean);

// Pop-up options in item order, titles in the current language.
std::vector<Option> language_options();
std::vector<Option> post_action_options();
std::vector<Option> naming_options();
std::vector<Option> tool_options();

// The item a pop-up shows for `current`: its option, else the default's option, else the first.
size_t selected_index(const std::vector<Option> &options, const std::string &current, const std::string &fallback);

// What the language choice writes as the language list: {"en"}, {"ko"}, or nothing (the list is
// removed and the system's languages apply).
std::optional<std::vector<std::string>> language_list(const std::string &mode);

inline constexpr Range kLineWidth{1, 16, 1};
inline constexpr Range kFontSize{10, 96, 2};
inline constexpr Range kBlurRadius{2, 40, 1};
inline constexpr Range kInterval{0.3, 2.0, 0.1};
inline constexpr Range kOverlap{0.1, 0.4, 0.01};
inline constexpr Range kStepStrength{3, 12, 1};
inline constexpr Range kMaxFrames{20, 120, 1};

// `value` within the range; a value that is not a number stands for `fallback` (itself clamped).
double clamp_to(double value, const Range &range, double fallback);

// A slider position snapped to the range's grid (half away from zero), then clamped.
double snap(double value, const Range &range);

// Value texts. Ties of exact decimals round to the even neighbour.
QString seconds_text(double value); // 0.8 → "0.8 s"
QString percent_text(double value); // 0.2 → "20%"
QString stepper_text(double value, std::string_view unit); // 4, "pt" → "4 pt"; 6, "" → "6 "

// A stepper's value as a stored integer: half away from zero, 0 for a value that is not a number,
// saturated at the ends of the signed 64-bit range.
int64_t to_integer(double value);

// The numbers of a stored colour text: split at every ",", each piece parsed exactly as it stands
// (no trimming), the pieces that are no number left out.
std::vector<double> color_components(std::string_view text);

// The shortest plain decimal that reads back as `value`: no exponent, whole numbers without a point.
std::string shortest_decimal(double value);

// Four components joined by "," as the colour is stored: "1,0,0,1".
std::string color_text(const std::array<double, 4> &rgba);

// The preset whose four components all lie strictly within 0.005 of `rgba`: its index among
// `presets`, else presets.size() (the custom item). No colour at all matches nothing.
size_t preset_match(const std::optional<std::array<double, 4>> &rgba,
                    const std::vector<std::optional<std::array<double, 4>>> &presets);

// "Tovrane Capture  1.2 (34)"; a missing version reads 1.0, a missing build number empty.
QString version_line(const std::optional<std::string> &version, const std::optional<std::string> &build);

// The web page of a link: base + "/tovrane/{page}#{korean|english}".
std::string page_address(std::string_view base, std::string_view page, bool korean);

// The shortcut rows in display order, with their labels and key characters.
struct ShortcutRow {
  app::CaptureKind kind;
  std::string_view english;
  std::string_view korean;
  char key;
};
inline constexpr std::array<ShortcutRow, 4> kShortcutRows = {{
    {app::CaptureKind::Area, "Area", "영역", '4'},
    {app::CaptureKind::Window, "Window", "윈도우", 'W'},
    {app::CaptureKind::Full, "Full screen", "전체 화면", '3'},
    {app::CaptureKind::Scroll, "Scrolling", "스크롤", '5'},
}};

// The four chord titles of a row's key, as the user reads them on this desktop ("Alt+Shift+4", ..., "Off").
std::vector<QString> chord_titles(char key);

// Whether two paths name the same place written differently: equal component by component, so a
// repeated or trailing separator or an interior "." makes no difference.
bool same_path(const std::string &a, const std::string &b);

} // namespace ui::preferences
