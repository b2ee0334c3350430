// Global shortcuts against a real X server: key presses come from xdotool through XTest, and a
// second X client stands in for another program holding a combination.

#include "hotkeys/hotkeys.h"
#include "platform/defaults.h"
#include "support/test_support.h"
#include "support/x11_clients.h"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using testing_support::OtherClient;

constexpr uint16_t kAltShift = XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT;

void press(const std::string &keys) {
  ASSERT_EQ(std::system(("xdotool key " + keys).c_str()), 0) << keys;
}

class GlobalShortcuts : public ::testing::Test {
protected:
  void SetUp() override {
    for (const app::CaptureKind kind : app::kAllKinds) {
      const std::string key = hotkeys::chord_key(kind);
      saved_chords.emplace_back(key, settings().has(key) ? std::optional(settings().integer(key)) : std::nullopt);
    }
    hotkeys::set_hooks({[this](app::CaptureKind kind) { started.push_back(kind); }});
  }
  void TearDown() override {
    // A lock left on would change what later tests on this display type.
    OtherClient observer;
    if (observer.modifier_state() & XCB_MOD_MASK_2) press("Num_Lock");
    if (observer.modifier_state() & XCB_MOD_MASK_LOCK) press("Caps_Lock");
    hotkeys::unregister_all();
    hotkeys::set_hooks({});
    // The chord choices are settings of the whole process: later tests expect the ones found.
    for (const auto &[key, chord] : saved_chords) {
      if (chord) settings().set_integer(key, *chord);
      else settings().remove(key);
    }
  }

  static platform::Defaults &settings() { return platform::Defaults::standard(); }

  // Presses `keys` and answers the kind that started, if any.
  std::optional<app::CaptureKind> start_with(const std::string &keys) {
    started.clear();
    press(keys);
    testing_support::pump_until([&] { return !started.empty(); }, 2s);
    // Anything else the press would start shows up by now.
    testing_support::pump_for(50ms);
    if (started.size() != 1) return std::nullopt;
    return started.front();
  }

  std::optional<app::CaptureKind> nothing_started_by(const std::string &keys) {
    started.clear();
    press(keys);
    testing_support::pump_for(300ms);
    return started.empty() ? std::nullopt : std::optional(started.front());
  }

  std::vector<app::CaptureKind> started;
  std::vector<std::pair<std::string, std::optional<int64_t>>> saved_chords;
};

