#pragma once
// Key glyphs of the other desktop (⌘ ⌥ ⌃ ⇧) are shown with this desktop's key names, the way place
// names are shown with this desktop's places. Every other text passes through unchanged.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// "⌥⇧4" → "Alt+Shift+4", "Redo (⇧⌘Z)" → "Redo (Ctrl+Shift+Z)", "⇧ square" → "Shift square".
std::string key_text(std::string_view glyphs);

// Shortcuts name their keys by where they are, so Ctrl+C copies whichever script the layout types.
// The lower-case Latin letter or digit a key stands for: the first Latin character among the
// keysyms its layouts give it (`keysyms`, group by group), else the character printed at its place
// on a US keyboard (by its X key code, as the evdev driver numbers keys); 0 when it stands for none.
char latin_key(std::span<const uint32_t> keysyms, uint32_t keycode);

// The same for a key of the toolkit's connection now: `keycode` is the event's native scan code and
// `keysym` the event's native virtual key. Main thread.
char latin_key_of_event(uint32_t keycode, uint32_t keysym);

} // namespace platform
