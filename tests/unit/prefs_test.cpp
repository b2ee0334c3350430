/*
 * Checks the start-up migration, the language choice, the first-launch question and the string
 * reader of prefs against the standard defaults store. All tests share that one store, so each
 * sets or removes the keys it depends on before it reads them. Within a test the order of the
 * steps counts, since later checks build on keys that earlier calls have written.
 */
#include "platform/defaults.h"
#include "prefs/prefs.h"

#include <gtest/gtest.h>

namespace {
platform::Defaults &defaults() { return platform::Defaults::standard(); }
void clear(std::initializer_list<const char *> keys) {
  for (const char *k : keys) defaults().remove(k);
}
} // namespace

TEST(Prefs, MigratesTheOldScrollStepOnce) {
  struct Case { int64_t step; int64_t strength; };
  // The strength is 36 / step, cut to a whole number and held between 6 and 12: step 5 gives 7.2
  // and so 7, step 9 gives 4 and so 6. Zero and negative steps give 12, where merely clamping 36 /
  // -4 = -9 would have given 6.
  for (const Case c : {Case{0, 12}, {1, 12}, {2, 12}, {3, 12}, {4, 9}, {5, 7}, {6, 6}, {9, 6}, {-4, 12}}) {
    clear({"scrollCaptureStepStrength", "scrollCaptureAutoStep"});
    defaults().set_integer("scrollCaptureAutoStep", c.step);
    prefs::initialize();
    EXPECT_EQ(defaults().integer("scrollCaptureStepStrength"), c.strength) << "step " << c.step;
    EXPECT_EQ(defaults().integer("scrollCaptureAutoStep"), c.step) << "the old key is never touched";
  }
  // A non-number old value reads as 0.
  clear({"scrollCaptureStepStrength"});
  defaults().set_string("scrollCaptureAutoStep", "fast");
  prefs::initialize();
  EXPECT_EQ(defaults().integer("scrollCaptureStepStrength"), 12);
  // An existing strength is never migrated over, whatever its value.
  defaults().set_integer("scrollCaptureStepStrength", 2);
  defaults().set_integer("scrollCaptureAutoStep", 6);
  prefs::initialize();
  EXPECT_EQ(defaults().integer("scrollCaptureStepStrength"), 2);
  // Nothing to migrate: no key is created.
  clear({"scrollCaptureStepStrength", "scrollCaptureAutoStep"});
  prefs::initialize();
  EXPECT_FALSE(defaults().has("scrollCaptureStepStrength"));
}

TEST(Prefs, LanguageChoice) {
  using V = std::vector<std::string>;
  struct Case { std::optional<V> apple; V system; bool korean; };
  // Only the first entry counts, and it must be "ko" itself or begin with "ko-", in lower case.
  // With no entry anywhere the answer is not Korean.
  const Case cases[] = {
      {V{}, {"ko-KR"}, true},            // empty list: the system decides
      {std::nullopt, {"ko-KR", "en"}, true},
      {V{"en", "ko"}, {"ko-KR"}, false}, // the list wins whatever the system says
      {V{"ko"}, {"en-US"}, true},
      {V{"ko-Kore-KR"}, {}, true},
      {V{"KO"}, {"ko"}, false},
      {V{"en-KR"}, {"ko"}, false},
      {V{"k"}, {"ko"}, false},
      {std::nullopt, {}, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(prefs::is_korean(prefs::language_from(c.apple, c.system)), c.korean)
        << (c.apple && !c.apple->empty() ? c.apple->front() : "system");

  // Through the store: a list that is not all strings falls back to the system.
  defaults().set_string_array("AppleLanguages", {"ko-KR"});
  EXPECT_TRUE(prefs::ko());
  EXPECT_EQ(prefs::text("Choose", "선택"), "선택");
  defaults().set_string_array("AppleLanguages", {"en"});
  EXPECT_FALSE(prefs::ko());
  EXPECT_EQ(prefs::text("Choose", "선택"), "Choose");
}

TEST(Prefs, FirstLaunchIsAnsweredOnceAndOnlyWithoutABookmark) {
  clear({"capture.didIntroduceMenu", "capture.outputFolderBookmark"});
  EXPECT_TRUE(prefs::first_launch_without_folder());
  EXPECT_TRUE(defaults().boolean("capture.didIntroduceMenu"));
  // The first call set the flag, so the same question now gets the opposite answer.
  EXPECT_FALSE(prefs::first_launch_without_folder());

  // Restored settings with a bookmark: the flag is set, no introduction, never again.
  clear({"capture.didIntroduceMenu"});
  defaults().set_data("capture.outputFolderBookmark", {1, 2, 3});
  EXPECT_FALSE(prefs::first_launch_without_folder());
  defaults().remove("capture.outputFolderBookmark");
  // The call before has set the flag although it answered false, so losing the bookmark later does
  // not bring the introduction back.
  EXPECT_FALSE(prefs::first_launch_without_folder());
}

TEST(Prefs, StringReaderFallsBackOnlyWithoutAString) {
  clear({"screenshotNaming"});
  EXPECT_EQ(prefs::string("screenshotNaming", "withApp"), "withApp");
  defaults().set_string("screenshotNaming", "");
  EXPECT_EQ(prefs::string("screenshotNaming", "withApp"), "");
  // An array is not a string, even with a single entry, so the fallback is used. The empty string
  // above is one and is returned as it is.
  defaults().set_string_array("screenshotNaming", {"timestamp"});
  EXPECT_EQ(prefs::string("screenshotNaming", "withApp"), "withApp");
}
