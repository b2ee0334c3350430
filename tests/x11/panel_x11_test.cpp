// The tray icon, its panel and the launch window under a real tray host (trayer), driven by real
// pointer clicks through xdotool.
#include "app/actions.h"
#include "base/changed.h"
#include "hotkeys/hotkeys.h"
#include "platform/defaults.h"
#include "platform/own_windows.h"
#include "prefs/capture_folder.h"
#include "recent/recent.h"
#include "report/log.h"
#include "support/test_support.h"
#include "support/x11_clients.h"
#include "ui/launch_window.h"
#include "ui/panel.h"
#include "ui/status_item.h"
#include "ui/thumbnails.h"
#include "ui/ui.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <fstream>
#include <sys/time.h>

#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using testing_support::pump_until;
using testing_support::run_program;

namespace {

// A capture folder of pictures with distinct colours, one minute apart, the newest last.
void fill_folder(const std::filesystem::path &folder, int count) {
  // With four colours taken in turn, picture i gets colour i % 4: picture 0 is red and picture 23,
  // the last of 24, gets index 3, amber. Tests that sample a thumbnail's pixels rely on this.
  const QColor colours[] = {QColor(220, 60, 60), QColor(60, 160, 80), QColor(50, 90, 220), QColor(230, 170, 40)};
  for (int i = 0; i < count; ++i) {
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(colours[i % 4]);
    // The white block begins 40 pixels in from the left and top, so the picture's margin keeps its
    // base colour and can be sampled there.
    QPainter(&image).fillRect(40, 40, 120, 80, Qt::white);
    const auto path = folder / ("Tovrane Shot 2026-12-17 at 09." + std::to_string(10 + i) + ".png");
    ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
    // The pictures are written within moments of each other, so their times are set by hand to
    // give a definite order: picture 0 gets 1800000000 and picture 23 gets 1800001380, 23 minutes
    // later. The first element is the access time, the second the modification time.
    const timeval times[2] = {{1800000000 + i * 60, 0}, {1800000000 + i * 60, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
  }
}

// Moves the real pointer, holds the given keys down, clicks and lets the keys go again. The result
// is that of the click itself; a key release that fails does not change it.
bool click(QPoint at, const char *button = "1", const std::vector<std::string> &keys = {}) {
  if (!run_program({"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y())})) return false;
  // The pointer is moved by another process, so the toolkit learns of it a little later. Running
  // out of time here is not a failure: the click is sent anyway.
  pump_until([&] { return QCursor::pos() == at; }, 2s);
  for (const auto &k : keys)
    if (!run_program({"xdotool", "keydown", k})) return false;
  const bool clicked = run_program({"xdotool", "click", button});
  for (const auto &k : keys) run_program({"xdotool", "keyup", k});
  return clicked;
}

// Returns void because gtest's ASSERT macros return from the function without a value. Grabbing
// window 0 takes the area from the whole screen, so window frames and anything lying over the area
// are in the picture too.
void keep_screenshot(const QRect &area, const std::string &name) {
  QScreen *screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  ASSERT_TRUE(shot.save(QString::fromStdString(testing_support::artefact_path(name).string())));
}

// Null both when no popup is open and when the open popup is some other kind of widget.
QMenu *open_menu() { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); }

// Separators become "-", so one list comparison checks the texts, their order and their grouping.
QStringList titles(const QMenu *menu) {
  QStringList out;
  for (const QAction *a : menu->actions()) out << (a->isSeparator() ? QString("-") : a->text());
  return out;
}

// Menus run their own event loop until they close: this looks at the next one that opens, from
// inside that loop, and then closes it with the Escape key.
class MenuWatch {
public:
  // Make the watch before the click that opens the menu: the timer has to be running already when
  // the menu's own event loop takes over, because code after the click may not run until the menu
  // closes.
  explicit MenuWatch(std::function<void(QMenu *)> inspect) : inspect_(std::move(inspect)) {
    timer_.setInterval(20);
    // The lambda holds `this`, which is sound because the timer is a member: destroying the watch
    // destroys the timer and its connection, and it goes before inspect_, which is declared
    // earlier.
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QMenu *menu = open_menu();
      if (!menu || !menu->isVisible() || seen_) return;
      // Set before pumping, since pump_for handles events and the timer would fire again within
      // it; without the mark the same menu would be inspected a second time from inside the first
      // inspection.
      seen_ = true;
      testing_support::pump_for(100ms); // painted
      inspect_(menu);
      // Started detached so that this handler returns at once and the menu's loop is free to
      // receive the key.
      QProcess::startDetached("xdotool", {"key", "Escape"});
    });
    timer_.start();
  }
  // True once a menu was seen and has closed.
  bool wait() {
    // Both conditions are needed: before the menu opens there is no menu either, and while it is
    // being inspected seen_ is already true. False after five seconds means that no menu came up
    // or that it did not close.
    return pump_until([&] { return seen_ && !open_menu(); }, 5s);
  }

private:
  std::function<void(QMenu *)> inspect_;
  QTimer timer_;
  // Never reset, so one watch inspects one menu; make a new one for each menu expected.
  bool seen_ = false;
};

// Gives each test a folder of 24 pictures adopted as the capture folder, an installed tray icon
// and a thumbnail cache of its own. The settings, hooks and stores it touches are global to the
// process, so whatever a test changes beyond what SetUp and TearDown put back must be restored by
// that test.
class TrayPanel : public ::testing::Test {
protected:
  void SetUp() override {
    // The tests compare English texts, and the language setting would otherwise carry over from
    // whatever ran before.
    platform::Defaults::standard().set_string_array("AppleLanguages", {"en"});
    ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1); // never the user's thumbnail store
    fill_folder(folder.path(), 24);
    auto adopted = prefs::adopt(folder.path().string());
    ASSERT_TRUE(adopted.ok()) << adopted.error();
    // Connects the panel's tiles to the real capture start; the test that clicks a tile depends on
    // it.
    ui::set_hooks({.start_capture = app::start});
    base::set_changed_listener(ui::refresh);
    ui::install();
    ASSERT_TRUE(ui::MENU);
    // Trayer embeds the icon and then reports where it is.
    // Embedded: trayer gave it its size in its bar at the top right of the screen.
    ASSERT_TRUE(pump_until([] { return ui::icon_geometry().width() >= 16 && ui::icon_geometry().top() >= 0; }, 10s))
        << "the tray host did not embed the icon";
    // Read only after the wait above, when the icon has its place in the bar. Tests aim their
    // clicks at this rectangle and measure the panel and menus against it.
    icon = ui::icon_geometry();
  }
  void TearDown() override {
    if (QWidget *popup = QApplication::activePopupWidget()) popup->close();
    ui::dismiss_panel();
    // Hooks and listener are taken away before the folder selection is reset below, so that change
    // can no longer reach ui::refresh through the listener.
    ui::set_hooks({});
    base::set_changed_listener(nullptr);
    pump_until([] { return !QApplication::activePopupWidget(); }, 2s);
    prefs::SELECTED.reset();
    ui::thumbnails::retain_visible({});
    // Thumbnail jobs run in the background. They are waited for here because the folder and cache
    // members are destroyed after TearDown, and a job should not outlive them.
    EXPECT_TRUE(ui::thumbnails::wait_for_jobs(std::chrono::seconds(10)));
    ::unsetenv("XDG_CACHE_HOME");
  }

  bool panel_shown() const { return ui::MENU->popover->isVisible(); }

  testing_support::TempDir folder, cache;
  QRect icon;
};

TEST_F(TrayPanel, LeftClickOpensThePanelUnderTheIconAndASecondClickClosesIt) {
  ASSERT_TRUE(click(icon.center()));
  ASSERT_TRUE(pump_until([&] { return panel_shown(); }, 5s));
  // The newest eight files, each with its thumbnail.
  ASSERT_TRUE(pump_until([] {
    // The scan lists all 24 files, but only the eight rows on show get pictures. Both are checked,
    // so a half-filled list or a thumbnail still being decoded keeps the wait going.
    if (recent::STORE.loading || recent::STORE.entries.size() != 24) return false;
    int shown = 0;
    for (const auto &[path, entry] : ui::thumbnails::ENTRIES) shown += entry.image ? 1 : 0;
    return shown == 8;
  }, 30s)); // a ceiling: two decodes at a time on a loaded machine
  // A condition that is never true makes this a plain wait that keeps handling events; its result
  // is ignored on purpose. The same form is used further down.
  pump_until([] { return false; }, 150ms); // the last thumbnails painted
  const QRect frame = ui::MENU->popover->geometry();
  EXPECT_EQ(frame.size(), QSize(398, 314));
  EXPECT_GE(frame.top(), icon.bottom());
  EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(frame));
  // The icon sits near the right edge of the screen, so the panel may have to move left to fit; up
  // to one panel width between the centres is accepted.
  EXPECT_LE(std::abs(frame.center().x() - icon.center().x()), 398) << "not under the icon";
  keep_screenshot(frame, "panel.png");

  // Pixels from the X server: the newest row's thumbnail is blue-ish (file 23 → colour 3: amber).
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
  // Samples the point (24, 194) within the panel. Amber (230, 170, 40) passes both limits below;
  // the blue (50, 90, 220) and green (60, 160, 80) pictures fail on red, and the white block would
  // fail on blue.
  const QColor thumb = shot.pixelColor(12 + 8 + 4, 173 + 5 + 16);
  EXPECT_GT(thumb.red(), 180) << thumb.name().toStdString();
  EXPECT_LT(thumb.blue(), 120) << thumb.name().toStdString();

  // A rebuild while the panel stays open asks for no thumbnail again.
  const auto requests = [] {
    // Copying the shared pointers keeps the old requests alive, so a later request cannot reuse an
    // old one's address. That makes comparing pointers a true test of whether a request is the
    // same one.
    std::map<std::string, std::shared_ptr<ui::thumbnails::Request>> out;
    for (const auto &[path, entry] : ui::thumbnails::ENTRIES) out[path] = entry.request;
    return out;
  };
  const auto first = requests();
  ui::refresh();
  EXPECT_EQ(requests(), first);

  ASSERT_TRUE(click(icon.center()));
  ASSERT_TRUE(pump_until([&] { return !panel_shown(); }, 3s));
  // The window is gone already; the extra time lets a late event from the same click show itself,
  // in case it would open the panel again.
  testing_support::pump_for(300ms);
  EXPECT_FALSE(panel_shown()) << "the closing click opened the panel again";

  // Opening it again asks for every thumbnail anew.
  ASSERT_TRUE(click(icon.center()));
  ASSERT_TRUE(pump_until([&] { return panel_shown(); }, 5s));
  const auto second = requests();
  ASSERT_EQ(second.size(), first.size());
  for (const auto &[path, request] : second) EXPECT_NE(request, first.at(path)) << path;
}

TEST_F(TrayPanel, TilesShowTheShortcutsAndUnavailableForOneAnotherProgramHolds) {
  // Another program holds Alt+Shift+W before the shortcuts are registered.
  int screen = 0;
  xcb_connection_t *other = xcb_connect(nullptr, &screen);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
  xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(other);
  xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, 'w');
  ASSERT_NE(codes, nullptr);
  // A key grab matches the exact modifier state, so the key is grabbed four times: plain, with Num
  // Lock (Mod2), with Caps Lock, and with both. With fewer, the shortcut would be held only in
  // some lock states.
  for (const int locks : {0, int(XCB_MOD_MASK_2), int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK)})
    xcb_grab_key(other, 1, root, uint16_t(XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT | locks), codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  std::free(codes);
  xcb_key_symbols_free(symbols);
  // Requests are buffered and the server handles those of one connection in order, so a reply to
  // this later one shows that the grabs before it were dealt with.
  std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr)); // the grabs are in place
  hotkeys::register_all();
  EXPECT_TRUE(hotkeys::ACTIVE.has(app::CaptureKind::Area));
  EXPECT_FALSE(hotkeys::ACTIVE.has(app::CaptureKind::Window));

  ASSERT_TRUE(click(icon.center()));
  ASSERT_TRUE(pump_until([&] { return panel_shown(); }, 5s));
  // Finds a tile's shortcut label by its right alignment; null if the tile has none, and the last
  // one if there are several.
  const auto shortcut = [](QWidget *tile) {
    QLabel *right = nullptr;
    for (QLabel *label : tile->findChildren<QLabel *>())
      if (label->alignment() & Qt::AlignRight) right = label;
    return right;
  };
  QLabel *area = shortcut(ui::MENU->popover->content()->findChild<QWidget *>("Area"));
  QLabel *window = shortcut(ui::MENU->popover->content()->findChild<QWidget *>("Window"));
  ASSERT_TRUE(area && window);
  EXPECT_EQ(area->text(), "Alt+Shift+4");
  EXPECT_EQ(area->font().pixelSize(), 12);
  EXPECT_EQ(window->text(), "Unavailable");
  EXPECT_EQ(window->font().pixelSize(), 10);
  pump_until([] { return false; }, 100ms);
  keep_screenshot(ui::MENU->popover->geometry(), "panel-shortcuts.png");
  hotkeys::unregister_all();
  // The server drops a client's grabs when its connection closes, which frees Alt+Shift+W for the
  // tests that follow.
  xcb_disconnect(other);
}

