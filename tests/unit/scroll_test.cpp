// The scrolling capture without a display server: its settings, the step arithmetic, where the
// panel goes, its texts and widget, and the collector's rules for when a run stops, driven by a
// synthetic page that scrolls whenever the collector turns the wheel.
#include "capture/scroll/collector.h"
#include "capture/scroll/panel.h"
#include "platform/own_windows.h"
#include "capture/scroll/placement.h"
#include "capture/scroll/settings.h"
#include "capture/scroll/texts.h"
#include "platform/defaults.h"
#include "support/test_support.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>
#include <thread>
#include <variant>

namespace {

using namespace std::chrono_literals;
using capture::scroll::Collected;
using capture::scroll::Devices;
using capture::scroll::Job;
using capture::scroll::Phase;
using capture::scroll::Stitched;
using raster::RgbaImage;

// ---- settings ----

struct SettingsCase {
  // Becomes part of the test's name, where GoogleTest takes only letters, digits and underscores.
  const char *name;
  // A key left out here stays unset in the defaults, which is not the same as storing zero: an
  // absent interval gives 800ms, a stored 0.0 gives 300ms.
  nlohmann::json stored; // the keys present
  bool auto_scroll;
  double strength;
  std::chrono::nanoseconds interval;
  double overlap;
  uint64_t maximum_frames;
};

class ScrollSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(ScrollSettings, AbsentKeysTakeDefaultsAndPresentOnesAreClamped) {
  const SettingsCase &c = GetParam();
  // The defaults live in a directory of the test's own, so no case sees another's keys or the
  // user's settings.
  testing_support::TempDir dir;
  platform::Defaults defaults(dir / "defaults.json");
  for (const auto &[key, value] : c.stored.items()) {
    // Numbers are all stored as reals, the frame limit included, which is how 33.9 can reach the
    // reader and be cut to 33.
    if (value.is_boolean()) defaults.set_boolean(key, value.get<bool>());
    else defaults.set_real(key, value.get<double>());
  }
  const auto s = capture::scroll::read_settings(defaults);
  EXPECT_EQ(s.auto_scroll, c.auto_scroll);
  EXPECT_DOUBLE_EQ(s.strength, c.strength);
  EXPECT_EQ(s.interval, c.interval);
  EXPECT_DOUBLE_EQ(s.overlap, c.overlap);
  EXPECT_EQ(s.maximum_frames, c.maximum_frames);
}

// The older step key converts to a strength as 36 / step: 3 gives 12, 4 gives 9 and 4.5 gives 8. A
// step of 1 would give 36 but ends at the upper bound of 12. The newer strength key wins where
// both are present. The other bounds shown are 300ms to 2s, an overlap of 0.1 to 0.4 and 20 to 120
// frames.
INSTANTIATE_TEST_SUITE_P(
    Table, ScrollSettings,
    ::testing::Values(
        SettingsCase{"AllAbsent", nlohmann::json::object(), false, 6, 800ms, 0.2, 80},
        SettingsCase{"PresentZeroInterval", {{"scrollCaptureInterval", 0.0}}, false, 6, 300ms, 0.2, 80},
        SettingsCase{"LongInterval", {{"scrollCaptureInterval", 9.0}}, false, 6, 2s, 0.2, 80},
        SettingsCase{"AutoOn", {{"scrollCaptureAutoScroll", true}}, true, 6, 800ms, 0.2, 80},
        SettingsCase{"AutoPresentOff", {{"scrollCaptureAutoScroll", false}}, false, 6, 800ms, 0.2, 80},
        SettingsCase{"OldStep3", {{"scrollCaptureAutoStep", 3.0}}, false, 12, 800ms, 0.2, 80},
        SettingsCase{"OldStep4", {{"scrollCaptureAutoStep", 4.0}}, false, 9, 800ms, 0.2, 80},
        SettingsCase{"OldStepFraction", {{"scrollCaptureAutoStep", 4.5}}, false, 8, 800ms, 0.2, 80},
        SettingsCase{"OldStepBelowRange", {{"scrollCaptureAutoStep", 1.0}}, false, 12, 800ms, 0.2, 80},
        SettingsCase{"OldStepIgnoredBesideStrength",
                     {{"scrollCaptureAutoStep", 3.0}, {"scrollCaptureStepStrength", 7.5}}, false, 7.5, 800ms, 0.2, 80},
        SettingsCase{"StrengthLow", {{"scrollCaptureStepStrength", 1.0}}, false, 3, 800ms, 0.2, 80},
        SettingsCase{"StrengthHigh", {{"scrollCaptureStepStrength", 40.0}}, false, 12, 800ms, 0.2, 80},
        SettingsCase{"Overlap", {{"scrollCaptureOverlap", 0.9}}, false, 6, 800ms, 0.4, 80},
        SettingsCase{"OverlapLow", {{"scrollCaptureOverlap", 0.0}}, false, 6, 800ms, 0.1, 80},
        SettingsCase{"FramesTruncated", {{"scrollCaptureMaxFrames", 33.9}}, false, 6, 800ms, 0.2, 33},
        SettingsCase{"FramesLow", {{"scrollCaptureMaxFrames", 0.0}}, false, 6, 800ms, 0.2, 20},
        SettingsCase{"FramesHigh", {{"scrollCaptureMaxFrames", 500.0}}, false, 6, 800ms, 0.2, 120}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- step arithmetic ----

TEST(ScrollStep, WheelDeltaIsTheHeightScaledByStrength) {
  // The size of the delta is height * strength / 36: 600 at strength 6 gives 100 and 54 gives 9.
  // Anything smaller than one still yields -1, so that a step moves at all. The huge height stops
  // at -2147483647, whose sign can be flipped without overflow.
  struct Case {
    double height, strength;
    int32_t delta;
  };
  for (const Case c : {Case{600, 6, -100}, Case{10, 3, -1}, Case{0, 6, -1}, Case{54, 6, -9}, Case{3, 6, -1},
                       Case{1e12, 12, std::numeric_limits<int32_t>::max() * -1}})
    EXPECT_EQ(capture::scroll::wheel_delta(c.height, c.strength), c.delta) << c.height << " x " << c.strength;
}

TEST(ScrollStep, ClicksMakeUpTheDeltaButNeverHalfTheSelection) {
  // Doubling the delta from 180 to 360 at height 1080 raises the clicks from 4 to 5, not 8,
  // because the height now sets the limit. At least one click is sent even for tiny deltas, and
  // 1000 is the ceiling for absurd ones.
  struct Case {
    int32_t delta;
    double height;
    uint32_t clicks;
  };
  for (const Case c : {Case{-100, 600, 2}, Case{-1, 10, 1}, Case{-180, 1080, 4}, Case{-360, 1080, 5},
                       Case{-400, 400, 2}, Case{-24, 150, 1}, Case{-2147483647, 1e12, 1000}})
    EXPECT_EQ(capture::scroll::clicks_per_step(c.delta, c.height), c.clicks) << c.delta << " over " << c.height;
}

// ---- placement ----

TEST(ScrollPanelPlacement, GoesToTheDisplaySideAwayFromTheSelection) {
  // The display starts at x 1920 to tell the two coordinate systems apart: selections are relative
  // to the display, while the corner returned is global.
  const capture::screen::Rect display{1920, 0, 1280, 1024};
  struct Case {
    const char *name;
    capture::screen::Rect selection;
    capture::scroll::Point corner;
  };
  // The panel is 350 wide with a gap of 16 at the side, hence 366 from the right edge, and stays
  // 35 from the top or bottom. The tall selection reaches x 1100, past the panel's left edge at
  // 914, but ends at y 800, so the lower corner at 874 is free.
  for (const Case c : {
           Case{"right half", {800, 200, 300, 600}, {1920 + 16, 35}},
           Case{"left half", {100, 200, 300, 600}, {1920 + 1280 - 366, 35}},
           // centred exactly on the middle counts as the left side
           Case{"middle", {540, 200, 200, 600}, {1920 + 1280 - 366, 35}},
           // the top corner would cover the selection: the bottom corner on the same side
           Case{"tall on the left", {100, 0, 1000, 800}, {1920 + 1280 - 366, 1024 - 35 - 115}},
           Case{"low on the right", {700, 100, 580, 924}, {1920 + 16, 35}},
           // every corner covered: the first choice stands (the panel is hidden from frames anyway)
           Case{"whole display", {0, 0, 1280, 1024}, {1920 + 1280 - 366, 35}},
           Case{"nearly whole, right", {300, 20, 980, 990}, {1920 + 16, 35}},
       })
    EXPECT_EQ(capture::scroll::panel_position(display, c.selection, 115), c.corner) << c.name;
}

// Where no corner of the display is free, the panel goes beside the selection where there is room,
// and then to another display; only where none has room does it lie over the selection.
TEST(ScrollPanelPlacement, FindsRoomBesideTheSelectionOrOnAnotherDisplay) {
  using capture::screen::Rect;
  using capture::scroll::Point;
  const Rect left{0, 0, 1920, 1080}, right{1920, 0, 1280, 1024};
  struct Case {
    const char *name;
    Rect display, selection;
    std::vector<Rect> other;
    Point corner;
  };
  // In the strip case the bottom corner would start at 930, inside a band that ends at 940. Placed
  // 16 below the band, the panel spans 956 to 1071 and still fits in 1080. Under the bar only 24
  // rows are free, too few for a panel 115 high.
  for (const Case &c : {
           // a band over the top part: the bottom corner
           Case{"top band", left, {0, 0, 1920, 700}, {}, {1920 - 366, 1080 - 35 - 115}},
           // a band over nearly all of it, a strip free below: under the band
           Case{"band with a strip below", left, {0, 40, 1920, 900}, {}, {1920 - 366, 940 + 16}},
           // the whole display: on the display beside it, next to the selection
           Case{"whole display, second display", left, {0, 0, 1920, 1080}, {right}, {1920 + 16, 35}},
           Case{"whole right display, first display", right, {0, 0, 1280, 1024}, {left}, {1920 - 16 - 350, 35}},
           // a second display above: on it, just above the selection
           Case{"whole display, second display above", left, {0, 0, 1920, 1080}, {{0, -900, 1600, 900}},
                {16, -16 - 115}},
           // no room anywhere: the first choice stands, over the selection
           Case{"whole display alone", left, {0, 0, 1920, 1080}, {}, {1920 - 366, 35}},
           Case{"maximised under a bar", left, {0, 24, 1920, 1056}, {}, {1920 - 366, 35}},
       }) {
    const Point got = capture::scroll::panel_position(c.display, c.selection, 115, c.other);
    EXPECT_EQ(got, c.corner) << c.name << ": " << got.x << "," << got.y;
    // The panel's position is global, so the selection is moved by its display's origin before the
    // two are compared.
    const Rect global{c.display.x + c.selection.x, c.display.y + c.selection.y, c.selection.width, c.selection.height};
    // An overlap is expected just for the cases with nowhere to go, picked by the words \"alone\"
    // and \"bar\" in their names. Renaming a case, or adding one that contains either word,
    // changes what is checked.
    EXPECT_EQ(capture::scroll::covers(got, 115, global), std::string(c.name).find("alone") != std::string::npos ||
                                                             std::string(c.name).find("bar") != std::string::npos)
        << c.name;
  }
}

// ---- texts and panel ----

class ScrollTexts : public ::testing::Test {
protected:
  // The standard defaults are shared by the whole process, so a language left set would carry over
  // into whatever test runs next.
  void TearDown() override { platform::Defaults::standard().remove("AppleLanguages"); }
  void language(const char *tag) { platform::Defaults::standard().set_string_array("AppleLanguages", {tag}); }
};

TEST_F(ScrollTexts, ModeAndProgressInBothLanguages) {
  using capture::scroll::texts::Mode;
  using namespace capture::scroll::texts;
  // The second argument decides alone when true; the first matters only without it, separating a
  // run that wanted automatic scrolling from one that is manual by choice.
  EXPECT_EQ(mode(true, true), Mode::Automatic);
  EXPECT_EQ(mode(false, true), Mode::Automatic);
  EXPECT_EQ(mode(true, false), Mode::AutomaticUnavailable);
  EXPECT_EQ(mode(false, false), Mode::Manual);

  language("en");
  EXPECT_EQ(mode_text(Mode::Automatic), "The selected window will scroll automatically.");
  EXPECT_EQ(mode_text(Mode::AutomaticUnavailable), "Auto input unavailable. Scroll the page manually.");
  EXPECT_EQ(mode_text(Mode::Manual), "Start, then scroll the selected area.");
  EXPECT_EQ(progress(12), "12 frames · Select Done to finish");
  EXPECT_EQ(title(), "Scrolling Capture");
  EXPECT_EQ(start() + done() + cancel(), "StartDoneCancel");

  // Switching language within one test shows that the texts are looked up on each call and not
  // kept from the first. The tag with a region must select Korean as well.
  language("ko-KR");
  EXPECT_EQ(mode_text(Mode::Automatic), "자동으로 스크롤합니다.");
  EXPECT_EQ(mode_text(Mode::AutomaticUnavailable), "자동 입력을 사용할 수 없어 직접 스크롤합니다.");
  EXPECT_EQ(mode_text(Mode::Manual), "시작한 후 선택한 영역을 직접 스크롤하세요.");
  EXPECT_EQ(progress(3), "3개 화면 · 완료를 눌러 마치기");
  EXPECT_EQ(title(), "스크롤 캡처");
  EXPECT_EQ(start() + done() + cancel(), "시작완료취소");
}

TEST_F(ScrollTexts, PanelNeverTakesFocusAndLaysOutItsControls) {
  language("en");
  int toggles = 0, cancels = 0;
  // The first callback belongs to the Start button and the second to Cancel; the counters below
  // would reveal a swap.
  capture::scroll::ControlPanel panel("Start, then scroll the selected area.",
                                      {[&] { ++toggles; }, [&] { ++cancels; }});
  // Scrolling input is meant for the window under the selection, so the panel must neither accept
  // focus nor activate itself when shown.
  EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(panel.windowType(), Qt::Tool);
  EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_EQ(panel.windowTitle(), "Scrolling Capture");
  // The buttons are laid out from the right: Start ends at 335, 15 short of the edge, and Cancel
  // ends at 223, leaving 7 between them.
  EXPECT_EQ(panel.size(), QSize(350, 85));
  EXPECT_EQ(panel.label()->geometry(), QRect(12, 16, 326, 22));
  EXPECT_EQ(panel.start_button()->geometry(), QRect(230, 46, 105, 32));
  EXPECT_EQ(panel.cancel_button()->geometry(), QRect(123, 46, 100, 32));
  EXPECT_EQ(panel.start_button()->text(), "Start");
  EXPECT_EQ(panel.cancel_button()->text(), "Cancel");
  EXPECT_EQ(panel.start_button()->focusPolicy(), Qt::NoFocus);
  // click() works on a panel that was not shown, so the wiring is tested without mapping a window.
  panel.start_button()->click();
  panel.cancel_button()->click();
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(cancels, 1);
}

// A run that ends while its panel is hidden for a frame closes the panel; the frame's end, which
// shows again the windows hidden for it, must not bring the closed panel back.
TEST_F(ScrollTexts, PanelClosedWhileHiddenForAFrameStaysClosed) {
  language("en");
  capture::scroll::ControlPanel panel("Start, then scroll the selected area.", {[] {}, [] {}});
  panel.show();
  // A full round of hiding and showing comes first, to prove that this panel does take part;
  // otherwise the final check could pass for the wrong reason.
  platform::set_own_windows_hidden(true);
  EXPECT_FALSE(panel.isVisible());
  platform::set_own_windows_hidden(false);
  EXPECT_TRUE(panel.isVisible()) << "a frame's end shows the panel again";

  platform::set_own_windows_hidden(true);
  // The panel is invisible already, so dismissing it changes nothing on screen. What has to change
  // is whether the next call shows it again.
  panel.dismiss();
  platform::set_own_windows_hidden(false);
  EXPECT_FALSE(panel.isVisible()) << "the closed panel came back";
}

// ---- the collector ----

uint64_t mix(uint64_t x) {
  // This is the splitmix64 step. Each stage can be reversed, so different inputs give different
  // 64-bit outputs, and neighbouring rows look unrelated.
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// A page of `height` rows, every row unlike any other.
RgbaImage page(uint32_t width, uint32_t height) {
  RgbaImage image(width, height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // The factor 4096 keeps the inputs of different rows apart while x / 3 stays below it, which
      // 48 columns do easily. Dividing by 3 makes runs of three equal pixels.
      const uint64_t v = mix(uint64_t(y) * 4096 + x / 3);
      uint8_t *p = image.at(x, y);
      p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = 255;
    }
  return image;
}

// Copies the rows, so later movement of the page cannot alter a frame already taken. The range has
// to lie inside the image, as nothing here checks it.
RgbaImage rows_of(const RgbaImage &image, uint32_t from, uint32_t count) {
  return RgbaImage(image.width, count, std::vector<uint8_t>(image.row(from), image.row(from) + image.stride() * count));
}

// A window showing `kView` rows of a page; the wheel moves it by `step` rows, the user by `hand`.
struct FakeWindow {
  static constexpr uint32_t kView = 120;
  RgbaImage content = page(48, 1000);
  // First page row in view; move() keeps it at 880 or less so that a full view remains.
  uint32_t top = 0;
  uint32_t step = 50;
  int64_t id = 7;
  uint32_t frames = 0, wheel_turns = 0, window_questions = 0;
  std::optional<std::string> fail_frame_at; // "n:text": frame n (from 1) fails with text
  // Zero means that no frame fails, since the count is 1 by the first comparison. When it is set,
  // fail_frame_at must hold a text too, because it is read without a check.
  uint32_t fail_at = 0;
  std::function<void(uint32_t frame)> on_frame; // after frame n was taken
  // Replaces the answer about the window under the point; left empty, the window's own id is
  // given.
  std::function<std::optional<int64_t>()> under_point;
  bool wheel_fails = false;

  // Stops at the page's end as a real window does: from row 850 a step of 50 moves only 30, and
  // further steps show the same rows.
  void move(uint32_t rows) { top = std::min(top + rows, content.height - kView); }

  Devices devices() {
    // The callbacks hold a pointer to this window, so it must outlive them and stay where it is.
    Devices d;
    d.frame = [this]() -> base::Result<RgbaImage> {
      ++frames;
      if (fail_at == frames) return base::message(*fail_frame_at);
      // The rows are copied before on_frame runs, so a hook that moves the page affects the next
      // frame and not this one.
      RgbaImage shown = rows_of(content, top, kView);
      if (on_frame) on_frame(frames);
      return shown;
    };
    d.window_under_point = [this]() -> std::optional<int64_t> {
      // Counted before under_point is called, so the hook sees the number of the question it is
      // answering.
      ++window_questions;
      return under_point ? under_point() : std::optional<int64_t>(id);
    };
    d.scroll_step = [this]() -> base::Status {
      // A failed turn is counted as well, but the page does not move.
      ++wheel_turns;
      if (wheel_fails) return base::message("no input");
      move(step);
      return {};
    };
    return d;
  }
};

Job job(bool automatic, uint64_t maximum = 80) {
  Job j;
  // No pause between frames, which keeps these runs fast and lets the hooks alone set their
  // course.
  j.interval = 0ms;
  j.maximum_frames = maximum;
  // Matches FakeWindow::id, so an automatic run finds its own window under the point unless a test
  // says otherwise.
  j.window_number = 7;
  j.automatic = automatic;
  return j;
}

// The page's rows [0, rows) exactly.
void expect_page_top(const Collected &collected, const FakeWindow &window, uint32_t rows) {
  const auto *stitched = std::get_if<Stitched>(&collected);
  // A failed ASSERT leaves this helper but not the test that called it; a later std::get<Stitched>
  // there would then throw.
  ASSERT_TRUE(stitched) << (std::holds_alternative<std::string>(collected) ? std::get<std::string>(collected) : "cancelled");
  ASSERT_EQ(stitched->image.width, window.content.width);
  ASSERT_EQ(stitched->image.height, rows);
  // The comparison starts at the page's first row, so a repeated, missing or shifted row anywhere
  // in the result makes it fail.
  EXPECT_EQ(std::memcmp(stitched->image.pixels.data(), window.content.pixels.data(), stitched->image.pixels.size()), 0);
}

TEST(ScrollCollector, AutomaticRunScrollsToTheEndAndStopsAfterTwoFramesThatAddNothing) {
  FakeWindow window;
  auto state = capture::scroll::make_state();
  // Stands in for the press of Start, as the collector gets its phase from this shared state.
  capture::scroll::set_phase(state, Phase::Running);
  std::vector<uint64_t> progress;
  Devices devices = window.devices();
  devices.progress = [&](uint64_t n) { progress.push_back(n); };
  const Collected collected = capture::scroll::collect(job(true), state, devices);
  expect_page_top(collected, window, window.content.height);
  EXPECT_FALSE(std::get<Stitched>(collected).warning);
  // 1000 rows, 120 shown, 50 per step: the first frame and 18 steps add rows, two more add none.
  EXPECT_EQ(window.frames, 1u + 18 + 2);
  ASSERT_FALSE(progress.empty());
  // Progress counts the frames that added rows, not the 21 taken, so the value repeats when a
  // frame brings nothing new.
  EXPECT_EQ(progress.back(), 19u);
  EXPECT_EQ(progress[progress.size() - 2], 19u);
}

TEST(ScrollCollector, ByHandFramesThatAddNothingDoNotEndTheRun) {
  FakeWindow window;
  auto state = capture::scroll::make_state();
  capture::scroll::set_phase(state, Phase::Running);
  // The user scrolls after the 3rd and the 7th frame only; Done after the 10th.
  window.on_frame = [&](uint32_t n) {
    // Frames 5 to 7 show the same rows, a longer standstill than the two that end an automatic
    // run.
    if (n == 3 || n == 7) window.move(70);
    if (n == 10) capture::scroll::set_phase(state, Phase::FinishRequested);
  };
  const Collected collected = capture::scroll::collect(job(false), state, window.devices());
  // A manual run leaves the wheel alone and has no reason to ask which window lies under the
  // point.
  EXPECT_EQ(window.wheel_turns, 0u);
  EXPECT_EQ(window.window_questions, 0u);
  EXPECT_EQ(window.frames, 10u);
  // 120 rows from the first frame and 70 from each of the two moves make 260.
  expect_page_top(collected, window, FakeWindow::kView + 140);
}

TEST(ScrollCollector, TheFrameLimitCountsOnlyFramesThatAddRows) {
  FakeWindow window;
  auto state = capture::scroll::make_state();
  capture::scroll::set_phase(state, Phase::Running);
  // Every other frame shows the page unmoved (the user scrolls by hand between them).
  window.on_frame = [&](uint32_t n) {
    // Moving after frames 2, 4, 6 and 8 puts new rows in frames 3, 5, 7 and 9. With the first
    // frame those are the five allowed, so the run ends without Done.
    if (n % 2 == 0) window.move(40);
  };
  const Collected collected = capture::scroll::collect(job(false, 5), state, window.devices());
  EXPECT_EQ(window.frames, 9u); // frames 1, 3, 5, 7, 9 added rows
  expect_page_top(collected, window, FakeWindow::kView + 4 * 40);
}

TEST(ScrollCollector, AnotherWindowUnderThePointTurnsTheRunToManualSilently) {
  // No window at all under the point has to be treated like a different one.
  for (const bool no_answer : {false, true}) {
    FakeWindow window;
    auto state = capture::scroll::make_state();
    capture::scroll::set_phase(state, Phase::Running);
    window.under_point = [&]() -> std::optional<int64_t> {
      // The first two questions get the right id and allow one wheel turn each; the third finds
      // the change before a third turn is sent.
      if (window.window_questions < 3) return window.id;
      return no_answer ? std::nullopt : std::optional<int64_t>(99);
    };
    window.on_frame = [&](uint32_t n) {
      if (n == 8) capture::scroll::set_phase(state, Phase::FinishRequested);
    };
    const Collected collected = capture::scroll::collect(job(true), state, window.devices());
    EXPECT_EQ(window.wheel_turns, 2u) << no_answer;
    EXPECT_EQ(window.window_questions, 3u) << no_answer; // never asked again once manual
    // Frames 4 to 8 added nothing, and the run went on until Done.
    EXPECT_EQ(window.frames, 8u) << no_answer;
    // Two turns of 50 rows on top of the first 120.
    expect_page_top(collected, window, FakeWindow::kView + 100);
    EXPECT_FALSE(std::get<Stitched>(collected).warning);
  }
}

TEST(ScrollCollector, FailuresEndTheRunWithWhatWasCollected) {
  {
    FakeWindow window;
    window.fail_frame_at = "Display disconnected before capture.";
    window.fail_at = 1;
    auto state = capture::scroll::make_state();
    capture::scroll::set_phase(state, Phase::Running);
    const Collected collected = capture::scroll::collect(job(true), state, window.devices());
    // Nothing was collected before the first frame failed, so the outcome is the error text itself
    // and not an image with a warning.
    ASSERT_TRUE(std::holds_alternative<std::string>(collected));
    EXPECT_EQ(std::get<std::string>(collected), "Display disconnected before capture.");
  }
  {
    FakeWindow window;
    window.fail_frame_at = "Display disconnected before capture.";
    window.fail_at = 4;
    auto state = capture::scroll::make_state();
    capture::scroll::set_phase(state, Phase::Running);
    const Collected collected = capture::scroll::collect(job(true), state, window.devices());
    // Frames 1 to 3 are kept, 120 rows and two steps of 50, and the error of the fourth travels
    // along as the warning.
    expect_page_top(collected, window, FakeWindow::kView + 100);
    EXPECT_EQ(std::get<Stitched>(collected).warning, "Display disconnected before capture.");
  }
  {
    // A frame of another size after the first: the stitcher's message, with the image so far.
    FakeWindow window;
    auto state = capture::scroll::make_state();
    capture::scroll::set_phase(state, Phase::Running);
    Devices devices = window.devices();
    // The flag lives inside the callback and is true for one call, so the first frame has 120 rows
    // and each later one 119.
    devices.frame = [&, first = true]() mutable -> base::Result<RgbaImage> {
      ++window.frames;
      const uint32_t rows = first ? FakeWindow::kView : FakeWindow::kView - 1;
      first = false;
      return rows_of(window.content, window.top, rows);
    };
    const Collected collected = capture::scroll::collect(job(true), state, devices);
    expect_page_top(collected, window, FakeWindow::kView);
    EXPECT_EQ(std::get<Stitched>(collected).warning, "Capture dimensions changed.");
  }
  {
    FakeWindow window;
    window.wheel_fails = true;
    auto state = capture::scroll::make_state();
    capture::scroll::set_phase(state, Phase::Running);
    const Collected collected = capture::scroll::collect(job(true), state, window.devices());
    expect_page_top(collected, window, FakeWindow::kView);
    // The user sees this fixed text; the device's own \"no input\" is not passed on.
    EXPECT_EQ(std::get<Stitched>(collected).warning, "Unable to send scrolling input.");
    // The failed wheel turn ends the run at once, with no second frame taken.
    EXPECT_EQ(window.frames, 1u);
  }
}

TEST(ScrollCollector, CancelBeforeOrDuringYieldsNothing) {
  {
    FakeWindow window;
    auto state = capture::scroll::make_state();
    // Cancelled before the start: collect has to look at the phase before taking its first frame.
    capture::scroll::set_phase(state, Phase::Cancelled);
    EXPECT_TRUE(std::holds_alternative<capture::scroll::Cancelled>(capture::scroll::collect(job(true), state, window.devices())));
    EXPECT_EQ(window.frames, 0u);
  }
  {
    FakeWindow window;
    auto state = capture::scroll::make_state();
    capture::scroll::set_phase(state, Phase::Running);
    Job j = job(true);
    j.interval = 5s; // the wait notices the cancel long before its end
    std::thread user([&] {
      std::this_thread::sleep_for(200ms);
      capture::scroll::set_phase(state, Phase::Cancelled);
    });
    const auto started = std::chrono::steady_clock::now();
    // Only EXPECT is used until the join: an ASSERT would return with the thread still joinable,
    // and destroying such a thread ends the process.
    EXPECT_TRUE(std::holds_alternative<capture::scroll::Cancelled>(capture::scroll::collect(j, state, window.devices())));
    // The bound sits between the cancel at about 200ms and the full wait of 5s, with room for a
    // slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    user.join();
    // The cancel came during the wait after the first frame, and no further frame followed it.
    EXPECT_EQ(window.frames, 1u);
  }
}

TEST(ScrollSettle, WaitsForTwoAlikeFramesAndGivesUpAfterItsAttempts) {
  // Both come from the same pattern, b starting one row lower, so they differ the way two frames
  // of a moving page do.
  const RgbaImage a = page(8, 8), b = rows_of(page(8, 9), 1, 8);
  auto source = [](std::vector<RgbaImage> frames) {
    // Hands out the frames in order and then repeats the last, so asking too often does not run
    // past the end.
    return [frames, i = size_t(0)]() mutable -> base::Result<RgbaImage> { return frames[std::min(i++, frames.size() - 1)]; };
  };
  {
    // The first a differs from b, and the two b frames agree, so the third frame settles it; the a
    // after them would show a search that went on too long.
    auto take = source({a, b, b, a});
    const auto frame = capture::scroll::settled_frame(take, 6);
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(*frame, b);
  }
  {
    uint32_t taken = 0;
    // Odd calls give a and even ones b, so no two frames in a row ever agree.
    auto alternating = [&]() -> base::Result<RgbaImage> { return ++taken % 2 ? a : b; };
    const auto frame = capture::scroll::settled_frame(alternating, 4);
    EXPECT_EQ(taken, 4u);
    ASSERT_TRUE(frame.ok());
    // Giving up is not an error: after four attempts the latest frame, here b, is returned as it
    // is.
    EXPECT_EQ(*frame, b);
  }
  {
    // A failing source ends the wait with the source's own text, not with a frame.
    auto failing = []() -> base::Result<RgbaImage> { return base::message("Empty pixel selection"); };
    const auto frame = capture::scroll::settled_frame(failing, 6);
    ASSERT_FALSE(frame.ok());
    EXPECT_EQ(frame.error(), "Empty pixel selection");
  }
}

} // namespace
