// The settings window offscreen: the settings table's values, ranges and texts, what each control
// stores, the stamp and staleness rule, and focus across re-renders.

#include "app/delegate.h"
#include "base/changed.h"
#include "hotkeys/hotkeys.h"
#include "platform/defaults.h"
#include "prefs/capture_folder.h"
#include "prefs/prefs.h"
#include "report/log.h"
#include "support/test_support.h"
#include "ui/preferences/rows.h"
#include "ui/preferences/table.h"
#include "ui/preferences/widgets.h"
#include "ui/preferences/window.h"
#include "ui/ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;
using namespace ui::preferences;

namespace {

// Every test works on this one process-wide store, not on a private copy, so a key left behind by
// one test is still there for the next. SetUp() removes the keys for that reason.
platform::Defaults &store() { return platform::Defaults::standard(); }

// Every key the window shows, so that each test starts from absent keys.
const char *const kKeys[] = {
    "captureLanguageMode", "screenshotPostAction", "screenshotNaming", "annotationTool", "annotationColor",
    "annotationLineWidth", "annotationFontSize", "annotationBlurRadius", "scrollCaptureAutoScroll",
    "scrollCaptureInterval", "scrollCaptureOverlap", "scrollCaptureStepStrength", "scrollCaptureMaxFrames",
    "capture.shortcut.Area.chord", "capture.shortcut.Window.chord", "capture.shortcut.Full.chord",
    "capture.shortcut.Scroll.chord", "AppleLanguages", "scrollCaptureAutoStep"};

// Runs the real window against the real store. The state under test sits in globals (WINDOW,
// prefs::SELECTED, the change listener), so each test has to start and end with them reset. The
// helpers look widgets up afresh on each call, because a render may have put a new page in place
// of the old one.
class SettingsWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char *key : kKeys) store().remove(key);
    // AppleLanguages is itself in kKeys, so it has to be set after the loop. A fixed English list
    // keeps the captions compared below independent of the machine's language.
    store().set_string_array("AppleLanguages", {"en"});
    prefs::SELECTED.reset();
    base::set_changed_listener(ui::refresh);
  }
  void TearDown() override {
    // The listener goes first, so that nothing done during the teardown can call ui::refresh on a
    // window that is going away. Widgets handed to deleteLater() would otherwise wait for an event
    // loop, so the last line delivers their deletion by hand.
    base::set_changed_listener(nullptr);
    if (WINDOW && WINDOW->window) delete WINDOW->window.data();
    WINDOW.reset();
    prefs::SELECTED.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Null until the first show() and again once the window has been deleted, so tests can ask
  // without checking WINDOW themselves.
  QWidget *window() const { return WINDOW ? WINDOW->window.data() : nullptr; }
  QWidget *content() const {
    return window() ? window()->findChild<QWidget *>("preferences-content", Qt::FindDirectChildrenOnly) : nullptr;
  }
  // Null when there is no window, when the name is absent from the current page, or when the
  // widget is not a T. A base class works too, as QAbstractButton does in the links test.
  template <typename T> T *control(const char *identifier) const {
    return content() ? content()->findChild<T *>(identifier) : nullptr;
  }
  // Shows the window as well, so a test may begin with it. The ASSERTs leave only this helper:
  // after a failure the calling test carries on, though it is marked as failed.
  void open_tab(uint8_t tab) {
    show();
    auto *tabs = control<SegmentedControl>("preferences-tabs");
    ASSERT_TRUE(tabs);
    tabs->setSelectedSegment(tab);
    emit tabs->clicked();
    ASSERT_EQ(WINDOW->tab, tab);
  }
  // The caption at a row's label position, for texts that carry no identifier.
  QString text_at(int x, int y) const {
    // Compares the accessible name, not the painted text, and wants the exact top-left corner. An
    // empty result means either that no label is there or that it has no accessible name; the
    // shortcuts test relies on that for a row without a mark.
    for (QLabel *label : content()->findChildren<QLabel *>())
      if (label->geometry().topLeft() == QPoint(x, y)) return label->accessibleName();
    return {};
  }
  std::vector<QString> texts() const {
    std::vector<QString> out;
    for (QLabel *label : content()->findChildren<QLabel *>()) out.push_back(label->accessibleName());
    return out;
  }
  // Whole captions only: a text that is merely part of a longer caption does not count.
  bool shows(const QString &text) const {
    const auto all = texts();
    return std::find(all.begin(), all.end(), text) != all.end();
  }
};

} // namespace