TEST_F(TrayPanel, TheFourShortcutsShowWholeInOneSizeInBothLanguages) {
  const auto shortcut = [](QWidget *tile) {
    QLabel *right = nullptr;
    for (QLabel *label : tile->findChildren<QLabel *>())
      if (label->alignment() & Qt::AlignRight) right = label;
    return right;
  };
  hotkeys::register_all();
  // Two languages by three chords gives six openings of the panel, each with all four tiles
  // checked.
  for (const char *language : {"en", "ko"}) {
    for (const int chord : {0, 1, 2}) {
      SCOPED_TRACE(std::string(language) + " chord " + std::to_string(chord));
      platform::Defaults::standard().set_string_array("AppleLanguages", {language});
      for (const app::CaptureKind kind : app::kAllKinds) platform::Defaults::standard().set_integer(hotkeys::chord_key(kind), chord);
      // Registered again after the settings change so that the tiles show the new chord.
      hotkeys::register_all();
      ASSERT_TRUE(click(icon.center()));
      ASSERT_TRUE(pump_until([&] { return panel_shown(); }, 5s));
      std::set<int> sizes;
      for (const char *tile : {"Area", "Window", "Full screen", "Scrolling"}) {
        QWidget *button = ui::MENU->popover->content()->findChild<QWidget *>(tile);
        ASSERT_TRUE(button) << tile;
        QLabel *keys = shortcut(button);
        ASSERT_TRUE(keys) << tile;
        // The first letter of the tile's name picks the key: Area 4, Window W, Full screen 3,
        // Scrolling 5.
        const std::string full = hotkeys::shortcut_text(uint8_t(chord), tile[0] == 'A' ? '4' : tile[0] == 'W' ? 'W' : tile[0] == 'F' ? '3' : '5');
        EXPECT_EQ(keys->text().toStdString(), full) << tile << ": cut";
        // The drawn text must fit the label's width. As it is right-aligned, it begins at the
        // label's right end less this same advance, and the name check below uses that point
        // rather than the label's left edge.
        EXPECT_LE(keys->fontMetrics().horizontalAdvance(keys->text()), keys->width()) << tile;
        EXPECT_GE(keys->font().pixelSize(), 10) << tile;
        sizes.insert(keys->font().pixelSize());
        // The shortcut stays clear of the tile's name.
        for (QLabel *label : button->findChildren<QLabel *>())
          if (label != keys && !label->text().isEmpty() && label->geometry().intersected(keys->geometry()).height() > 2)
            EXPECT_LT(label->x() + label->fontMetrics().horizontalAdvance(label->text()), keys->x() + keys->width() - keys->fontMetrics().horizontalAdvance(keys->text()))
                << tile << ": the shortcut runs into the name";
      }
      // The set holds distinct sizes: 12, 12, 12, 12 leaves one entry, while 12, 12, 10, 12 leaves
      // two and fails.
      EXPECT_EQ(sizes.size(), 1u) << "the shortcuts come in " << sizes.size() << " sizes";
      if (chord == 2) {
        pump_until([] { return false; }, 100ms);
        keep_screenshot(ui::MENU->popover->geometry(), std::string("panel-shortcuts-ctrl-alt-shift-") + language + ".png");
      }
      // Closed before the next round, because a click on the icon with the panel open would close
      // it instead of opening it.
      ui::dismiss_panel();
      ASSERT_TRUE(pump_until([&] { return !panel_shown(); }, 3s));
    }
  }
  hotkeys::unregister_all();
  platform::Defaults::standard().set_string_array("AppleLanguages", {"en"});
  // SetUp sets the language but not the chords, so they have to be removed here or later tests
  // would see the last chord tried.
  for (const app::CaptureKind kind : app::kAllKinds) platform::Defaults::standard().remove(hotkeys::chord_key(kind));
}

