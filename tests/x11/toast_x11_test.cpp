/*
 * Checks where a notice appears, how long it stays and that a newer one replaces it. The first
 * test starts the DISABLED_ one in a child process, which posts from a worker thread and then
 * pumps events until the panel shows and later goes.
 */
#include "toast/toast.h"
#include "support/test_support.h"
#include "support/x11_clients.h"

#include <QCursor>
#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

using testing_support::run_program;
using testing_support::TwoMonitors;

// Qt reads the monitors when it connects, so the check runs in a child started after the split.
TEST(NoticeOnX11, AppearsOnTheMonitorUnderThePointerAndGoes) {
  TwoMonitors monitors;
  ASSERT_TRUE(monitors.ok);
  EXPECT_TRUE(testing_support::run_tests_in_child("NoticeOnTwoMonitors.*", std::chrono::seconds(30)));
}

TEST(NoticeOnTwoMonitors, DISABLED_Child) {
  ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the X server did not report two monitors";
  ASSERT_TRUE(run_program({"xdotool", "mousemove", "1400", "500"}));
  ASSERT_TRUE(testing_support::pump_until([] { return QCursor::pos() == QPoint(1400, 500); }, 2s));

  const auto posted = std::chrono::steady_clock::now();
  // The join blocks this thread before any events are pumped, so show() must return without
  // waiting for it.
  std::thread([] { toast::show("Capture saved"); }).join();
  ASSERT_TRUE(testing_support::pump_until([] { return toast::panel() && toast::panel()->isVisible(); }, 2s));
  const QRect frame = toast::panel()->geometry();
  QScreen *right = QGuiApplication::screenAt(QPoint(1400, 500));
  ASSERT_NE(right, nullptr);
  EXPECT_TRUE(right->geometry().contains(frame)) << frame.x() << "," << frame.y();
  EXPECT_EQ(frame.center().x(), right->availableGeometry().center().x());
  // QRect::bottom() is the last row inside, hence the + 1: with an available area ending at row
  // 799, the panel's last row is 771.
  EXPECT_EQ(frame.bottom() + 1, right->availableGeometry().bottom() + 1 - 28);

  ASSERT_TRUE(testing_support::pump_until([] { return toast::panel() == nullptr; }, 5s));
  EXPECT_GE(std::chrono::steady_clock::now() - posted, 3000ms);
}

TEST(NoticeOnX11, ThreeNoticesInASecondLeaveOnlyTheLast) {
  for (const char *text : {"one", "two", "three"}) {
    toast::show(text);
    // Three rounds take about 600 ms, well within one notice's 3 s, so an unreplaced notice would
    // still be visible below.
    testing_support::pump_for(200ms);
  }
  int visible = 0;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->objectName() == "tovrane-notice" && w->isVisible()) ++visible;
  EXPECT_EQ(visible, 1);
  ASSERT_NE(toast::panel(), nullptr);
  EXPECT_EQ(toast::panel()->accessibleName(), "three");
}