TEST(SettingsTable, SlidersSnapToTheirGridAndEnds) {
  struct Case {
    Range range;
    double dragged, stored;
  };
  // The nearest step wins: 0.349 is 0.049 from 0.3 and 0.051 from 0.4, so 0.3 is stored, while
  // 0.36 goes up to 0.4. Overlap moves in hundredths, so 0.2349 becomes 0.23, and -5 and 7 land on
  // its ends, 0.1 and 0.4.
  const Case cases[] = {
      {kInterval, 1.96, 2.0},  {kInterval, 0.84, 0.8},   {kInterval, 0.3, 0.3},   {kInterval, 0.349, 0.3},
      {kInterval, 0.36, 0.4},  {kOverlap, 0.2349, 0.23}, {kOverlap, 0.1, 0.1},    {kOverlap, 0.4, 0.4},
      {kOverlap, -5, 0.1},     {kOverlap, 7, 0.4},
  };
  // The tolerance absorbs binary rounding inside the range, where for instance 3 * 0.1 is not
  // quite 0.3. The ends get an exact check below.
  for (const Case &c : cases) EXPECT_NEAR(snap(c.dragged, c.range), c.stored, 1e-12) << c.dragged;
  // The grid step past the end is clamped to the exact end, not left a hair above it.
  EXPECT_EQ(snap(1.96, kInterval), 2.0);
  EXPECT_EQ(snap(0.4, kOverlap), 0.4);
}

TEST(SettingsTable, ValueTexts) {
  EXPECT_EQ(seconds_text(0.8), "0.8 s");
  EXPECT_EQ(seconds_text(2.0), "2.0 s");
  EXPECT_EQ(seconds_text(0.25), "0.2 s"); // an exact tie goes to the even neighbour
  EXPECT_EQ(percent_text(0.2), "20%");
  EXPECT_EQ(percent_text(0.23), "23%");
  // 0.125 is exact in binary, so 12.5 is a true tie and goes to the even 12.
  EXPECT_EQ(percent_text(0.125), "12%");
  // The space before the unit stays even when the unit is empty. The window tests expect the same
  // trailing space in "6 " and "80 ".
  EXPECT_EQ(stepper_text(6, ""), "6 ");
  EXPECT_EQ(stepper_text(4, "pt"), "4 pt");
  // Shown text takes a tie to the even neighbour, 2.5 to 2, while to_integer() below takes it away
  // from zero, 6.5 to 7. One rule cannot stand in for the other.
  EXPECT_EQ(stepper_text(2.5, "px"), "2 px");
  EXPECT_EQ(stepper_text(7.6, ""), "8 ");
}

