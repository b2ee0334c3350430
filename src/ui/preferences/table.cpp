/*
 * Converts between stored settings and what the preference rows display. The option lists pair
 * stored strings with translated titles, and selected_index turns a stored string into an item
 * number. clamp_to and snap bring numbers into a Range, while the text functions print them.
 * Colours go from text to components and back, and preset_match links them to a preset. Nothing is
 * cached here: titles follow the language in force at the call, so lists built earlier keep their
 * old wording.
 */
#include "ui/preferences/table.h"

#include "hotkeys/hotkeys.h"
#include "platform/key_names.h"
#include "prefs/prefs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace ui::preferences {

QString tr2(std::string_view english, std::string_view korean) {
  return QString::fromStdString(prefs::text(english, korean));
}

std::vector<Option> language_options() {
  return {{"system", tr2("System setting", "시스템 설정")}, {"english", "English"}, {"korean", "한국어"}};
}

std::vector<Option> post_action_options() {
  return {
      {"none", tr2("Save only", "저장만")},
      {"annotate", tr2("Open annotation editor", "주석 편집기 열기")},
      {"ocr", tr2("Extract text (OCR)", "텍스트 추출 (OCR)")},
      {"pin", tr2("Pin to screen", "화면에 핀")},
      {"both", tr2("Extract text and pin", "텍스트 추출 및 핀")},
  };
}

std::vector<Option> naming_options() {
  return {{"timestamp", tr2("Timestamp only", "시간만")}, {"withApp", tr2("App name and timestamp", "앱 이름 + 시간")}};
}

std::vector<Option> tool_options() {
  return {
      {"select", tr2("Select", "선택")}, {"arrow", tr2("Arrow", "화살표")},   {"rect", tr2("Rectangle", "사각형")},
      {"line", tr2("Line", "직선")},     {"ellipse", tr2("Ellipse", "원")},   {"pen", tr2("Pen", "펜")},
      {"text", tr2("Text", "텍스트")},   {"callout", tr2("Callout", "콜아웃")}, {"blur", tr2("Blur", "블러")},
      {"crop", tr2("Crop", "자르기")},
  };
}

// An empty list also yields 0, so a caller must make sure there is an item before indexing with
// the result.
size_t selected_index(const std::vector<Option> &options, const std::string &current, const std::string &fallback) {
  const auto find = [&](const std::string &value) -> std::optional<size_t> {
    for (size_t i = 0; i < options.size(); ++i)
      if (options[i].value == value) return i;
    return std::nullopt;
  };
  return find(current).value_or(find(fallback).value_or(0));
}

std::optional<std::vector<std::string>> language_list(const std::string &mode) {
  if (mode == "english") return std::vector<std::string>{"en"};
  if (mode == "korean") return std::vector<std::string>{"ko"};
  return std::nullopt;
}

double clamp_to(double value, const Range &range, double fallback) {
  // NaN has to be replaced first: every comparison with it is false, so std::clamp would hand it
  // straight back. Infinities need no such care and end up at a bound.
  if (std::isnan(value)) value = std::isnan(fallback) ? range.minimum : fallback;
  return std::clamp(value, range.minimum, range.maximum);
}

double snap(double value, const Range &range) {
  // The grid starts at the minimum, not at zero. With kFontSize {10, 96, 2}, 13 gives 1.5 steps,
  // rounded to 2, hence 14. The clamp afterwards catches a last step or a rounding error that
  // lands just past the maximum.
  const double snapped = std::round((value - range.minimum) / range.step) * range.step + range.minimum;
  return clamp_to(snapped, range, range.minimum);
}

namespace {
QString printed(const char *format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value); // exact ties go to the even neighbour
  return QString::fromLatin1(text);
}
} // namespace

QString seconds_text(double value) { return printed("%.1f", value) + " s"; }

// 0.125 becomes 12.5, an exact tie, and prints as "12%".
QString percent_text(double value) { return printed("%.0f", value * 100.0) + "%"; }

QString stepper_text(double value, std::string_view unit) {
  return printed("%.0f", value) + " " + QString::fromUtf8(unit.data(), qsizetype(unit.size()));
}