TEST_F(GlobalShortcuts, EachChordStartsItsKind) {
  struct Case {
    app::CaptureKind kind;
    int64_t chord; // -1: no setting at all
    const char *keys;
  };
  const Case cases[] = {
      {app::CaptureKind::Full, -1, "alt+shift+3"},        {app::CaptureKind::Area, -1, "alt+shift+4"},
      {app::CaptureKind::Scroll, -1, "alt+shift+5"},      {app::CaptureKind::Window, -1, "alt+shift+w"},
      {app::CaptureKind::Area, 1, "ctrl+shift+4"},        {app::CaptureKind::Window, 2, "ctrl+alt+shift+w"},
      {app::CaptureKind::Full, 0, "alt+shift+3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys);
    if (c.chord < 0) platform::Defaults::standard().remove(hotkeys::chord_key(c.kind));
    else platform::Defaults::standard().set_integer(hotkeys::chord_key(c.kind), c.chord);
    hotkeys::register_all();
    for (const app::CaptureKind kind : app::kAllKinds) EXPECT_TRUE(hotkeys::ACTIVE.has(kind)) << app::name(kind);
    EXPECT_EQ(start_with(c.keys), c.kind);
  }
  // The chord that was replaced no longer starts anything.
  EXPECT_EQ(nothing_started_by("alt+shift+4"), std::nullopt);
}

TEST_F(GlobalShortcuts, HoldingTheKeysStartsOneCapture) {
  hotkeys::register_all();
  started.clear();
  ASSERT_EQ(std::system("xdotool keydown alt+shift+3"), 0);
  // Well past the keyboard's repeat delay, so the server repeats the key meanwhile.
  testing_support::pump_for(1500ms);
  ASSERT_EQ(std::system("xdotool keyup alt+shift+3"), 0);
  testing_support::pump_for(100ms);
  EXPECT_EQ(started, std::vector<app::CaptureKind>{app::CaptureKind::Full});
}

TEST_F(GlobalShortcuts, LockKeysDoNotMatter) {
  hotkeys::register_all();
  OtherClient observer;
  struct Lock {
    const char *key;
    uint16_t bit; // Xvfb's keymap puts Num Lock on Mod2
  };
  for (const Lock lock : {Lock{"Num_Lock", XCB_MOD_MASK_2}, Lock{"Caps_Lock", XCB_MOD_MASK_LOCK}}) {
    SCOPED_TRACE(lock.key);
    press(lock.key); // on
    ASSERT_TRUE(observer.modifier_state() & lock.bit);
    EXPECT_EQ(start_with("alt+shift+3"), app::CaptureKind::Full);
    EXPECT_EQ(start_with("alt+shift+w"), app::CaptureKind::Window);
    press(lock.key); // off again
    EXPECT_FALSE(observer.modifier_state() & lock.bit);
  }
}

TEST_F(GlobalShortcuts, ACombinationHeldElsewhereLeavesOnlyThatKindUnavailable) {
  {
    OtherClient other;
    ASSERT_TRUE(other.grab('4', kAltShift));
    hotkeys::register_all();
    EXPECT_FALSE(hotkeys::ACTIVE.has(app::CaptureKind::Area));
    for (const app::CaptureKind kind : {app::CaptureKind::Full, app::CaptureKind::Window, app::CaptureKind::Scroll})
      EXPECT_TRUE(hotkeys::ACTIVE.has(kind)) << app::name(kind);
    EXPECT_EQ(start_with("alt+shift+3"), app::CaptureKind::Full);
    EXPECT_EQ(start_with("alt+shift+5"), app::CaptureKind::Scroll);
    EXPECT_EQ(start_with("alt+shift+w"), app::CaptureKind::Window);
    EXPECT_EQ(nothing_started_by("alt+shift+4"), std::nullopt);
  }
  // Once the other program lets go, trying again registers Area too.
  hotkeys::register_all();
  EXPECT_TRUE(hotkeys::ACTIVE.has(app::CaptureKind::Area));
  EXPECT_EQ(start_with("alt+shift+4"), app::CaptureKind::Area);
}

TEST_F(GlobalShortcuts, AKindIsHeldWhollyOrNotAtAll) {
  // Another program holding only the Num Lock or Caps Lock form of the combination makes the kind
  // unavailable, and the forms that were grabbed before the refusal are given back.
  for (const uint16_t lock : {uint16_t(XCB_MOD_MASK_2), uint16_t(XCB_MOD_MASK_LOCK)}) {
    SCOPED_TRACE(lock);
    OtherClient holder;
    ASSERT_TRUE(holder.grab('4', kAltShift | lock));
    hotkeys::register_all();
    EXPECT_FALSE(hotkeys::ACTIVE.has(app::CaptureKind::Area));
    EXPECT_TRUE(hotkeys::ACTIVE.has(app::CaptureKind::Full));
    OtherClient newcomer;
    EXPECT_TRUE(newcomer.grab('4', kAltShift));
    EXPECT_FALSE(newcomer.grab('3', kAltShift)); // still ours
    hotkeys::unregister_all();
  }
}

TEST_F(GlobalShortcuts, OffAndReleasedCombinationsAreFreeForOtherPrograms) {
  platform::Defaults::standard().set_integer(hotkeys::chord_key(app::CaptureKind::Scroll), hotkeys::kChordOff);
  hotkeys::register_all();
  EXPECT_FALSE(hotkeys::ACTIVE.has(app::CaptureKind::Scroll));
  EXPECT_EQ(nothing_started_by("alt+shift+5"), std::nullopt);
  EXPECT_EQ(start_with("alt+shift+3"), app::CaptureKind::Full);
  {
    OtherClient other;
    EXPECT_TRUE(other.grab('5', kAltShift));
    EXPECT_FALSE(other.grab('3', kAltShift)); // still ours
  }

  hotkeys::unregister_all();
  EXPECT_FALSE(hotkeys::ACTIVE.has(app::CaptureKind::Full));
  OtherClient other;
  for (const xcb_keysym_t key : {'3', '4', 'w'}) {
    EXPECT_TRUE(other.grab(key, kAltShift)) << char(key);
    EXPECT_TRUE(other.grab(key, kAltShift | XCB_MOD_MASK_2)) << char(key); // the Num Lock variant went too
  }
}

} // namespace