TEST(SettingsTable, StepperIntegersRoundAwayFromZeroAndSaturate) {
  EXPECT_EQ(to_integer(6.5), 7);
  EXPECT_EQ(to_integer(-6.5), -7);
  EXPECT_EQ(to_integer(std::nan("")), 0);
  // This is 2^63, one more than the largest int64_t. Converting such a double directly is
  // undefined behaviour in C++, so the limit has to be checked before the cast.
  EXPECT_EQ(to_integer(9223372036854775808.0), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(to_integer(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(to_integer(-1e300), std::numeric_limits<int64_t>::min());
}

TEST(SettingsTable, StoredNumbersAreShownClamped) {
  EXPECT_EQ(clamp_to(100, kLineWidth, 4), 16);
  EXPECT_EQ(clamp_to(-3, kFontSize, 40), 10);
  // The third argument is used only when the number is NaN, which has no place in a range.
  // Infinity does have one, so the next check gets the upper end, 120, and not the fallback of 80.
  EXPECT_EQ(clamp_to(std::nan(""), kBlurRadius, 15), 15);
  EXPECT_EQ(clamp_to(std::numeric_limits<double>::infinity(), kMaxFrames, 80), 120);
}

TEST(SettingsTable, ColourTextsReadAndWrite) {
  struct Case {
    const char *text;
    std::vector<double> numbers;
  };
  // The text is split at commas and a piece counts only if all of it is a number. In "1, 0, 0, 1"
  // the last three pieces begin with a space, so just the first is kept. Empty pieces drop out in
  // the same way.
  const Case cases[] = {
      {"1,0,0,1", {1, 0, 0, 1}},
      {"1,x,0,0,1", {1, 0, 0, 1}},  // the piece that is no number is left out
      {"1, 0, 0, 1", {1}},          // no trimming
      {"1,0,0", {1, 0, 0}},
      {",,0.5,", {0.5}},
      {"-0.25,1e-2,+1,.5", {-0.25, 0.01, 1, 0.5}},
      {"", {}},
  };
  for (const Case &c : cases) EXPECT_EQ(color_components(c.text), c.numbers) << c.text;

  EXPECT_EQ(color_text({1, 0, 0, 1}), "1,0,0,1");
  // 233 / 255 has no short decimal form, so a component can need 16 or 17 digits, while a whole
  // one is written as plain 1.
  EXPECT_EQ(color_text({233 / 255.0, 57 / 255.0, 60 / 255.0, 1}), "0.9137254901960784,0.2235294117647059,0.23529411764705882,1");
  // Small values are written out in full, not with an exponent.
  EXPECT_EQ(shortest_decimal(1e-7), "0.0000001");
  EXPECT_EQ(shortest_decimal(0), "0");
}

TEST(SettingsTable, ShownColoursAndPresets) {
  EXPECT_EQ(stored_color("1,x,0,0,1"), QColor::fromRgbF(1, 0, 0, 1));
  // Exactly four numbers make a colour. Three, five or none give the system red, whereas the line
  // above has five pieces but only four numbers and is accepted.
  for (const char *odd : {"1,0,0", "1,0,0,1,0", "", "red"}) EXPECT_EQ(stored_color(odd), QColor(255, 59, 48)) << odd;
  const auto options = color_options();
  // With eight presets at 0 to 7, the index 8 means no match. In the window's pop-up the same
  // index is the "Custom…" entry, so adding a preset moves both.
  ASSERT_EQ(options.size(), 8u);
  EXPECT_EQ(color_preset_index(QColor(255, 59, 48)), 0u);
  // One step of a channel is 1 / 255 = 0.0039, inside the tolerance; two steps are 0.0078, outside
  // it. Blue is 0, 122, 255, so both green and blue are one step off here.
  EXPECT_EQ(color_preset_index(QColor(0, 123, 254)), 4u);     // within 0.005 on every component
  EXPECT_EQ(color_preset_index(QColor(0, 124, 255)), 8u);     // 2/255 off on green
  // Alpha is compared like the other components: 254 is still White, 253 is not.
  EXPECT_EQ(color_preset_index(QColor(255, 255, 255, 254)), 6u);
  EXPECT_EQ(color_preset_index(QColor(255, 255, 255, 253)), 8u);
  EXPECT_EQ(color_preset_index(QColor()), 8u);                // no colour matches no preset
  EXPECT_EQ(rgba(QColor()), std::nullopt);
}

TEST(SettingsTable, LinksVersionAndLanguageList) {
  EXPECT_EQ(page_address("https://tovrane.app", "support", true), "https://tovrane.app/tovrane/support#korean");
  EXPECT_EQ(page_address("https://tovrane.app", "privacy", false), "https://tovrane.app/tovrane/privacy#english");
  EXPECT_EQ(version_line("2.1", "57"), "Tovrane Capture  2.1 (57)");
  // Without a version the line says 1.0, and without a build number the brackets stay but are
  // empty.
  EXPECT_EQ(version_line(std::nullopt, std::nullopt), "Tovrane Capture  1.0 ()");
  EXPECT_EQ(language_list("english"), std::vector<std::string>{"en"});
  EXPECT_EQ(language_list("korean"), std::vector<std::string>{"ko"});
  // No list means there is nothing to write. The window test shows the effect for "system": the
  // AppleLanguages key is removed. An unknown mode gives the same answer as "system".
  EXPECT_EQ(language_list("system"), std::nullopt);
  EXPECT_EQ(language_list("klingon"), std::nullopt);
}

TEST(SettingsTable, PopUpsShowTheirDefaultForUnknownValues) {
  const auto actions = post_action_options();
  // "share" is not among the options, so the index of the default, "annotate", is returned. If the
  // default is unknown too, as two lines below, the first entry is used, so the result always fits
  // the list here.
  EXPECT_EQ(selected_index(actions, "share", "annotate"), 1u);
  EXPECT_EQ(selected_index(actions, "both", "annotate"), 4u);
  EXPECT_EQ(selected_index(actions, "share", "missing"), 0u);
  EXPECT_EQ(selected_index(tool_options(), "Rectangle", "arrow"), 1u);
}

TEST(SettingsStamp, FoldersCompareAsPaths) {
  struct Case {
    std::optional<std::string> a, b;
    bool same;
  };
  // Doubled slashes, "." and a trailing slash make no difference, but upper and lower case do. An
  // absent folder equals only another absent one. The folders named here need not exist.
  const Case cases[] = {
      {"/Users/a/Shots", "/Users/a/Shots/", true}, {"/Users/a//Shots", "/Users/a/./Shots", true},
      {"/Users/a/Shots", "/Users/a/shots", false}, {"/Users/a/Shots", "/Users/a/Shots/..", false},
      {std::nullopt, "/Users/a/Shots", false},     {std::nullopt, std::nullopt, true},
      {"/", "//", true},
  };
  for (const Case &c : cases) {
    Stamp a, b;
    a.folder = c.a;
    b.folder = c.b;
    EXPECT_EQ(same(a, b), c.same) << c.a.value_or("none") << " / " << c.b.value_or("none");
  }
  Stamp a, b;
  // Each check starts from b equal to a and changes a single field, so a field dropped from same()
  // fails on its own line.
  b.shortcuts[2].registered = true;
  EXPECT_FALSE(same(a, b));
  b = a;
  b.shortcuts[3].choice = 3;
  EXPECT_FALSE(same(a, b));
  b = a;
  b.ko = true;
  EXPECT_FALSE(same(a, b));
}

TEST_F(SettingsWindowTest, RenderBeforeTheFirstShowDoesNothingAndShowIsOneWindow) {
  // A change notice may arrive before the window was ever opened. Neither render() nor is_stale()
  // may create it.
  render();
  EXPECT_FALSE(WINDOW);
  EXPECT_FALSE(is_stale());
  show();
  QWidget *first = window();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->size(), QSize(552, 408));
  EXPECT_EQ(first->windowTitle(), "Tovrane Capture Settings");
  open_tab(3);
  first->move(first->pos() + QPoint(40, 30));
  const QPoint moved = first->pos();
  // Closing only hides the window. The next show() has to bring back the same widget with its tab
  // and position, which is why the pointer is compared and not just the title.
  first->close();
  EXPECT_FALSE(first->isVisible());
  show();
  EXPECT_EQ(window(), first);
  EXPECT_EQ(WINDOW->tab, 3);
  EXPECT_EQ(first->pos(), moved);
  EXPECT_TRUE(control<QPushButton>("permissions")); // the Shortcuts page again
  int windows = 0;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->windowTitle() == "Tovrane Capture Settings") ++windows;
  EXPECT_EQ(windows, 1);
}

TEST_F(SettingsWindowTest, ShowOffTheMainThreadDoesNothing) {
  // Qt widgets may be used only on the main thread, so show() has to return without building
  // anything. The join comes first so that WINDOW is read after the thread has finished.
  std::thread([] { show(); }).join();
  EXPECT_FALSE(WINDOW);
}

TEST_F(SettingsWindowTest, LanguageChoiceWritesTheListAndSwitchesWindowAndMenuAtOnce) {
  QMainWindow host;
  app::AppDelegate delegate({});
  app::set_delegate(&delegate);
  // The hook stands in for the application's wiring: a choice made in the window rebuilds the main
  // menu, which is how the menu titles can follow the language.
  ui::preferences::set_hooks({.setting_chosen = [&delegate] { delegate.install_menu(); }});
  delegate.host_menu(&host);
  store().remove("AppleLanguages");
  show();
  auto *language = control<QComboBox>("captureLanguageMode");
  ASSERT_TRUE(language);
  EXPECT_EQ(language->currentIndex(), 0); // absent: System setting

  // activated is emitted by hand because Qt sends it only for a user's choice; setCurrentIndex()
  // alone would not trigger it.
  emit language->activated(2); // 한국어
  EXPECT_EQ(store().string_array("AppleLanguages"), std::vector<std::string>{"ko"});
  EXPECT_EQ(store().string("captureLanguageMode"), "korean");
  EXPECT_EQ(window()->windowTitle(), "Tovrane Capture 설정");
  EXPECT_TRUE(shows("일반"));
  EXPECT_EQ(host.menuBar()->actions().at(1)->text(), "파일");
  EXPECT_EQ(control<QComboBox>("captureLanguageMode")->currentIndex(), 2);

  // The pop-up is looked up again for each choice, since the language switch may have replaced the
  // one fetched before.
  emit control<QComboBox>("captureLanguageMode")->activated(1);
  EXPECT_EQ(store().string_array("AppleLanguages"), std::vector<std::string>{"en"});
  EXPECT_EQ(window()->windowTitle(), "Tovrane Capture Settings");
  EXPECT_EQ(host.menuBar()->actions().at(1)->text(), "File");

  // System setting removes the list instead of writing one, but the mode itself is stored as
  // "system".
  emit control<QComboBox>("captureLanguageMode")->activated(0);
  EXPECT_FALSE(store().has("AppleLanguages"));
  EXPECT_EQ(store().string("captureLanguageMode"), "system");
  // The global pointer and the hook both refer to the local delegate, so both are cleared before
  // it goes out of scope.
  app::set_delegate(nullptr);
  ui::preferences::set_hooks({});
}

TEST_F(SettingsWindowTest, EveryPopUpStoresItsValueAndRebuildsTheMenu) {
  QMainWindow host;
  app::AppDelegate delegate({});
  app::set_delegate(&delegate);
  ui::preferences::set_hooks({.setting_chosen = [&delegate] { delegate.install_menu(); }});
  delegate.host_menu(&host);
  show();
  struct Case {
    const char *key;
    int index;
    const char *stored;
  };
  for (const Case c : {Case{"screenshotPostAction", 3, "pin"}, Case{"screenshotNaming", 0, "timestamp"}}) {
    QMenuBar *before = host.menuBar();
    auto *box = control<QComboBox>(c.key);
    ASSERT_TRUE(box) << c.key;
    emit box->activated(c.index);
    EXPECT_EQ(store().string(c.key), c.stored);
    // The old menu bar is compared by address only. A different QMenuBar object shows that the
    // hook ran and the menu was built again.
    EXPECT_NE(host.menuBar(), before) << c.key << ": the main menu was not rebuilt";
    // An index beyond the options is no choice.
    emit box->activated(99);
    EXPECT_EQ(store().string(c.key), c.stored);
  }
  open_tab(1);
  emit control<QComboBox>("annotationTool")->activated(2);
  EXPECT_EQ(store().string("annotationTool"), "rect");
  app::set_delegate(nullptr);
  ui::preferences::set_hooks({});
}

TEST_F(SettingsWindowTest, AbsentKeysShowTheTableDefaults) {
  show();
  EXPECT_EQ(control<QComboBox>("screenshotPostAction")->currentText(), "Open annotation editor");
  EXPECT_EQ(control<QComboBox>("screenshotNaming")->currentText(), "App name and timestamp");
  EXPECT_FALSE(control<QPushButton>("openFolder")->isEnabled());
  EXPECT_TRUE(shows("No folder selected"));
  open_tab(1);
  EXPECT_EQ(control<QComboBox>("annotationTool")->currentText(), "Arrow");
  EXPECT_EQ(control<QComboBox>("annotationColorPreset")->currentText(), "Red");
  // From the top: line width, font size and blur radius. These captions have no identifier, so
  // they are found by position, and a change to the page layout has to be repeated here.
  EXPECT_EQ(text_at(322, 218), "4 pt");
  EXPECT_EQ(text_at(322, 259), "40 pt");
  EXPECT_EQ(text_at(322, 300), "15 px");
  open_tab(2);
  EXPECT_FALSE(control<QCheckBox>("autoScroll")->isChecked());
  // Interval and overlap captions sit at x 463. Below them, at x 322, come the step strength and
  // the largest number of frames, which have no unit.
  EXPECT_EQ(text_at(463, 198), "0.8 s");
  EXPECT_EQ(text_at(463, 239), "20%");
  EXPECT_EQ(text_at(322, 279), "6 ");
  EXPECT_EQ(text_at(322, 320), "80 ");
}

TEST_F(SettingsWindowTest, SlidersStoreTheSnappedValueAndStepperStoreTheirTypes) {
  open_tab(2);
  auto *interval = control<DoubleSlider>("scrollCaptureInterval");
  ASSERT_TRUE(interval);
  interval->setDoubleValue(1.96);
  EXPECT_EQ(store().real("scrollCaptureInterval"), 2.0);
  // Reads the painted text, where text_at() reads the accessible name. A slider has to update
  // both.
  auto value_text = [&](int y) {
    for (QLabel *label : content()->findChildren<QLabel *>())
      if (label->geometry().topLeft() == QPoint(463, y)) return label->text();
    return QString();
  };
  EXPECT_EQ(value_text(198), "2.0 s");
  interval->setDoubleValue(0.84);
  EXPECT_EQ(store().real("scrollCaptureInterval"), 0.8);
  EXPECT_EQ(value_text(198), "0.8 s");
  EXPECT_EQ(text_at(463, 198), "0.8 s"); // and a screen reader hears the new value

  auto *overlap = control<DoubleSlider>("scrollCaptureOverlap");
  // Raw slider positions at both ends must give exactly 0.1 and 0.4, because these comparisons
  // allow no tolerance.
  overlap->setValue(overlap->minimum());
  EXPECT_EQ(store().real("scrollCaptureOverlap"), 0.1);
  EXPECT_EQ(value_text(239), "10%");
  overlap->setValue(overlap->QSlider::maximum());
  EXPECT_EQ(store().real("scrollCaptureOverlap"), 0.4);
  EXPECT_EQ(value_text(239), "40%");

  auto *strength = control<Stepper>("scrollCaptureStepStrength");
  // The key is absent, so the step starts from the default of 6 and stores 7.
  strength->stepBy(1);
  EXPECT_EQ(store().integer("scrollCaptureStepStrength"), 7);
  strength->stepBy(100); // held down: stops at the top
  EXPECT_EQ(store().integer("scrollCaptureStepStrength"), 12);

  auto *box = control<QCheckBox>("autoScroll");
  box->click();
  EXPECT_TRUE(store().boolean("scrollCaptureAutoScroll"));
  box->click();
  // Clearing the box writes false; it does not remove the key, as the next check shows.
  EXPECT_FALSE(store().boolean("scrollCaptureAutoScroll"));
  EXPECT_TRUE(store().has("scrollCaptureAutoScroll"));

  open_tab(1);
  control<Stepper>("annotationLineWidth")->stepBy(1);
  // One step of the font size is two points: 40 - 2 = 38. The line width moves by one.
  control<Stepper>("annotationFontSize")->stepBy(-1);
  EXPECT_EQ(store().real("annotationLineWidth"), 5.0);
  EXPECT_EQ(store().real("annotationFontSize"), 38.0);
  // The file itself is parsed because the type of a number shows only there. The line width must
  // be saved as a float even though 5.0 is whole, the step strength as an integer.
  const auto saved = nlohmann::json::parse(testing_support::read_text(store().file()));
  EXPECT_TRUE(saved["annotationLineWidth"].is_number_float());
  open_tab(2);
  const auto again = nlohmann::json::parse(testing_support::read_text(store().file()));
  EXPECT_TRUE(again["scrollCaptureStepStrength"].is_number_integer());
}

TEST_F(SettingsWindowTest, ColourPresetsAndTheWellFollowEachOther) {
  open_tab(1);
  auto *presets = control<QComboBox>("annotationColorPreset");
  auto *well = control<ColorWell>("annotationColor");
  ASSERT_TRUE(presets && well);
  EXPECT_EQ(presets->count(), 9);
  EXPECT_EQ(presets->itemText(8), "Custom…");

  emit presets->activated(4);
  EXPECT_EQ(store().string("annotationColor"), "0,0.47843137254901963,1,1");
  EXPECT_EQ(well->color(), QColor(0, 122, 255));

  emit presets->activated(8); // Custom…: the chooser opens, nothing is stored yet
  ASSERT_TRUE(ColorWell::chooser());
  EXPECT_TRUE(ColorWell::chooser()->isVisible());
  EXPECT_EQ(store().string("annotationColor"), "0,0.47843137254901963,1,1");

  ColorWell::chooser()->colorSelected(QColor(0, 123, 254)); // within 0.005 of Blue
  EXPECT_EQ(presets->currentIndex(), 4);
  // The near match only moves the pop-up to Blue. What is stored is the colour picked, 123 / 255 =
  // 0.4823…, not the preset's 122 / 255.
  EXPECT_EQ(store().string("annotationColor"), "0,0.4823529411764706,0.996078431372549,1");
  well->pick(QColor(10, 20, 30));
  EXPECT_EQ(presets->currentIndex(), 8);
  EXPECT_EQ(store().string("annotationColor"), color_text({10 / 255.0, 20 / 255.0, 30 / 255.0, 1}));
  ColorWell::chooser()->close();

  // A stored colour of five numbers shows system red.
  store().set_string("annotationColor", "1,0,0,1,0");
  // The text was written straight to the store and not through a control, so the page is rendered
  // by hand to show it.
  render();
  EXPECT_EQ(control<ColorWell>("annotationColor")->color(), QColor(255, 59, 48));
  EXPECT_EQ(control<QComboBox>("annotationColorPreset")->currentIndex(), 0);
}

TEST_F(SettingsWindowTest, StaleOnlyWhenWhatItShowsFromElsewhereChanged) {
  testing_support::TempDir shots;
  show();
  EXPECT_FALSE(is_stale());
  store().set_string("screenshotPostAction", "ocr"); // edited by the window itself: not in the stamp
  EXPECT_FALSE(is_stale());

  ASSERT_TRUE(prefs::adopt(shots.path().string()).ok());
  // Adopting a folder makes the window stale but does not redraw it. ui::refresh does that and
  // takes a new stamp, which is why is_stale() is false afterwards.
  EXPECT_TRUE(is_stale());
  ui::refresh();
  EXPECT_FALSE(is_stale());
  EXPECT_TRUE(shows(QString::fromStdString(shots.path().string())));
  EXPECT_TRUE(control<QPushButton>("openFolder")->isEnabled());

  // Hidden, the window is never stale; the next show renders the change anyway.
  window()->hide();
  store().set_integer(hotkeys::chord_key(app::CaptureKind::Window), 2);
  EXPECT_FALSE(is_stale());
  ui::refresh();
  // The old stamp shows that the refresh skipped the hidden window. As is_stale() is false while
  // hidden, show() must render without asking it.
  EXPECT_NE(WINDOW->stamp.shortcuts[1].choice, 2);
  show();
  EXPECT_EQ(WINDOW->stamp.shortcuts[1].choice, 2);

  store().set_string_array("AppleLanguages", {"ko-KR"});
  EXPECT_TRUE(is_stale());
  ui::refresh();
  EXPECT_EQ(window()->windowTitle(), "Tovrane Capture 설정");
}

TEST_F(SettingsWindowTest, ShortcutsTabMarksUnavailableKindsAndRetryAlwaysLogs) {
  // Without an X server nothing can be registered: every kind that is not Off is unavailable.
  store().set_integer(hotkeys::chord_key(app::CaptureKind::Window), hotkeys::kChordOff);
  hotkeys::register_all();
  open_tab(3);
  // The rows are 36 apart, starting at 120, in the order Area, Window, Full, Scroll. Index 1 is
  // Window, which was turned off above and so has no mark.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(text_at(275, 120 + 36 * int(i)), i == 1 ? "" : "Unavailable") << i;
  auto *retry = control<QPushButton>("retryShortcuts");
  ASSERT_TRUE(retry);
  EXPECT_TRUE(shows("Choose another combination or resolve the conflict and retry."));
  retry->click();
  // The first nine characters of the entry are cut off before the comparison. The entry is
  // expected although the retry cannot register anything either.
  EXPECT_EQ(report::events().back().substr(9), "Retried keyboard shortcuts");

  // Every kind Off: nothing is unavailable, and the ready note shows.
  for (const app::CaptureKind kind : app::kAllKinds) store().set_integer(hotkeys::chord_key(kind), hotkeys::kChordOff);
  ui::refresh();
  // The button is there only while some kind is unavailable, so its absence is part of the check.
  EXPECT_FALSE(control<QPushButton>("retryShortcuts"));
  EXPECT_FALSE(shows("Unavailable"));
  EXPECT_TRUE(shows("Start a capture with these shortcuts while using another app."));

  // A chord chosen in a row's pop-up is stored and the page follows through the refresh.
  QComboBox *area = nullptr;
  // The row's pop-up is recognised by its place. QRect::right() is the last column inside the
  // widget, x + width - 1.
  for (QComboBox *box : content()->findChildren<QComboBox *>())
    if (box->y() == 116 && box->geometry().right() == 525) area = box; // the Area row's pop-up, as wide as its chords ask
  ASSERT_TRUE(area);
  EXPECT_EQ(area->accessibleName(), "Area shortcut");
  EXPECT_EQ(area->itemText(0), "Alt+Shift+4");
  EXPECT_EQ(area->itemText(3), "Off");
  // Choosing a chord turns Area on again, and with no X server to register it the row is marked at
  // once, without a refresh called by the test.
  emit area->activated(1);
  EXPECT_EQ(store().integer(hotkeys::chord_key(app::CaptureKind::Area)), 1);
  EXPECT_EQ(text_at(275, 120), "Unavailable");
  for (const app::CaptureKind kind : app::kAllKinds) store().remove(hotkeys::chord_key(kind));
}

TEST_F(SettingsWindowTest, FocusStaysOnTheSameControlButNotOnAChordPopUp) {
  open_tab(2);
  control<DoubleSlider>("scrollCaptureOverlap")->setFocus();
  render();
  ASSERT_TRUE(window()->focusWidget());
  EXPECT_EQ(window()->focusWidget()->objectName(), "scrollCaptureOverlap");
  // The parent check makes sure that the focus is on the current page and not on a widget of the
  // previous one.
  EXPECT_EQ(window()->focusWidget()->parentWidget(), content());

  open_tab(3);
  QComboBox *chord = nullptr;
  // Keeps the last pop-up found; any row's will do.
  for (QComboBox *box : content()->findChildren<QComboBox *>()) chord = box;
  ASSERT_TRUE(chord);
  chord->setFocus();
  render();
  // The focus may be nowhere or on another control. Only a pop-up on the current page must not
  // have it.
  EXPECT_FALSE(window()->focusWidget() && window()->focusWidget()->parentWidget() == content() &&
               qobject_cast<QComboBox *>(window()->focusWidget()));
}

namespace {
// Stands in for the browser. Qt calls the handler by method name, so the class needs Q_OBJECT and
// an invokable open(); a Q_OBJECT in a .cpp file in turn needs the moc include at the end.
class Opened : public QObject {
  Q_OBJECT
public:
  std::vector<QString> urls;
  Q_INVOKABLE void open(const QUrl &url) { urls.push_back(url.toString()); }
};
} // namespace

TEST_F(SettingsWindowTest, LinksCarryTheLanguageOfTheMomentOfTheClick) {
  Opened opened;
  QDesktopServices::setUrlHandler("https", &opened, "open");
  show();
  control<QAbstractButton>("privacy")->click();
  store().set_string_array("AppleLanguages", {"ko"});
  control<QAbstractButton>("support")->click(); // not re-rendered: the language is read at the click
  // The handler points at a local object, so it is removed before that object goes away.
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(opened.urls.size(), 2u);
  EXPECT_TRUE(opened.urls[0].endsWith("/tovrane/privacy#english")) << opened.urls[0].toStdString();
  EXPECT_TRUE(opened.urls[1].endsWith("/tovrane/support#korean")) << opened.urls[1].toStdString();
  // An address that does not parse opens nothing.
  QDesktopServices::setUrlHandler("https", &opened, "open");
  // A space is not allowed in a host name, so the address is invalid and the count stays at 2.
  website("https://exa mple.com/%zz");
  QDesktopServices::unsetUrlHandler("https");
  EXPECT_EQ(opened.urls.size(), 2u);
}

TEST_F(SettingsWindowTest, HandWrittenWrongTypesShowClampedOrDefaultValuesAndAreNeverRewritten) {
  // As a person might write the settings file by hand.
  const auto written = nlohmann::json::parse(R"({
    "captureLanguageMode": true,
    "screenshotPostAction": "share",
    "screenshotNaming": 5,
    "annotationTool": "Rectangle",
    "annotationColor": "1, 0, 0, 1",
    "annotationLineWidth": "abc",
    "annotationFontSize": 500,
    "annotationBlurRadius": true,
    "scrollCaptureAutoScroll": "yes",
    "scrollCaptureInterval": "1.5",
    "scrollCaptureOverlap": -3,
    "scrollCaptureStepStrength": 7.6,
    "scrollCaptureMaxFrames": 1000,
    "capture.shortcut.Area.chord": 9,
    "capture.shortcut.Window.chord": "3",
    "scrollCaptureAutoStep": 4
  })");
  // Each value goes in with its own JSON type, so a wrong type reaches the store as it would from
  // the file: 7.6 as a real, "3" as a string, true as a boolean.
  for (const auto &[key, value] : written.items()) {
    if (value.is_string()) store().set_string(key, value.get<std::string>());
    else if (value.is_boolean()) store().set_boolean(key, value.get<bool>());
    else if (value.is_number_integer()) store().set_integer(key, value.get<int64_t>());
    else store().set_real(key, value.get<double>());
  }
  store().remove("AppleLanguages");
  // Start-up's one migration derives the step strength only when it is absent.
  prefs::initialize();
  // Taken after initialize(), so that the comparison at the end covers only what opening and
  // refreshing the window might write.
  const std::string before = testing_support::read_text(store().file());
  ASSERT_FALSE(before.empty());

  show();
  EXPECT_EQ(control<QComboBox>("captureLanguageMode")->currentIndex(), 0);
  EXPECT_EQ(control<QComboBox>("screenshotPostAction")->currentIndex(), 1);
  EXPECT_EQ(control<QComboBox>("screenshotNaming")->currentIndex(), 1);
  open_tab(1);
  EXPECT_EQ(control<QComboBox>("annotationTool")->currentIndex(), 1);
  EXPECT_EQ(control<QComboBox>("annotationColorPreset")->currentIndex(), 0);
  // A present value of the wrong type does not bring back the default: "abc" shows 1 pt, not 4 pt.
  // The font size of 500 is a number and is cut to the upper end, 96.
  EXPECT_EQ(text_at(322, 218), "1 pt");
  EXPECT_EQ(text_at(322, 259), "96 pt");
  EXPECT_EQ(text_at(322, 300), "2 px");
  EXPECT_EQ(control<Stepper>("annotationFontSize")->doubleValue(), 96);
  open_tab(2);
  EXPECT_TRUE(control<QCheckBox>("autoScroll")->isChecked());
  EXPECT_EQ(text_at(463, 198), "1.5 s");
  EXPECT_EQ(text_at(463, 239), "10%");
  // Shown text rounds 7.6 to 8, while integer() further down reads the same value as 7.
  EXPECT_EQ(text_at(322, 279), "8 ");
  EXPECT_EQ(text_at(322, 320), "120 ");
  open_tab(3);
  QComboBox *rows[2] = {};
  for (QComboBox *box : content()->findChildren<QComboBox *>()) {
    if (box->y() == 116) rows[0] = box;
    if (box->y() == 152) rows[1] = box;
  }
  ASSERT_TRUE(rows[0] && rows[1]);
  // Chord 9 is no entry of the list, so the first one is shown. The string "3" is read as the
  // number 3, which is Off.
  EXPECT_EQ(rows[0]->currentIndex(), 0);
  EXPECT_EQ(rows[1]->currentIndex(), 3);
  open_tab(0);
  ui::refresh();
  window()->hide();

  EXPECT_EQ(testing_support::read_text(store().file()), before) << "only a user's change may write a value";
  EXPECT_EQ(store().integer("scrollCaptureStepStrength"), 7);       // the hand-written one stays
  // Only now that the strength is absent does the migration run, using the old step of 4 written
  // above.
  store().remove("scrollCaptureStepStrength");
  prefs::initialize();
  EXPECT_EQ(store().integer("scrollCaptureStepStrength"), 9);       // 36 / 4
}

#include "preferences_test.moc"
