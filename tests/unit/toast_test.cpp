#include "toast/toast.h"
#include "support/test_support.h"

#include <QAccessible>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

namespace {
// A text of `chars` characters at 7 points each, wrapping into lines of 16 points.
struct FakeText {
  int chars;
  QSize natural() const { return QSize(chars * 7, 16); }
  int height_for(int width) const {
    const int per_line = std::max(width / 7, 1);
    return 16 * ((chars + per_line - 1) / per_line);
  }
};
} // namespace

TEST(NoticeGeometry, WidthHeightAndPlacement) {
  struct Case {
    const char *name;
    FakeText text;
    QRect available;
    QRect expected;
  };
  const Case cases[] = {
      // One word: the 120-point minimum, the 38-point minimum height, centred, 28 above the bottom.
      {"one word", {4}, QRect(0, 0, 1920, 1050), QRect(900, 1050 - 28 - 38, 120, 38)},
      // Long text: capped at 440 wide, wrapped at 410 points of label width.
      {"long", {200}, QRect(0, 0, 1920, 1050), QRect(740, 1050 - 28 - (16 * 4 + 22), 440, 16 * 4 + 22)},
      // A 100-point-wide screen still gets a 120-point panel.
      {"narrow", {4}, QRect(0, 0, 100, 800), QRect(-10, 800 - 28 - 38, 120, 38)},
      // Between: natural width + 36; a screen 300 wide limits the width to 276.
      {"medium", {20}, QRect(0, 0, 1920, 1050), QRect(1920 / 2 - 88, 1050 - 28 - 38, 176, 38)},
      {"limited", {60}, QRect(0, 0, 300, 600), QRect(12, 600 - 28 - (16 * 2 + 22), 276, 16 * 2 + 22)},
      // Second display, whose available area starts below a top panel.
      {"offset screen", {4}, QRect(1920, 24, 1280, 1000), QRect(1920 + 580, 24 + 1000 - 28 - 38, 120, 38)},
  };
  for (const Case &c : cases) {
    const QRect frame = toast::panel_frame(c.text.natural(), [&](int w) { return c.text.height_for(w); }, c.available);
    EXPECT_EQ(frame, c.expected) << c.name;
  }
}

TEST(NoticeGeometry, ScreenUnderThePointer) {
  const std::vector<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
  struct Case { QPoint p; std::optional<size_t> screen; };
  const Case cases[] = {
      {{10, 10}, 0},
      {{2000, 500}, 1},
      {{1919, 1079}, 0},
      {{1920, 0}, 1},            // right edge of the first belongs to the second
      {{0, 1080}, std::nullopt}, // bottom edge: no display (the main one is used)
      {{3200, 10}, std::nullopt},
      {{-1, 0}, std::nullopt},
  };
  for (const Case &c : cases) EXPECT_EQ(toast::screen_under(c.p, screens), c.screen) << c.p.x() << "," << c.p.y();
}

TEST(Notice, NewestReplacesAtOnceAndLivesThreeSeconds) {
  const auto posted = std::chrono::steady_clock::now();
  toast::show("first");
  toast::show("second");
  std::thread([] { toast::show("third"); }).join(); // from a worker: handed to the main thread
  ASSERT_TRUE(testing_support::pump_until([] { return toast::panel() && toast::panel()->accessibleName() == "third"; }, 2s));
  QWidget *panel = toast::panel();
  EXPECT_TRUE(panel->isVisible());
  EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(panel->windowFlags() & Qt::WindowTransparentForInput);
  EXPECT_TRUE(panel->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  const auto label = panel->findChild<QLabel *>();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "third");
  EXPECT_EQ(label->geometry(), QRect(15, 10, panel->width() - 30, panel->height() - 20));

  testing_support::pump_for(std::chrono::duration_cast<std::chrono::milliseconds>(2700ms - (std::chrono::steady_clock::now() - posted)));
  EXPECT_NE(toast::panel(), nullptr) << "gone before its 3 seconds";
  ASSERT_TRUE(testing_support::pump_until([] { return toast::panel() == nullptr; }, 2s));
  EXPECT_GE(std::chrono::steady_clock::now() - posted, 3000ms);
}

TEST(Notice, MultiLineTextGrowsThePanel) {
  toast::show("Could not complete the action.");
  ASSERT_TRUE(testing_support::pump_until([] { return toast::panel() != nullptr; }, 1s));
  const int one_line = toast::panel()->height();
  toast::show("Could not complete the action.\nNo displays are connected.");
  ASSERT_NE(toast::panel(), nullptr);
  EXPECT_GT(toast::panel()->height(), one_line);
  toast::hide();
  EXPECT_EQ(toast::panel(), nullptr);
}