TEST_F(TrayPanel, RightClickAndCtrlClickOpenTheCommandMenu) {
  for (const bool with_control : {false, true}) {
    SCOPED_TRACE(with_control ? "ctrl+click" : "right click");
    MenuWatch watch([&](QMenu *menu) {
      EXPECT_FALSE(panel_shown());
      const QStringList expected = {"Area Capture", "Window Capture", "Full Screen Capture", "Scrolling Capture", "-",
                                    "Settings…", "Check for Updates…", "Open Capture Folder", "Report a Problem…", "-", "Quit"};
      EXPECT_EQ(titles(menu), expected);
      EXPECT_LE(std::abs(menu->geometry().top() - icon.bottom()), 2) << "not under the icon";
      if (!with_control) keep_screenshot(menu->geometry(), "command-menu.png");
    });
    // Ctrl is held through a left click, which must open the menu and not the panel; the
    // inspection above checks that the panel stays shut.
    if (with_control) ASSERT_TRUE(click(icon.center(), "1", {"ctrl"}));
    else ASSERT_TRUE(click(icon.center(), "3"));
    ASSERT_TRUE(watch.wait());
  }
}

TEST_F(TrayPanel, ClickWhileTheLaunchWindowShowsOpensThePanelAndHidesTheWindow) {
  ASSERT_TRUE(run_program({"xdotool", "mousemove", "700", "500"}));
  ui::open_capture_window();
  QWidget *window = ui::LAUNCH_WINDOW;
  ASSERT_NE(window, nullptr);
  // Centred on the screen under the pointer, in its loading state (another folder than before);
  // the title bar the window manager adds afterwards may shift it by half its height.
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(window->size(), QSize(398, 237));
  EXPECT_LE(std::abs(window->geometry().center().x() - available.center().x()), 2);
  EXPECT_LE(std::abs(window->geometry().center().y() - available.center().y()), 20);
  // Taken at the loading height of 237. The list adds 77 pixels to reach 314; growing about the
  // centre would lift the top by about 38, which the limit of 30 below catches.
  const int top = window->geometry().top();
  // The list arrives: the window grows downwards from its top edge.
  ASSERT_TRUE(pump_until([&] { return window->isVisible() && !recent::STORE.loading; }, 5s));
  // The window manager answers the new size on its own time.
  EXPECT_TRUE(pump_until([&] { return window->size() == QSize(398, 314); }, 3s));
  EXPECT_LE(std::abs(window->geometry().top() - top), 30);
  pump_until([] { return false; }, 300ms);
  keep_screenshot(window->frameGeometry(), "launch-window.png");

  // Opening it again while it shows does not move it.
  const QPoint placed = window->pos();
  // The pointer goes elsewhere first, so a window that placed itself anew by the pointer would
  // have a reason to move.
  ASSERT_TRUE(run_program({"xdotool", "mousemove", "100", "900"}));
  ui::open_capture_window();
  testing_support::pump_for(100ms);
  EXPECT_EQ(window->pos(), placed);

  ASSERT_TRUE(click(icon.center()));
  ASSERT_TRUE(pump_until([&] { return panel_shown(); }, 5s));
  EXPECT_FALSE(window->isVisible());
}

