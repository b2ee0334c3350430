#pragma once
// The editor's ten tools, in the order of the tool column: the row is the tool's identifier, its
// command number and its button's position.

#include <array>
#include <cstdint>
#include <string_view>

namespace editor::ui {

struct ToolRow {
  std::string_view key;    // stored in the settings
  char letter;             // the key that chooses it
  std::string_view symbol; // the glyph's name
  std::string_view english;
  std::string_view korean;
};

inline constexpr std::array<ToolRow, 10> TOOLS = {{
    {"select", 'v', "arrow.up.left", "Select", "선택"},
    {"arrow", 'a', "arrow.up.right", "Arrow", "화살표"},
    {"rect", 'r', "rectangle", "Rectangle", "사각형"},
    {"ellipse", 'o', "circle", "Ellipse", "원"},
    {"line", 'l', "line.diagonal", "Line", "직선"},
    {"pen", 'p', "pencil", "Pen", "펜"},
    {"text", 't', "textformat", "Text", "텍스트"},
    {"callout", 'c', "text.bubble", "Callout", "콜아웃"},
    {"blur", 'b', "circle.lefthalf.filled", "Blur", "블러"},
    {"crop", 'x', "crop", "Crop", "자르기"},
}};

} // namespace editor::ui
