#include "platform/key_names.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <memory>
#include <vector>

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

namespace {

char latin(uint32_t keysym) {
  if (keysym >= 'a' && keysym <= 'z') return char(keysym);
  if (keysym >= 'A' && keysym <= 'Z') return char(keysym - 'A' + 'a');
  if (keysym >= '0' && keysym <= '9') return char(keysym);
  return 0;
}

// The characters of a US keyboard by X key code (evdev numbering plus 8), from key code 10 ("1").
using namespace std::string_view_literals;
constexpr std::string_view kUsRows = "1234567890\0\0\0\0qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm"sv;
constexpr uint32_t kUsFirst = 10;

} // namespace

char latin_key(std::span<const uint32_t> keysyms, uint32_t keycode) {
  for (const uint32_t keysym : keysyms)
    if (const char c = latin(keysym)) return c;
  if (keycode < kUsFirst || keycode - kUsFirst >= kUsRows.size()) return 0;
  const char c = kUsRows[keycode - kUsFirst];
  return c == '\0' ? 0 : c;
}

char latin_key_of_event(uint32_t keycode, uint32_t keysym) {
  if (const char c = latin(keysym)) return c;
  std::vector<uint32_t> keysyms;
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 && x11->connection() && keycode <= 255) {
    const std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> table(
        xcb_key_symbols_alloc(x11->connection()), xcb_key_symbols_free);
    // Columns 0 and 2 are the unshifted keysyms of the first two groups (layouts).
    if (table)
      for (const int column : {0, 2})
        if (const xcb_keysym_t sym = xcb_key_symbols_get_keysym(table.get(), xcb_keycode_t(keycode), column))
          keysyms.push_back(sym);
  }
  return latin_key(keysyms, keycode);
}

} // namespace platform
