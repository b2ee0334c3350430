#include "hotkeys/hotkeys.h"

#include "base/threads.h"
#include "platform/defaults.h"

#include <algorithm>
#include <cassert>

namespace hotkeys {

Registrations ACTIVE;

namespace {

struct Hooks {
  std::function<void(app::CaptureKind)> start;
  std::function<void()> refresh;
};

Hooks &hooks() {
  static Hooks value;
  return value;
}

} // namespace

std::string chord_key(app::CaptureKind kind) {
  return "capture.shortcut." + std::string(app::name(kind)) + ".chord";
}

Registrations &Registrations::operator=(Registrations &&other) noexcept {
  if (this != &other) {
    clear();
    entries_ = std::move(other.entries_);
    handler_ = std::move(other.handler_);
  }
  return *this;
}

bool Registrations::has(app::CaptureKind kind) const {
  return std::any_of(entries_.begin(), entries_.end(), [kind](const Entry &entry) { return entry.kind == kind; });
}

void Registrations::clear() {
  entries_.clear();
  handler_.reset();
}

void Registrations::append(app::CaptureKind kind, std::unique_ptr<platform::HotKey> hot_key) {
  entries_.push_back({kind, std::move(hot_key)});
}

uint8_t choice(app::CaptureKind kind) {
  const auto stored = uint64_t(platform::Defaults::standard().integer(chord_key(kind)));
  return stored < kChords.size() ? uint8_t(stored) : 0;
}

void set_choice(app::CaptureKind kind, int64_t index) {
  assert(base::is_main_thread());
  if (uint64_t(index) >= kChords.size()) return;
  platform::Defaults::standard().set_integer(chord_key(kind), index);
  register_all();
  if (hooks().refresh) hooks().refresh();
}

void register_all() {
  assert(base::is_main_thread());
  ACTIVE.clear();
  auto handler = platform::install_hot_key_handler(handle);
  if (!handler.ok()) return;
  ACTIVE.set_handler(std::move(handler).value());
  for (const Shortcut &shortcut : kShortcuts) {
    const uint8_t chord = choice(shortcut.kind);
    if (chord == kChordOff) continue;
    auto hot_key =
        platform::register_hot_key(shortcut.key, kChords[chord].modifiers, {kSignature, shortcut.identifier});
    if (hot_key.ok()) ACTIVE.append(shortcut.kind, std::move(hot_key).value());
  }
}

void unregister_all() {
  assert(base::is_main_thread());
  ACTIVE.clear();
}

bool handle(platform::HotKeyId id) {
  if (id.signature != kSignature) return false;
  const auto shortcut = std::find_if(kShortcuts.begin(), kShortcuts.end(),
                                     [&](const Shortcut &candidate) { return candidate.identifier == id.id; });
  if (shortcut == kShortcuts.end()) return false;
  // Started from the main queue, after the key event has been dealt with.
  base::post_main([kind = shortcut->kind] {
    if (hooks().start) hooks().start(kind);
  });
  return true;
}

void set_handler(std::function<void(app::CaptureKind)> start) { hooks().start = std::move(start); }

void set_refresh(std::function<void()> refresh) { hooks().refresh = std::move(refresh); }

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

std::string shortcut_text(uint8_t chord, char key) {
  if (chord >= kChords.size() || chord == kChordOff) return {};
  return key_text(std::string(kChords[chord].glyphs) + key);
}

} // namespace hotkeys
