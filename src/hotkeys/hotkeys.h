#pragma once
// The four system-wide shortcuts that start a capture: each capture kind has a fixed key and a
// user-chosen modifier chord (or none), registered with the platform while the program runs.

#include "capture/capture_kind.h"
#include "platform/x11_hotkeys.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hotkeys {

// Chords by index; the glyphs are the user-facing spelling before `key_text` names this platform's keys.
struct Chord {
  std::string_view glyphs;
  uint32_t modifiers; // platform::HotKeyModifier bits; 0 = off
};
inline constexpr std::array<Chord, 4> kChords = {{
    {"⌥⇧", platform::kHotKeyAlt | platform::kHotKeyShift},
    {"⌃⇧", platform::kHotKeyControl | platform::kHotKeyShift},
    {"⌃⌥⇧", platform::kHotKeyControl | platform::kHotKeyAlt | platform::kHotKeyShift},
    {"", 0},
}};
inline constexpr uint8_t kChordOff = 3;

// The shortcuts in registration order, with the number each one's presses carry.
struct Shortcut {
  uint32_t identifier;
  app::CaptureKind kind;
  char key;
};
inline constexpr std::array<Shortcut, 4> kShortcuts = {{
    {1, app::CaptureKind::Full, '3'},
    {2, app::CaptureKind::Area, '4'},
    {3, app::CaptureKind::Scroll, '5'},
    {4, app::CaptureKind::Window, 'W'},
}};

// Presses of our own shortcuts carry this signature; any other is someone else's.
inline constexpr uint32_t kSignature = platform::four_char_code("TVCP");

// The settings key of a kind's chord index: "capture.shortcut.Area.chord", ...
std::string chord_key(app::CaptureKind kind);

// The registrations in force. Dropping them releases every shortcut first, then the handler.
class Registrations {
public:
  struct Entry {
    app::CaptureKind kind;
    std::unique_ptr<platform::HotKey> hot_key;
  };

  Registrations() = default;
  ~Registrations() { clear(); }
  Registrations(Registrations &&) = default;
  Registrations &operator=(Registrations &&other) noexcept;

  bool has(app::CaptureKind kind) const;
  const std::vector<Entry> &entries() const { return entries_; }
  void clear();

  // Used while registering.
  void set_handler(std::unique_ptr<platform::HotKeyHandler> handler) { handler_ = std::move(handler); }
  bool has_handler() const { return handler_ != nullptr; }
  void append(app::CaptureKind kind, std::unique_ptr<platform::HotKey> hot_key);

private:
  std::vector<Entry> entries_;
  std::unique_ptr<platform::HotKeyHandler> handler_;
};

// Main-thread storage: the registrations in force. The panel and the settings window read it; a kind
// whose chord is not off and that has no entry here is unavailable.
extern Registrations ACTIVE;

// The kind's chord index 0..3; a stored value outside that range reads as 0.
uint8_t choice(app::CaptureKind kind);

// Stores a chord index below 4 for the kind, registers every shortcut again and asks the interface
// to refresh; any other index is ignored. Main thread.
void set_choice(app::CaptureKind kind, int64_t index);

// Replaces every registration: the old ones and their handler go first, then a fresh handler and
// each kind whose chord is on and whose combination is free. Failures are silent: the kind is simply
// missing from ACTIVE. Main thread.
void register_all();

// Releases every shortcut and the handler. Main thread.
void unregister_all();

// A press of a registered combination: one of ours (our signature, identifier 1..4) is handed to the
// start-up hook through the main queue and taken; anything else is left for other handlers.
bool handle(platform::HotKeyId id);

// What a pressed shortcut reaches above this module: the capture it starts. Set once at start-up on
// the main thread. A chord change is announced as a change of what the interface shows.
struct Hooks {
  std::function<void(app::CaptureKind)> start;
};
void set_hooks(Hooks hooks);

// The shortcut as shown to the user: the chord's keys and then `key` ("Ctrl+Shift+4"); empty when off.
std::string shortcut_text(uint8_t chord, char key);

} // namespace hotkeys
