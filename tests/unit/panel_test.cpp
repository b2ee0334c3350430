// The panel's content as it is built from the recent list, the shortcut states and the language;
// the launch window that shows it; focus across rebuilds.

#include "hotkeys/hotkeys.h"
#include "platform/defaults.h"
#include "recent/recent.h"
#include "support/test_support.h"
#include "ui/launch_window.h"
#include "ui/panel.h"
#include "ui/status_item.h"
#include "ui/thumbnails.h"
#include "ui/ui.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Lets tests fill the recent store by hand and then build the panel from it, without a scan. The
// store, the language and the shortcut defaults are process-wide, so setup and teardown reset what
// the tests change.
class PanelContent : public ::testing::Test {
protected:
  void SetUp() override {
    platform::Defaults::standard().set_string_array("AppleLanguages", {"en"});
    ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1); // never the user's thumbnail store
    recent::STORE = {};
  }
  void TearDown() override {
    recent::STORE = {};
    // Nothing is visible any more, so no thumbnail is kept. The jobs still running must end before
    // the cache variable is unset and the temporary directories are deleted.
    ui::thumbnails::retain_visible({});
    EXPECT_TRUE(ui::thumbnails::wait_for_jobs(std::chrono::seconds(10)));
    ::unsetenv("XDG_CACHE_HOME");
    for (const auto kind : app::kAllKinds) platform::Defaults::standard().remove(hotkeys::chord_key(kind));
  }

  // `count` capture files in the folder, newest first in the store.
  void files(size_t count) {
    // The panel takes the store's order as it is, so index 0 counts as the newest. The content is
    // no real picture, since only names and rows matter here.
    recent::STORE.entries.clear();
    for (size_t i = 0; i < count; ++i) {
      const auto path = folder / ("Tovrane Shot " + std::to_string(i) + ".png");
      std::ofstream(path) << "not really a picture";
      recent::STORE.entries.push_back(path.string());
    }
  }

  // Collects the label texts without the empty ones; picture labels and captions still waiting for
  // their text would only add noise.
  static QStringList texts(const QWidget *view) {
    QStringList out;
    for (const QLabel *label : view->findChildren<QLabel *>())
      if (!label->text().isEmpty()) out << label->text();
    return out;
  }

  testing_support::TempDir folder, cache;
};

TEST_F(PanelContent, SizeFollowsTheRowsShown) {
  struct Case {
    size_t files, rows;
    int height, list;
    bool scroller;
  };
  // The panel is 185 pixels plus 43 for each visible row, with at most three visible: 185 + 2 * 43
  // = 271 and 185 + 3 * 43 = 314. From the fourth row on the list scrolls, and 24 files still give
  // only 8 rows.
  const Case cases[] = {{1, 1, 228, 43, false}, {2, 2, 271, 86, false}, {3, 3, 314, 129, false},
                        {4, 4, 314, 129, true},  {24, 8, 314, 129, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.files);
    files(c.files);
    // The content comes without a parent, so whoever asks for it has to delete it or hand it to a
    // parent.
    std::unique_ptr<QWidget> view(ui::panel_content());
    EXPECT_EQ(view->size(), QSize(398, c.height));
    auto *list = view->findChild<QScrollArea *>("recent-list");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->geometry(), QRect(12, 173, 374, c.list));
    // The inner widget has the height of all its rows, 8 * 43 = 344 at most, while the area around
    // it stays at 129.
    EXPECT_EQ(list->widget()->height(), int(43 * c.rows));
    EXPECT_EQ(list->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff, c.scroller);
    // The newest rows, each with its own file-actions button.
    const auto rows = list->widget()->findChildren<QPushButton *>();
    // A QToolButton is not a QPushButton, so the file-actions buttons do not enter this count.
    ASSERT_EQ(rows.size(), qsizetype(c.rows));
    for (size_t j = 0; j < c.rows; ++j) {
      EXPECT_NE(list->widget()->findChild<QWidget *>("open-" + QString::fromStdString(recent::STORE.entries[j])), nullptr);
      EXPECT_NE(list->widget()->findChild<QToolButton *>("more-" + QString::fromStdString(recent::STORE.entries[j])), nullptr);
    }
  }
}

