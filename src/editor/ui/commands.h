#pragma once
// The editor's command numbers: every button, menu item and key of an editor or pinned window
// reaches the editing session as one of these, through `Session::command`. A button or menu item
// carries its number as its tag.

#include <cstdint>

namespace editor::ui {

enum class Command : int {
  // 0 to 9 choose the tool of that row of the tools table.
  Select = 0,
  Arrow = 1,
  Rectangle = 2,
  Ellipse = 3,
  Line = 4,
  Pen = 5,
  Text = 6,
  Callout = 7,
  Blur = 8,
  Crop = 9,
  InsertImage = 10,
  Undo = 11,
  Redo = 12,
  Save = 13,
  Copy = 14,
  ZoomOut = 15,
  ZoomIn = 16,
  Fit = 17,
  RotateLeft = 18,
  RotateRight = 19,
  Resize = 20,
  Style = 21,
  ApplyCrop = 22,
  Delete = 23,
  ExtractText = 24,
  Close = 25,
  CopyColorCode = 26,
};

inline constexpr int tag(Command command) { return static_cast<int>(command); }

} // namespace editor::ui