TEST_F(TrayPanel, ARowsFileActionsButtonOpensItsMenuUnderItWhileThePanelStays) {
  ASSERT_TRUE(click(icon.center()));
  ASSERT_TRUE(pump_until([&] { return panel_shown() && !recent::STORE.loading; }, 5s));
  const std::string newest = recent::STORE.entries.front();
  QWidget *actions = ui::MENU->popover->content()->findChild<QWidget *>("more-" + QString::fromStdString(newest));
  ASSERT_NE(actions, nullptr);
  const QRect button(actions->mapToGlobal(QPoint(0, 0)), actions->size());
  MenuWatch watch([&](QMenu *menu) {
    EXPECT_EQ(titles(menu), (QStringList{"Open", "Show in File Manager", "-", "Edit", "Extract Text (OCR)", "Pin to Screen", "-",
                                         "Move to Trash"}));
    // Under the button; moved left only as far as the screen's edge asks.
    EXPECT_EQ(menu->geometry().top(), button.bottom() + 1);
    // QRect's right() is the last pixel inside, hence the + 1. On a screen 1920 wide with a menu
    // 200 wide the limit is 1720: a button at 1500 gives a menu at 1500, one at 1800 gives 1720.
    EXPECT_EQ(std::min(button.left(), QGuiApplication::primaryScreen()->geometry().right() + 1 - menu->width()),
              menu->geometry().left());
    EXPECT_TRUE(panel_shown());
    QRect both = menu->geometry().united(ui::MENU->popover->geometry());
    keep_screenshot(both, "file-menu.png");
  });
  ASSERT_TRUE(click(button.center()));
  ASSERT_TRUE(watch.wait());
}