TEST_F(PanelContent, WithoutRowsSaysWhyAndOffersRetryOnlyAfterAFailure) {
  struct Case {
    const char *name;
    bool loading;
    std::optional<std::string> error;
    QString message;
    bool retry;
  };
  // Loading decides the message before the error does, while the Retry button depends on the error
  // alone. That is why a reload after a failure shows the loading text and still offers Retry.
  const Case cases[] = {
      {"no folder", false, std::nullopt, "No captures saved yet", false},
      {"loading", true, std::nullopt, "Loading recent files…", false},
      {"loading after a failure", true, "Permission denied (os error 13)", "Loading recent files…", true},
      {"failed", false, "Permission denied (os error 13)", "Couldn’t load recent files", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    recent::STORE = {};
    recent::STORE.loading = c.loading;
    recent::STORE.error = c.error;
    std::unique_ptr<QWidget> view(ui::panel_content());
    // Without rows the height is fixed, whichever message is shown.
    EXPECT_EQ(view->height(), 237);
    EXPECT_TRUE(texts(view.get()).contains(c.message)) << texts(view.get()).join(" | ").toStdString();
    QPushButton *retry = nullptr;
    for (QPushButton *b : view->findChildren<QPushButton *>())
      if (b->text() == "Retry") retry = b;
    EXPECT_EQ(retry != nullptr, c.retry);
    if (c.error) {
      for (QLabel *label : view->findChildren<QLabel *>()) {
        if (label->text() == c.message) {
          // The label shows a friendly sentence, and the system's own words are kept in its
          // tooltip.
          EXPECT_EQ(label->toolTip().toStdString(), *c.error);
        }
      }
    }
  }
}

TEST_F(PanelContent, RetryRescansAndShowsTheLoadingState) {
  recent::STORE.error = "Permission denied (os error 13)";
  QWidget window;
  QWidget *view = ui::panel_content();
  // The window now owns the content and deletes it, so no unique_ptr may hold it here.
  view->setParent(&window);
  QPushButton *retry = nullptr;
  for (QPushButton *b : view->findChildren<QPushButton *>())
    if (b->text() == "Retry") retry = b;
  ASSERT_NE(retry, nullptr);
  retry->click();
  // No capture folder here: the rescan ends at once, without the error.
  EXPECT_FALSE(recent::STORE.error);
  // Built anew because a panel shows the store as it was when it was built.
  std::unique_ptr<QWidget> after(ui::panel_content());
  EXPECT_TRUE(texts(after.get()).contains("No captures saved yet"));
}

TEST_F(PanelContent, TilesShowShortcutStates) {
  // Nothing is registered here: every kind whose chord is on is unavailable.
  platform::Defaults::standard().set_integer(hotkeys::chord_key(app::CaptureKind::Window), hotkeys::kChordOff);
  std::unique_ptr<QWidget> view(ui::panel_content());
  QWidget *area = view->findChild<QWidget *>("Area");
  QWidget *window = view->findChild<QWidget *>("Window");
  ASSERT_TRUE(area && window);
  EXPECT_EQ(area->toolTip(), "Area · Unavailable");
  EXPECT_EQ(area->accessibleDescription(), "Unavailable");
  // A kind that is turned off has no shortcut text, so nothing follows the separator.
  EXPECT_EQ(window->toolTip(), "Window · ");
  for (QLabel *label : area->findChildren<QLabel *>()) {
    if (label->text() == "Unavailable") {
      EXPECT_EQ(label->font().pixelSize(), 10);
    }
  }
  // The two lower tiles share a row with a gap of 4 pixels: 12 + 184 + 4 = 200.
  EXPECT_EQ(view->findChild<QWidget *>("Full screen")->geometry(), QRect(12, 91, 184, 34));
  EXPECT_EQ(view->findChild<QWidget *>("Scrolling")->geometry(), QRect(200, 91, 184, 34));
}

TEST_F(PanelContent, SpeaksKoreanWhenTheLanguageIsKorean) {
  // A tag with a region must select Korean too, not just the bare "ko" used elsewhere.
  platform::Defaults::standard().set_string_array("AppleLanguages", {"ko-KR"});
  std::unique_ptr<QWidget> view(ui::panel_content());
  const QStringList shown = texts(view.get());
  for (const char *text : {"최근 캡처", "영역", "윈도우", "전체 화면", "스크롤", "아직 저장된 캡처가 없습니다"})
    EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
  // The product name is not translated.
  EXPECT_TRUE(shown.contains("Tovrane Capture"));
}

TEST_F(PanelContent, RowLabelsReplaceInvalidTextAndShowTheExtension) {
  // The byte \xff is never valid in UTF-8, but a Linux file name may contain it. The label must
  // show the replacement character U+FFFD, whose bytes are EF BF BD, in its place.
  const auto odd = folder / "Tovrane Shot \xff.png";
  const auto bare = folder / "tovrane shot";
  std::ofstream(odd) << "x";
  std::ofstream(bare) << "x";
  recent::STORE.entries = {odd.string(), bare.string()};
  std::unique_ptr<QWidget> view(ui::panel_content());
  // The object name goes through the same lossy conversion, so the lookup has to convert the path
  // in the same way.
  QWidget *odd_row = view->findChild<QWidget *>("open-" + QString::fromUtf8(odd.string()));
  ASSERT_NE(odd_row, nullptr);
  EXPECT_EQ(odd_row->accessibleName(), QString::fromUtf8("Tovrane Shot \xEF\xBF\xBD.png"));
  QWidget *bare_row = view->findChild<QWidget *>("open-" + QString::fromStdString(bare.string()));
  ASSERT_NE(bare_row, nullptr);
  // Name and detail captions: the detail stays empty until the date arrives.
  QStringList captions;
  for (QLabel *label : bare_row->findChildren<QLabel *>())
    if (label->pixmap().isNull()) captions << label->text();
  EXPECT_EQ(captions, (QStringList{"tovrane shot", ""}));
}

// A refresh replaces the whole content of the window, so focus has to be found again by object
// name and not by pointer.
TEST_F(PanelContent, LaunchWindowKeepsFocusAndItsTopEdgeAcrossRebuilds) {
  files(2);
  ui::open_capture_window(); // no capture folder here: the rescan keeps the list as it is
  QWidget *window = ui::LAUNCH_WINDOW;
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->isVisible());
  EXPECT_EQ(window->size(), QSize(398, 271));
  const QPoint top_left = window->pos();

  files(3);
  ui::refresh();
  EXPECT_EQ(window->size(), QSize(398, 314));
  // The added row makes the window grow downwards; its top left corner must not move under the
  // user's pointer.
  EXPECT_EQ(window->pos(), top_left);
  const QString row_id = "open-" + QString::fromStdString(recent::STORE.entries[1]);
  QWidget *row = window->findChild<QWidget *>(row_id);
  ASSERT_NE(row, nullptr);
  window->activateWindow();
  row->setFocus();
  // Activation depends on the window system, so the focus is waited for before the rebuild that
  // has to preserve it.
  ASSERT_TRUE(testing_support::pump_until([&] { return window->focusWidget() == row; }, 2s));

  // Becomes null when the widget is deleted, which tells a real rebuild from content that was
  // merely kept.
  const QPointer<QWidget> old_row = row;
  ui::refresh();
  QWidget *again = window->focusWidget();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->objectName(), row_id);
  // Widgets released with deleteLater() go only when this event is delivered, and no event loop
  // has run since the refresh.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(old_row.isNull()) << "the content was not built anew";

  ui::dismiss_panel();
  EXPECT_FALSE(window->isVisible());
}

} // namespace