int64_t to_integer(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  // The limit is 2^63, which a double holds exactly, whereas the largest int64_t, one less, it
  // cannot. Hence ">=" here but "<" below, where -2^63 itself still fits. Casting a value outside
  // the range would be undefined behaviour.
  if (rounded >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (rounded < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return int64_t(rounded);
}

// Rejected pieces are dropped, not replaced by zero, so "1,x,0.5" gives {1, 0.5} and later numbers
// move up. Check the size before reading components by position.
std::vector<double> color_components(std::string_view text) {
  std::vector<double> out;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    std::string_view piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // A leading "+" is a sign like "-"; from_chars knows only the latter.
    if (piece.size() > 1 && piece.front() == '+' && piece[1] != '-' && piece[1] != '+') piece.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // The end check rejects a number followed by other characters, such as "0.5x"; a leading space
    // already fails in from_chars.
    if (!piece.empty() && error == std::errc() && end == piece.data() + piece.size()) out.push_back(value);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

std::string shortest_decimal(double value) {
  // Fixed notation can need over 300 characters for the largest and smallest doubles, so the
  // buffer is far longer than usual colour values require.
  char text[512];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  if (error != std::errc()) return "0";
  return std::string(text, end);
}

std::string color_text(const std::array<double, 4> &rgba) {
  std::string out;
  for (size_t i = 0; i < rgba.size(); ++i) {
    if (i) out += ',';
    out += shortest_decimal(rgba[i]);
  }
  return out;
}

size_t preset_match(const std::optional<std::array<double, 4>> &rgba,
                    const std::vector<std::optional<std::array<double, 4>>> &presets) {
  if (!rgba) return presets.size();
  for (size_t i = 0; i < presets.size(); ++i) {
    // An absent preset is skipped but keeps its place, so the returned index still fits the
    // caller's list. The first match wins when several presets are close enough.
    if (!presets[i]) continue;
    bool close = true;
    for (size_t c = 0; c < 4; ++c) close = close && std::fabs((*presets[i])[c] - (*rgba)[c]) < 0.005;
    if (close) return i;
  }
  return presets.size();
}

QString version_line(const std::optional<std::string> &version, const std::optional<std::string> &build) {
  // Both values go into a single arg call, so a "%2" inside the version text is not taken for a
  // placeholder.
  return QString("Tovrane Capture  %1 (%2)")
      .arg(QString::fromStdString(version.value_or("1.0")), QString::fromStdString(build.value_or("")));
}

std::string page_address(std::string_view base, std::string_view page, bool korean) {
  return std::string(base) + "/tovrane/" + std::string(page) + "#" + (korean ? "korean" : "english");
}

// Titles keep the order of hotkeys::kChords, so an item's index is also its chord's index.
std::vector<QString> chord_titles(char key) {
  std::vector<QString> titles;
  for (size_t i = 0; i < hotkeys::kChords.size(); ++i) {
    if (i == hotkeys::kChordOff) titles.push_back(tr2("Off", "끔"));
    else titles.push_back(QString::fromStdString(platform::key_text(std::string(hotkeys::kChords[i].glyphs) + key)));
  }
  return titles;
}

namespace {
// Splits a path into views on the caller's text, which must outlive them. "/a//b/./c/" gives "/",
// "a", "b", "c"; the leading "/" entry keeps absolute and relative paths apart. ".." stays an
// ordinary component.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  if (!path.empty() && path.front() == '/') out.push_back("/");
  size_t start = 0;
  // "<=" lets start equal the size, as after a trailing slash; that pass yields an empty piece,
  // which is dropped, and then ends the loop.
  while (start <= path.size()) {
    const size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view piece = path.substr(start, slash - start);
    // A "." counts only where it begins a relative path.
    if (!piece.empty() && !(piece == "." && !out.empty())) out.push_back(piece);
    start = slash + 1;
  }
  return out;
}
} // namespace

bool same_path(const std::string &a, const std::string &b) { return components(a) == components(b); }

} // namespace ui::preferences
