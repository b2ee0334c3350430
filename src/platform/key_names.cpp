#include "platform/key_names.h"

namespace platform {

std::string key_text(std::string_view glyphs) {
  struct Glyph {
    std::string_view text;
    int key; // 0 Ctrl, 1 Alt, 2 Shift: the order these keys are named in
  };
  // ⌘ marks the primary shortcut modifier, which is Ctrl on this desktop.
  constexpr Glyph kGlyphs[] = {{"⌘", 0}, {"⌃", 0}, {"⌥", 1}, {"⇧", 2}};
  constexpr std::string_view kNames[] = {"Ctrl", "Alt", "Shift"};

  std::string out;
  size_t i = 0;
  while (i < glyphs.size()) {
    bool held[3] = {false, false, false};
    bool any = false;
    for (bool matched = true; matched;) {
      matched = false;
      for (const Glyph &glyph : kGlyphs)
        if (glyphs.substr(i, glyph.text.size()) == glyph.text) {
          held[glyph.key] = any = matched = true;
          i += glyph.text.size();
          break;
        }
    }
    if (!any) {
      out += glyphs[i++];
      continue;
    }
    bool first = true;
    for (int key = 0; key < 3; ++key)
      if (held[key]) {
        if (!first) out += '+';
        out += kNames[key];
        first = false;
      }
    // A chord directly followed by its key is joined to it; before a space or the end it stands alone.
    if (i < glyphs.size() && glyphs[i] != ' ') out += '+';
  }
  return out;
}

} // namespace platform
