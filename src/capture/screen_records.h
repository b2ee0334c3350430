#pragma once
// The plain records of the display and window inventory and of frame targets: values only, no
// handle on the display server.

#include <cstdint>
#include <string>
#include <vector>

namespace capture::screen {

// Points in the global desktop space: origin at the top-left corner of the X screen, y downwards.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Rect &, const Rect &) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size &, const Size &) = default;
};

struct Display {
  Rect frame;
  uint32_t display_id = 0;
  friend bool operator==(const Display &, const Display &) = default;
};

// A capturable window of another program.
struct Window {
  std::string title;            // as the window names itself: not trimmed, empty without a name
  std::string application_name; // as given, not trimmed
  Rect frame;                   // the window manager's decorations included
  uint32_t window_id = 0;
  int32_t process_id = 0;       // 0 when the window does not say
  friend bool operator==(const Window &, const Window &) = default;
};

struct Inventory {
  std::vector<Display> displays;
  std::vector<Window> windows; // front to back
};

// What one frame shows.
struct Target {
  enum class Kind : uint8_t { Display, Window, Area, ScrollArea };
  Kind kind = Kind::Display;
  uint32_t id = 0; // display id, or window id for Window
  Rect rect;       // Area and ScrollArea: points relative to the display's top-left corner

  static Target display(uint32_t display_id) { return {Kind::Display, display_id, {}}; }
  static Target window(uint32_t window_id) { return {Kind::Window, window_id, {}}; }
  static Target area(uint32_t display_id, Rect rect) { return {Kind::Area, display_id, rect}; }
  // Frames of a scrolling capture: at least 2 pixels per point, so the stitcher has detail to match.
  static Target scroll_area(uint32_t display_id, Rect rect) { return {Kind::ScrollArea, display_id, rect}; }
};

} // namespace capture::screen