TEST_F(TrayPanel, WithoutACaptureFolderTheLaunchWindowSaysNothingIsSavedYet) {
  prefs::SELECTED.reset();
  ui::open_capture_window();
  QWidget *window = ui::LAUNCH_WINDOW;
  ASSERT_TRUE(pump_until([&] { return window->isVisible(); }, 5s));
  // With no folder selected there is nothing to scan, so the window stays at its smaller height of
  // 237.
  EXPECT_FALSE(recent::STORE.loading);
  EXPECT_EQ(window->size(), QSize(398, 237));
  QStringList texts;
  for (QLabel *label : window->findChildren<QLabel *>("", Qt::FindChildrenRecursively))
    if (label->isVisible()) texts << label->text();
  EXPECT_TRUE(texts.contains("No captures saved yet")) << texts.join(" | ").toStdString();
  pump_until([] { return false; }, 300ms);
  keep_screenshot(window->frameGeometry(), "launch-window-empty.png");
  ui::dismiss_panel();
  EXPECT_FALSE(window->isVisible());
}

TEST_F(TrayPanel, KeyboardFocusSurvivesARebuildAndEscapeCloses) {
  ASSERT_TRUE(click(icon.center()));
  ASSERT_TRUE(pump_until([&] { return panel_shown() && !recent::STORE.loading; }, 5s));
  // The row's button is known by its object name, made from the file's path. A rebuild replaces
  // the widgets, so the name is what can be compared afterwards, not the pointer.
  const QString id = "more-" + QString::fromStdString(recent::STORE.entries[1]);
  QWidget *actions = ui::MENU->popover->content()->findChild<QWidget *>(id);
  ASSERT_NE(actions, nullptr);
  actions->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(pump_until([&] { return ui::MENU->popover->focusWidget() == actions; }, 2s));
  ui::refresh(); // as a scan result or a settings change does
  QWidget *focused = ui::MENU->popover->focusWidget();
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(focused->objectName(), id);
  // The name alone would also match the button of the replaced content, so the focused widget must
  // belong to the current one.
  EXPECT_TRUE(ui::MENU->popover->content()->isAncestorOf(focused)) << "focus stayed in the old content";
  ASSERT_TRUE(run_program({"xdotool", "key", "Escape"}));
  EXPECT_TRUE(pump_until([&] { return !panel_shown(); }, 3s));
}

