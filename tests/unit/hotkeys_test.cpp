/*
 * Exercises the shortcut code from the stored setting through to the started capture. Chord
 * choices are read from and written to the shared platform defaults, where an unusable value falls
 * back to chord 0 and an accepted write notifies the changed listener. Hot key identifiers go
 * through the handler, which accepts or refuses them at once and calls the start hook later from
 * the event loop. The listener and the hooks are process-wide, so the tests that install them
 * clear them again before their captured locals go away.
 */
#include "base/changed.h"
#include "hotkeys/hotkeys.h"
#include "platform/defaults.h"
#include "platform/key_names.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

TEST(ShortcutChoice, StoredValuesOutsideTheTableReadAsTheDefaultChord) {
  auto &defaults = platform::Defaults::standard();
  struct Case {
    std::optional<int64_t> stored;
    uint8_t expected;
  };
  // Index 4 is the first one past the table. The negative values matter because a cast to uint8_t
  // before the range check would turn -1 into 255 and INT64_MIN into 0.
  const Case cases[] = {{std::nullopt, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {7, 0}, {-1, 0}, {INT64_MIN, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stored.value_or(-999));
    if (c.stored) defaults.set_integer("capture.shortcut.Area.chord", *c.stored);
    else defaults.remove("capture.shortcut.Area.chord");
    EXPECT_EQ(hotkeys::choice(app::CaptureKind::Area), c.expected);
  }
  // A value of the wrong type also reads as chord 0, just like a missing one.
  defaults.set_string("capture.shortcut.Window.chord", "two");
  EXPECT_EQ(hotkeys::choice(app::CaptureKind::Window), 0);
}

TEST(ShortcutChoice, SetChoiceStoresOnlyTableIndexesAndThenRefreshes) {
  auto &defaults = platform::Defaults::standard();
  int refreshes = 0;
  base::set_changed_listener([&] { ++refreshes; });

  // A refused index must leave no key behind and must not notify, so both are checked before the
  // first accepted write.
  for (const int64_t ignored : {4, 7, -1}) hotkeys::set_choice(app::CaptureKind::Scroll, ignored);
  EXPECT_FALSE(defaults.has("capture.shortcut.Scroll.chord"));
  EXPECT_EQ(refreshes, 0);

  hotkeys::set_choice(app::CaptureKind::Scroll, 3);
  EXPECT_EQ(defaults.integer("capture.shortcut.Scroll.chord"), 3);
  EXPECT_EQ(hotkeys::choice(app::CaptureKind::Scroll), 3);
  EXPECT_EQ(refreshes, 1);
  // The listener holds a reference to the local counter, so it has to go before the function
  // returns.
  base::set_changed_listener(nullptr);
}

TEST(ShortcutRegistration, WithoutAnX11DisplayEveryKindIsUnavailable) {
  hotkeys::register_all();
  for (const app::CaptureKind kind : app::kAllKinds) EXPECT_FALSE(hotkeys::ACTIVE.has(kind)) << app::name(kind);
  EXPECT_FALSE(hotkeys::ACTIVE.has_handler());
}

TEST(ShortcutHandler, TakesOnlyOurOwnIdentifiersAndStartsTheKindLater) {
  std::vector<app::CaptureKind> started;
  hotkeys::set_hooks({[&](app::CaptureKind kind) { started.push_back(kind); }});
  struct Case {
    platform::HotKeyId id;
    std::optional<app::CaptureKind> kind;
  };
  const uint32_t ours = platform::four_char_code("TVCP");
  const Case cases[] = {
      {{ours, 1}, app::CaptureKind::Full},   {{ours, 2}, app::CaptureKind::Area},
      {{ours, 3}, app::CaptureKind::Scroll}, {{ours, 4}, app::CaptureKind::Window},
      {{ours, 0}, std::nullopt},             {{ours, 5}, std::nullopt},
      {{platform::four_char_code("XXXX"), 1}, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id.id);
    started.clear();
    // The return value says whether the identifier was ours: both the four-character code and a
    // number from 1 to 4 must match.
    EXPECT_EQ(hotkeys::handle(c.id), c.kind.has_value());
    // The capture starts only after the key event has been handled.
    EXPECT_TRUE(started.empty());
    // The refused identifiers are pumped too, so that a wrongly queued start would show up.
    testing_support::pump_for(20ms);
    if (c.kind) EXPECT_EQ(started, std::vector<app::CaptureKind>{*c.kind});
    else EXPECT_TRUE(started.empty());
  }
  // The hook refers to the local vector and must not outlive it.
  hotkeys::set_hooks({});
}

TEST(ShortcutText, NamesThisPlatformsKeys) {
  struct Case {
    const char *glyphs, *expected;
  };
  const Case cases[] = {
      {"⌥⇧4", "Alt+Shift+4"},
      {"⌃⇧W", "Ctrl+Shift+W"},
      {"⌃⌥⇧3", "Ctrl+Alt+Shift+3"},
      {"Redo (⇧⌘Z)", "Redo (Ctrl+Shift+Z)"},
      {"⇧ square  ·  Space move  ·  ⌘ delay  ·  ⌘C color", "Shift square  ·  Space move  ·  Ctrl delay  ·  Ctrl+C color"},
      {"⇧ 정사각형  ·  ⌘A QR  ·  Esc 취소", "Shift 정사각형  ·  Ctrl+A QR  ·  Esc 취소"},
      {"⌥⇧", "Alt+Shift"},
      {"Unavailable", "Unavailable"},
  };
  for (const Case &c : cases) EXPECT_EQ(platform::key_text(c.glyphs), c.expected);

  EXPECT_EQ(hotkeys::shortcut_text(0, '4'), "Alt+Shift+4");
  EXPECT_EQ(hotkeys::shortcut_text(1, '4'), "Ctrl+Shift+4");
  EXPECT_EQ(hotkeys::shortcut_text(2, 'W'), "Ctrl+Alt+Shift+W");
  EXPECT_EQ(hotkeys::shortcut_text(3, '5'), "");
}

} // namespace
