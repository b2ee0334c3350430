/*
 * Keeps the system-wide shortcuts in step with the stored chord choices and turns presses into
 * capture starts. set_choice writes a setting and calls register_all, which empties ACTIVE and
 * refills it from what choice reads back. A press arrives at handle, which looks up the shortcut
 * by its number and posts the hook call to the main queue, so set_hooks has to run before a press
 * can start anything.
 */
#include "hotkeys/hotkeys.h"

#include "base/changed.h"
#include "base/threads.h"
#include "platform/defaults.h"
#include "platform/key_names.h"

#include <algorithm>
#include <cassert>

namespace hotkeys {

Registrations ACTIVE;

namespace {

Hooks &stored_hooks() {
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
  // A negative setting turns into a huge unsigned number, so one comparison covers both ends: -1
  // becomes 18446744073709551615 and reads as chord 0.
  const auto stored = uint64_t(platform::Defaults::standard().integer(chord_key(kind)));
  return stored < kChords.size() ? uint8_t(stored) : 0;
}

void set_choice(app::CaptureKind kind, int64_t index) {
  assert(base::is_main_thread());
  if (uint64_t(index) >= kChords.size()) return;
  platform::Defaults::standard().set_integer(chord_key(kind), index);
  // The setting has to be stored by now, since register_all reads every chord back through choice.
  register_all();
  base::changed();
}

void register_all() {
  assert(base::is_main_thread());
  ACTIVE.clear();
  auto handler = platform::install_hot_key_handler(handle);
  if (!handler.ok()) return;
  ACTIVE.set_handler(std::move(handler).value());
  for (const Shortcut &shortcut : kShortcuts) {
    const uint8_t chord = choice(shortcut.kind);
    // The off chord has modifiers 0, so registering it would ask for the bare key, such as 4
    // alone.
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
    // Hooks are looked up when the queued call runs, and a press with none set does nothing.
    if (stored_hooks().start) stored_hooks().start(kind);
  });
  return true;
}

void set_hooks(Hooks h) { stored_hooks() = std::move(h); }


std::string shortcut_text(uint8_t chord, char key) {
  if (chord >= kChords.size() || chord == kChordOff) return {};
  return platform::key_text(std::string(kChords[chord].glyphs) + key);
}

} // namespace hotkeys