TEST_F(TrayPanel, TheIconStaysInTheTrayAcrossACapture) {
  // A capture hides this program's windows around the grab; the icon belongs to the tray's bar.
  platform::set_own_windows_hidden(true);
  platform::set_own_windows_hidden(false);
  testing_support::pump_for(300ms);
  // The position must be exactly the one SetUp recorded: an icon taken out of the bar and embedded
  // again could come back elsewhere.
  EXPECT_EQ(ui::icon_geometry(), icon);
  ASSERT_TRUE(click(icon.center()));
  EXPECT_TRUE(pump_until([&] { return panel_shown(); }, 5s));
}

TEST_F(TrayPanel, ClickingATileStartsThatCapture) {
  ASSERT_TRUE(click(icon.center()));
  ASSERT_TRUE(pump_until([&] { return panel_shown(); }, 5s));
  QWidget *tile = ui::MENU->popover->content()->findChild<QWidget *>("Window");
  ASSERT_NE(tile, nullptr);
  // The point is given in the tile's own coordinates and turned into a place on the screen for the
  // real pointer.
  ASSERT_TRUE(click(tile->mapToGlobal(QPoint(40, 17))));
  ASSERT_TRUE(pump_until([] {
    for (const auto &line : report::events())
      if (line.ends_with("Capture requested: Window")) return true;
    return false;
  }, 5s));
  EXPECT_FALSE(panel_shown());
}

