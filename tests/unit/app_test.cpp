/*
 * Checks the decisions made at launch and behind the menu: when an update check is due, when the
 * launch window opens, what the menu holds and which widget an edit action reaches. A Recorder
 * supplies the hooks of an AppDelegate, and each hook appends a word to one list, so a test can
 * compare both the order and the number of calls. Stored settings are written to the shared
 * Defaults before the delegate acts on them. Work the delegate puts off, such as opening the
 * launch window, arrives only while the test pumps the event loop.
 */
#include "app/delegate.h"
#include "app/main_menu.h"
#include "platform/defaults.h"
#include "report/log.h"
#include "support/test_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;

TEST(UpdateTick, AgeRules) {
  const double now = 1'800'000'000.0;
  struct Case { double last; bool due; };
  // The limit is one day and includes its end: an age of 86,399 s is not due, 86,400 s is. NaN
  // makes ordered comparisons false, so a plain "age >= 86400" would never come due; a damaged or
  // future time has to lead to a check instead.
  const Case cases[] = {
      {0, true},                                           // never checked
      {now + 10, true},                                    // recorded in the future
      {now - 86'399, false},
      {now - 86'400, true},
      {now - 1, false},
      {std::numeric_limits<double>::quiet_NaN(), true},
      {std::numeric_limits<double>::infinity(), true},     // age −∞
  };
  for (const Case &c : cases) EXPECT_EQ(app::update_check_due(c.last, now), c.due) << c.last;
  // 1.7e9 seconds after 1970 falls in late 2023, so a clock counting from system start would fail
  // here.
  EXPECT_GT(app::now_seconds(), 1.7e9);
}

TEST(Launch, ShowPanelArgumentMustMatchExactly) {
  using A = std::vector<std::string>;
  EXPECT_TRUE(app::wants_show_panel(A{"/usr/bin/tovrane-capture", "--show-panel"}));
  EXPECT_TRUE(app::wants_show_panel(A{"--show-panel"})); // the program path counts too
  EXPECT_FALSE(app::wants_show_panel(A{"/usr/bin/tovrane-capture", "--show-panel=1"}));
  EXPECT_FALSE(app::wants_show_panel(A{"/usr/bin/tovrane-capture", "--Show-Panel"}));
  EXPECT_FALSE(app::wants_show_panel(A{"/usr/bin/tovrane-capture", "-show-panel"}));
}

namespace {
// The hooks capture this, so a Recorder has to stay in place and outlive the delegate. The tests
// declare it before the delegate, which is therefore destroyed first.
struct Recorder {
  std::vector<std::string> calls;
  app::DelegateHooks delegate_hooks() {
    app::DelegateHooks c;
    c.register_shortcuts = [this] { calls.push_back("shortcuts"); };
    c.install_status_item = [this] { calls.push_back("status item"); };
    c.open_capture_window = [this] { calls.push_back("launch window"); };
    c.begin_update_check = [this](bool interactive) { calls.push_back(interactive ? "check (asked)" : "check"); };
    c.dismiss_panel = [this] { calls.push_back("dismiss"); };
    c.show_preferences = [this] { calls.push_back("preferences"); };
    c.unregister_shortcuts = [this] { calls.push_back("unregister"); };
    return c;
  }
};
} // namespace

TEST(Launch, FirstLaunchRunsTheSequenceInOrderAndOpensTheLaunchWindowLater) {
  auto &d = platform::Defaults::standard();
  d.remove("capture.didIntroduceMenu");
  d.remove("capture.outputFolderBookmark");
  // Ten seconds is far inside the day, so no "check" entry can upset the exact list compared
  // below.
  d.set_real("capture.lastSuccessfulUpdateCheck", app::now_seconds() - 10); // no check due
  Recorder r;
  app::AppDelegate delegate(r.delegate_hooks());
  // Taken before finished(), so the 250 ms lower bound at the end cannot come out short by the
  // time finished() itself takes.
  const auto start = std::chrono::steady_clock::now();
  delegate.finished({"tovrane-capture"});
  // Compared before the event loop has run: these two hooks are called inside finished(), the
  // window hook is not.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"shortcuts", "status item"}));
  ASSERT_FALSE(report::events().empty());
  EXPECT_NE(report::events().back().find(" Application launched"), std::string::npos);
  ASSERT_TRUE(testing_support::pump_until([&] { return r.calls.size() == 3; }, 2s));
  EXPECT_EQ(r.calls.back(), "launch window");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
}

TEST(Launch, LaterLaunchOpensTheLaunchWindowOnlyWhenAsked) {
  for (const bool asked : {false, true}) {
    platform::Defaults::standard().set_boolean("capture.didIntroduceMenu", true);
    Recorder r;
    app::AppDelegate delegate(r.delegate_hooks());
    std::vector<std::string> args{"tovrane-capture"};
    if (asked) args.push_back("--show-panel");
    delegate.finished(args);
    // The round without the argument has no event to wait for, so it waits a fixed time, well
    // beyond the 250 ms that the first-launch test sets as the least delay.
    testing_support::pump_for(600ms);
    // Searched rather than compared whole, because this test does not control whether an update
    // check is recorded as well.
    const bool opened = std::find(r.calls.begin(), r.calls.end(), "launch window") != r.calls.end();
    EXPECT_EQ(opened, asked);
  }
}

TEST(Launch, ReopenOpensTheLaunchWindowOnlyWithoutAVisibleTitledWindow) {
  Recorder r;
  app::AppDelegate delegate(r.delegate_hooks());
  // It is visible but has no title bar, so it must not keep reopen() from opening the launch
  // window.
  QWidget frameless(nullptr, Qt::Window | Qt::FramelessWindowHint);
  frameless.show();
  EXPECT_TRUE(delegate.reopen());
  EXPECT_EQ(r.calls, (std::vector<std::string>{"launch window"}));
  QMainWindow titled;
  titled.show();
  EXPECT_TRUE(delegate.reopen());
  EXPECT_EQ(r.calls.size(), 1u);
  titled.hide();
  EXPECT_TRUE(delegate.reopen());
  EXPECT_EQ(r.calls.size(), 2u);
}

TEST(MainMenu, TitlesFollowTheLanguageAndRebuildOnChange) {
  auto &d = platform::Defaults::standard();
  d.set_string_array("AppleLanguages", {"en"});
  Recorder r;
  app::AppDelegate delegate(r.delegate_hooks());
  QMainWindow window;
  delegate.host_menu(&window);
  // Flattens the menu bar into one list: items are indented by two spaces and followed by "|" and
  // their shortcut, so an item without one ends in a bare "|". The actions are fetched anew on
  // each call, so nothing points into a menu that has been rebuilt.
  auto titles = [&] {
    std::vector<std::string> out;
    for (QAction *menu : window.menuBar()->actions()) {
      out.push_back(menu->text().toStdString());
      for (QAction *item : menu->menu()->actions())
        if (!item->isSeparator()) out.push_back("  " + item->text().toStdString() + "|" + item->shortcut().toString().toStdString());
    }
    return out;
  };
  const std::vector<std::string> english = {
      "Tovrane Capture", "  Settings…|Ctrl+,", "  Check for Updates…|", "  Quit Tovrane Capture|Ctrl+Q",
      "File", "  Save…|Ctrl+S",
      "Edit", "  Undo|Ctrl+Z", "  Redo|Ctrl+Shift+Z", "  Cut|Ctrl+X", "  Copy|Ctrl+C", "  Paste|Ctrl+V", "  Select All|Ctrl+A",
      "Window", "  Close|Ctrl+W"};
  EXPECT_EQ(titles(), english);

  d.set_string_array("AppleLanguages", {"ko-KR"});
  // Takes no window: the rebuilt menu has to land on the one given to host_menu() earlier.
  delegate.install_menu();
  const std::vector<std::string> korean = {
      "Tovrane Capture", "  환경설정…|Ctrl+,", "  업데이트 확인…|", "  Tovrane Capture 종료|Ctrl+Q",
      "파일", "  저장…|Ctrl+S",
      "편집", "  실행 취소|Ctrl+Z", "  다시 실행|Ctrl+Shift+Z", "  오려두기|Ctrl+X", "  복사|Ctrl+C", "  붙여넣기|Ctrl+V", "  전체 선택|Ctrl+A",
      "윈도우", "  닫기|Ctrl+W"};
  EXPECT_EQ(titles(), korean);

  // The first two items go to the delegate; Settings dismisses the panel first.
  window.menuBar()->actions()[0]->menu()->actions()[0]->trigger();
  window.menuBar()->actions()[0]->menu()->actions()[1]->trigger();
  EXPECT_EQ(r.calls, (std::vector<std::string>{"dismiss", "preferences", "check (asked)"}));
  // Back to English, so the toolkit's own texts in later tests of this process are English again.
  d.set_string_array("AppleLanguages", {"en"});
  delegate.install_menu();
  d.remove("AppleLanguages");
}

TEST(MainMenu, EditActionsReachTheFocusedWidget) {
  QMainWindow window;
  // setCentralWidget() passes ownership to the window, so the field is not deleted here.
  auto *field = new QLineEdit("hello world");
  window.setCentralWidget(field);
  window.show();
  QApplication::setActiveWindow(&window);
  field->setFocus();
  // Focus arrives through the event loop, and the actions below go to whichever widget has it.
  ASSERT_TRUE(testing_support::pump_until([&] { return field->hasFocus(); }, 2s));
  // Clears any selection that came with the focus, so the one found below can only come from the
  // action. The steps then build on each other: cut needs the selection, and undo needs the cut.
  field->deselect();
  EXPECT_TRUE(app::send_action("selectAll:"));
  EXPECT_EQ(field->selectedText(), "hello world");
  EXPECT_TRUE(app::send_action("cut:"));
  EXPECT_EQ(field->text(), "");
  EXPECT_TRUE(app::send_action("undo:"));
  EXPECT_EQ(field->text(), "hello world");
  EXPECT_FALSE(app::send_action("saveDocument:")); // nobody here saves documents
  EXPECT_TRUE(app::send_action("performClose:"));
  EXPECT_FALSE(window.isVisible());
}
