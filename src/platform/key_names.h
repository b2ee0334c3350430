#pragma once
// Key glyphs of the other desktop (⌘ ⌥ ⌃ ⇧) are shown with this desktop's key names, the way place
// names are shown with this desktop's places. Every other text passes through unchanged.

#include <string>
#include <string_view>

namespace platform {

// "⌥⇧4" → "Alt+Shift+4", "Redo (⇧⌘Z)" → "Redo (Ctrl+Shift+Z)", "⇧ square" → "Shift square".
std::string key_text(std::string_view glyphs);

} // namespace platform