// The program itself: the launch window comes up 0.25 s after the start with --show-panel, and on
// a first launch without a capture folder; a later plain start shows nothing.
TEST(LaunchWindow, OpensOnShowPanelAndOnAFirstLaunchWithoutAFolder) {
  struct Case {
    const char *name;
    QStringList arguments;
    bool introduced; // the introduction was given on an earlier launch
    bool expected;
  };
  const Case cases[] = {
      {"first launch", {}, false, true},
      {"--show-panel", {"--show-panel"}, true, true},
      {"plain start", {}, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir config;
    // The stream is a temporary, so the file is closed and complete when this statement ends,
    // before the program starts and reads it.
    if (c.introduced) std::ofstream(config / "defaults.json") << R"({"capture.didIntroduceMenu": true})";
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TOVRANE_CONFIG_DIR", QString::fromStdString(config.path().string()));
    program.setProcessEnvironment(env);
    program.start(TOVRANE_PROGRAM_PATH, c.arguments);
    ASSERT_TRUE(program.waitForStarted(5000));
    // Lists the visible windows of this one process that match. A search that times out or exits
    // with an error counts as no windows, so the waits around it simply try again.
    const auto found = [&](QStringList criteria) {
      QProcess search;
      search.start("xdotool", QStringList{"search", "--onlyvisible", "--pid", QString::number(program.processId())} + criteria);
      if (!search.waitForFinished(3000) || search.exitCode() != 0) return QStringList();
      return QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    };
    // The tray icon's window carries the program's name too; the launch window is the panel's width.
    const auto window_up = [&] {
      for (const QString &id : found({"--name", "^Tovrane Capture$"})) {
        QProcess geometry;
        geometry.start("xdotool", {"getwindowgeometry", id});
        if (geometry.waitForFinished(3000) && geometry.readAllStandardOutput().contains("Geometry: 398x")) return true;
      }
      return false;
    };
    if (c.expected) {
      EXPECT_TRUE(pump_until(window_up, 10s));
    } else {
      // Launched: its tray icon is up. The window would follow within 0.25 s.
      ASSERT_TRUE(pump_until([&] { return !found({"--class", ""}).isEmpty(); }, 10s));
      // More than three times the 0.25 s delay, so a window that was going to open would be up by
      // now.
      testing_support::pump_for(800ms);
      EXPECT_FALSE(window_up());
    }
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(5000));
  }
}

} // namespace
