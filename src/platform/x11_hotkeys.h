#pragma once
// System-wide key combinations on X11: a combination is grabbed on the root window of Qt's own X
// connection, and its presses reach the installed handlers on the main thread's event loop. Every
// function and object here belongs to the main thread.

#include "base/result.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// Tells a handler whose hot key was pressed: the owner's four-character signature and its number.
struct HotKeyId {
  uint32_t signature = 0;
  uint32_t id = 0;
  friend bool operator==(const HotKeyId &, const HotKeyId &) = default;
};

constexpr uint32_t four_char_code(const char (&code)[5]) {
  return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
         uint32_t(uint8_t(code[3]));
}

// Modifier keys of a combination.
enum HotKeyModifier : uint32_t {
  kHotKeyShift = 1u << 0,
  kHotKeyControl = 1u << 1,
  kHotKeyAlt = 1u << 2,
};

// Receives a press of a registered combination; answers whether it took the press. A press that no
// handler takes goes on to the rest of the program.
using HotKeyCallback = std::function<bool(HotKeyId)>;

// An installed handler; destroying it removes it.
class HotKeyHandler {
public:
  class Filter;
  explicit HotKeyHandler(std::unique_ptr<Filter> filter);
  ~HotKeyHandler();
  HotKeyHandler(const HotKeyHandler &) = delete;
  HotKeyHandler &operator=(const HotKeyHandler &) = delete;

private:
  std::unique_ptr<Filter> filter_;
};

// Installs a handler for presses of every registered combination. Fails without an X11 connection.
base::Result<std::unique_ptr<HotKeyHandler>> install_hot_key_handler(HotKeyCallback callback);

// A registered combination; destroying it releases it.
class HotKey {
public:
  struct Grabs;
  explicit HotKey(std::unique_ptr<Grabs> grabs);
  ~HotKey();
  HotKey(const HotKey &) = delete;
  HotKey &operator=(const HotKey &) = delete;

private:
  std::unique_ptr<Grabs> grabs_;
};

// Registers `key` (a digit or a letter) with exactly `modifiers` (HotKeyModifier bits), whatever the
// state of Caps Lock and Num Lock, for presses reported as `id`. Fails, holding nothing, when another
// program already holds the combination.
base::Result<std::unique_ptr<HotKey>> register_hot_key(char key, uint32_t modifiers, HotKeyId id);

} // namespace platform