namespace {

TEST(PanelPlacement, UnderTheIconKeptOnTheScreen) {
  const QRect screen(0, 0, 1920, 1080);
  const QSize panel(398, 314);
  struct Case {
    const char *name;
    QRect icon;
    QPoint pointer;
    QRect expected;
  };
  // The panel is centred on the icon and then pushed back onto the screen. The first icon's centre
  // is x = 910, and 910 - 199 = 711. At the right edge the limit is 1920 - 398 = 1522, and above
  // the bottom bar the top is 1056 - 314 = 742.
  const Case cases[] = {
      {"centred under an icon mid-screen", QRect(900, 0, 22, 24), {}, QRect(711, 24, 398, 314)},
      {"kept inside the right edge", QRect(1897, 1, 22, 22), {}, QRect(1522, 23, 398, 314)},
      {"kept inside the left edge", QRect(2, 1, 22, 22), {}, QRect(0, 23, 398, 314)},
      {"above an icon in a bottom bar", QRect(1800, 1056, 22, 24), {}, QRect(1522, 742, 398, 314)},
      {"at the pointer without an icon rectangle", QRect(), QPoint(1000, 500), QRect(801, 500, 398, 314)},
  };
  for (const Case &c : cases) EXPECT_EQ(ui::panel_frame(c.icon, c.pointer, panel, screen), c.expected) << c.name;
}

TEST(LaunchWindowPlacement, TheScreenUnderThePointerWithItsRightAndBottomEdgesExcluded) {
  // Each pair holds a screen's full rectangle, used to find the pointer, and the usable area that
  // is returned for it.
  const std::vector<std::pair<QRect, QRect>> screens = {
      {QRect(0, 0, 1920, 1080), QRect(0, 24, 1920, 1056)},
      {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1000)},
  };
  const QRect main_area(0, 24, 1920, 1056);
  EXPECT_EQ(ui::launch_area(QPoint(100, 100), screens, main_area), screens[0].second);
  // x = 1920 is the first column of the second screen. If right edges were included, the first
  // screen would claim it as well.
  EXPECT_EQ(ui::launch_area(QPoint(1920, 10), screens, main_area), screens[1].second);
  // The last pixel inside the second screen: 1920 + 1280 - 1 = 3199 and 1024 - 1 = 1023. It lies
  // below the usable area, which ends at 1000, so the match is made on the full rectangle.
  EXPECT_EQ(ui::launch_area(QPoint(3199, 1023), screens, main_area), screens[1].second);
  // Past the right or bottom edge of every screen: the main screen.
  EXPECT_EQ(ui::launch_area(QPoint(3200, 10), screens, main_area), main_area);
  // The first screen is tall enough for y = 1024 but ends at x = 1920, so no screen contains this
  // point.
  EXPECT_EQ(ui::launch_area(QPoint(2000, 1024), screens, main_area), main_area);
  // With no screens and no main area there is nothing to fall back on, and the caller has to cope
  // with an empty result.
  EXPECT_EQ(ui::launch_area(QPoint(10, 10), {}, std::nullopt), std::nullopt);
}

} // namespace
