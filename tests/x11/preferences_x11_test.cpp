// The settings window on a real X server, driven by real pointer clicks: the Shortcuts page
// against another program holding a combination, the after-capture choice followed by a capture
// from the keyboard, the language switch, and a screenshot of every page.

#include "app/actions.h"
#include "app/delegate.h"
#include "base/changed.h"
#include "capture/screen.h"
#include "hotkeys/hotkeys.h"
#include "platform/defaults.h"
#include "platform/own_windows.h"
#include "prefs/capture_folder.h"
#include "report/log.h"
#include "support/test_support.h"
#include "support/x11_clients.h"
#include "ui/preferences/widgets.h"
#include "ui/preferences/window.h"
#include "ui/ui.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWindow>

#include <cstdlib>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::pump_until;
using testing_support::run_program;

namespace {

using testing_support::OtherClient;

platform::Defaults &store() { return platform::Defaults::standard(); }

constexpr uint16_t kAltShift = XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT;

QWidget *window() { return ui::preferences::WINDOW ? ui::preferences::WINDOW->window.data() : nullptr; }

QWidget *content() {
  return window() ? window()->findChild<QWidget *>("preferences-content", Qt::FindDirectChildrenOnly) : nullptr;
}

template <typename T> T *control(const char *identifier) { return content() ? content()->findChild<T *>(identifier) : nullptr; }

bool click(QPoint global) {
  return run_program({"xdotool", "mousemove", std::to_string(global.x()), std::to_string(global.y()), "click", "1"});
}

bool click(QWidget *widget) { return widget && click(widget->mapToGlobal(widget->rect().center())); }

// Waits until a render has replaced the content the window had.
bool rerendered(const QWidget *before) {
  return pump_until([before] { return content() && content() != before && content()->isVisible(); }, 5s);
}

// Opens the pop-up with a click and clicks its item `index`.
void choose(QComboBox *box, int index) {
  ASSERT_TRUE(box);
  ASSERT_TRUE(click(box));
  ASSERT_TRUE(pump_until([box] { return box->view()->isVisible() && box->view()->window()->windowHandle() &&
                                        box->view()->window()->windowHandle()->isExposed(); }, 5s));
  testing_support::pump_for(100ms); // the list settles where its style puts it
  QAbstractItemView *view = box->view();
  const QRect item = view->visualRect(box->model()->index(index, 0));
  ASSERT_TRUE(click(view->viewport()->mapToGlobal(item.center())));
  // The choice may re-render the page, which takes the pop-up with it.
  const QPointer<QComboBox> chosen(box);
  ASSERT_TRUE(pump_until([chosen] { return !chosen || !chosen->view()->isVisible(); }, 5s));
}

// Clicks the page's segment in the tab control.
void open_tab(int tab) {
  auto *tabs = control<ui::preferences::SegmentedControl>("preferences-tabs");
  ASSERT_TRUE(tabs);
  const QWidget *before = content();
  const int left = (tabs->width() - 4 * 112) / 2;
  ASSERT_TRUE(click(tabs->mapToGlobal(QPoint(left + 112 * tab + 56, tabs->height() / 2))));
  ASSERT_TRUE(rerendered(before));
  ASSERT_EQ(ui::preferences::WINDOW->tab, tab);
}

// Whether `window` (and the window manager's frame around it) is off the screen as the X server
// has it, not only hidden as far as the toolkit knows: until then a click where it was lands on it.
bool off_the_screen(QWidget *window) {
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  bool off = true;
  for (xcb_window_t w = xcb_window_t(window->winId()); w && off && !xcb_connection_has_error(c);) {
    if (auto *attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr)) {
      off = attributes->map_state != XCB_MAP_STATE_VIEWABLE;
      std::free(attributes);
    }
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    w = tree && tree->parent != tree->root ? tree->parent : 0;
    std::free(tree);
  }
  xcb_disconnect(c);
  return off;
}

void wait_shown() {
  ASSERT_TRUE(window());
  ASSERT_TRUE(pump_until([] { return window()->isVisible() && window()->windowHandle()->isExposed() ; }, 5s));
  testing_support::pump_for(150ms);
}

// The window's pixels as the X server has them.
QImage screenshot(const std::string &name) {
  testing_support::pump_for(150ms);
  const QRect frame(window()->mapToGlobal(QPoint(0, 0)), window()->size());
  const QImage image = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
  image.save(QString::fromStdString(testing_support::artefact_path(name).string()));
  return image;
}

std::string last_event() {
  const auto &events = report::events();
  return events.empty() ? std::string() : events.back().substr(9);
}

QString text_at(int x, int y) {
  for (QLabel *label : content()->findChildren<QLabel *>())
    if (label->geometry().topLeft() == QPoint(x, y)) return label->text();
  return {};
}

// A row's pop-up: the one on the row, whatever width its chords ask for.
QComboBox *chord_popup(int row) {
  for (QComboBox *box : content()->findChildren<QComboBox *>())
    if (box->y() == 116 + 36 * row) return box;
  return nullptr;
}

class SettingsOnX11 : public ::testing::Test {
protected:
  void SetUp() override {
    store().set_string_array("AppleLanguages", {"en"});
    for (const app::CaptureKind kind : app::kAllKinds) store().remove(hotkeys::chord_key(kind));
    store().remove("screenshotPostAction");
    store().remove("captureLanguageMode");
    base::set_changed_listener(ui::refresh);
    app::DelegateHooks c;
    c.dismiss_panel = ui::dismiss_panel;
    c.show_preferences = ui::preferences::show;
    delegate = std::make_unique<app::AppDelegate>(std::move(c));
    app::set_delegate(delegate.get());
    ui::preferences::set_hooks({.dismiss_panel = ui::dismiss_panel,
                                .setting_chosen = [this] { delegate->install_menu(); }});
    ASSERT_TRUE(run_program({"xdotool", "mousemove", "960", "540"}));
  }
  void TearDown() override {
    hotkeys::unregister_all();
    base::set_changed_listener(nullptr);
    hotkeys::set_hooks({});
    ui::preferences::set_hooks({});
    if (window()) delete window();
    ui::preferences::WINDOW.reset();
    app::set_delegate(nullptr);
    prefs::SELECTED.reset();
    store().set_string_array("AppleLanguages", {"en"});
    for (const app::CaptureKind kind : app::kAllKinds) store().remove(hotkeys::chord_key(kind));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  std::unique_ptr<app::AppDelegate> delegate;
};

} // namespace

TEST_F(SettingsOnX11, ACombinationHeldElsewhereIsUnavailableUntilRetrySucceeds) {
  std::vector<app::CaptureKind> started;
  hotkeys::set_hooks({[&](app::CaptureKind kind) { started.push_back(kind); }});
  auto other = std::make_unique<OtherClient>();
  ASSERT_TRUE(other->grab('4', kAltShift));
  hotkeys::register_all();
  ASSERT_FALSE(hotkeys::ACTIVE.has(app::CaptureKind::Area));

  delegate->preferences();
  wait_shown();
  open_tab(3);
  // Only the Area row, whose combination the other program holds, is unavailable.
  EXPECT_EQ(text_at(275, 120), "Unavailable");
  for (int row = 1; row < 4; ++row) EXPECT_EQ(text_at(275, 120 + 36 * row), "") << row;
  ASSERT_TRUE(control<QPushButton>("retryShortcuts"));
  screenshot("settings-shortcuts-unavailable.png");

  // Retry while the other program still holds it: logged, still unavailable.
  QWidget *before = content();
  ASSERT_TRUE(click(control<QPushButton>("retryShortcuts")));
  ASSERT_TRUE(pump_until([] { return last_event() == "Retried keyboard shortcuts"; }, 5s));
  testing_support::pump_for(200ms);
  EXPECT_EQ(content(), before) << "nothing it shows changed, so nothing is re-rendered";
  EXPECT_EQ(text_at(275, 120), "Unavailable");

  // Once it lets go, Retry registers Area and the page follows.
  other.reset();
  ASSERT_TRUE(click(control<QPushButton>("retryShortcuts")));
  ASSERT_TRUE(rerendered(before));
  EXPECT_TRUE(hotkeys::ACTIVE.has(app::CaptureKind::Area));
  EXPECT_EQ(text_at(275, 120), "");
  EXPECT_FALSE(control<QPushButton>("retryShortcuts"));
  EXPECT_EQ(text_at(25, 289), "Start a capture with these shortcuts while using another app.");
  screenshot("settings-shortcuts.png");

  // Choosing another chord for Window with the pointer re-registers it at once.
  before = content();
  choose(chord_popup(1), 1);
  ASSERT_TRUE(rerendered(before));
  EXPECT_EQ(store().integer(hotkeys::chord_key(app::CaptureKind::Window)), 1);
  EXPECT_EQ(chord_popup(1)->currentText(), "Ctrl+Shift+W");
  started.clear();
  ASSERT_TRUE(run_program({"xdotool", "key", "ctrl+shift+w"}));
  ASSERT_TRUE(pump_until([&] { return !started.empty(); }, 3s));
  EXPECT_EQ(started.front(), app::CaptureKind::Window);

  // Off is never unavailable, even for a combination someone else holds.
  OtherClient holder;
  before = content();
  choose(chord_popup(2), 3);
  ASSERT_TRUE(rerendered(before));
  ASSERT_TRUE(holder.grab('3', kAltShift));
  hotkeys::register_all();
  ui::refresh();
  EXPECT_EQ(text_at(275, 188), "");
  EXPECT_FALSE(control<QPushButton>("retryShortcuts"));
}

TEST_F(SettingsOnX11, TheChosenAfterCaptureActionIsWhatTheNextCaptureDoes) {
  testing_support::TempDir folder;
  ASSERT_TRUE(prefs::adopt(folder.path().string()).ok());
  hotkeys::set_hooks({app::start_shortcut});
  capture::screen::set_own_windows_hook(capture::screen::hide_own_windows);
  hotkeys::register_all();
  ASSERT_TRUE(hotkeys::ACTIVE.has(app::CaptureKind::Full));
  QMainWindow menu_host;
  delegate->host_menu(&menu_host);

  // Opened the way the main menu's Settings item opens it.
  delegate->preferences();
  wait_shown();
  EXPECT_EQ(control<QComboBox>("screenshotPostAction")->currentText(), "Open annotation editor");
  choose(control<QComboBox>("screenshotPostAction"), 0);
  EXPECT_EQ(store().string("screenshotPostAction"), "none");
  EXPECT_EQ(control<QComboBox>("screenshotPostAction")->currentText(), "Save only");
  screenshot("settings-general.png");

  ASSERT_TRUE(run_program({"xdotool", "key", "alt+shift+3"}));
  std::vector<std::filesystem::path> files;
  ASSERT_TRUE(pump_until([&] {
    files.clear();
    for (const auto &e : std::filesystem::directory_iterator(folder.path()))
      if (e.path().extension() == ".png" && e.path().filename().string()[0] != '.') files.push_back(e.path());
    return !files.empty();
  }, 20s));
  EXPECT_EQ(files.front().filename().string().rfind("Tovrane Shot", 0), 0u);
  ASSERT_TRUE(pump_until([] { return last_event() == "Image saved"; }, 5s));

  // The language: the window and the main menu switch at once.
  ASSERT_TRUE(pump_until([] { return window()->isVisible(); }, 5s));
  window()->activateWindow();
  wait_shown();
  const QWidget *before = content();
  choose(control<QComboBox>("captureLanguageMode"), 2);
  ASSERT_TRUE(rerendered(before));
  EXPECT_EQ(store().string_array("AppleLanguages"), std::vector<std::string>{"ko"});
  EXPECT_EQ(window()->windowTitle(), "Tovrane Capture 설정");
  EXPECT_EQ(menu_host.menuBar()->actions().at(1)->text(), "파일");
  EXPECT_EQ(control<QComboBox>("screenshotPostAction")->currentText(), "저장만");
  screenshot("settings-general-korean.png");
  before = content();
  choose(control<QComboBox>("captureLanguageMode"), 1);
  ASSERT_TRUE(rerendered(before));
  EXPECT_EQ(window()->windowTitle(), "Tovrane Capture Settings");
  EXPECT_EQ(menu_host.menuBar()->actions().at(1)->text(), "File");
}

TEST_F(SettingsOnX11, EveryPageAsTheUserSeesIt) {
  delegate->preferences();
  wait_shown();
  screenshot("settings-general-nofolder.png");
  open_tab(1);
  const QImage editor = screenshot("settings-editor.png");
  // The colour well shows the default red in its middle.
  auto *well = control<ui::preferences::ColorWell>("annotationColor");
  ASSERT_TRUE(well);
  const QPoint middle = well->mapTo(window(), well->rect().center());
  const QColor shown = editor.pixelColor(middle);
  EXPECT_NEAR(shown.red(), 255, 8);
  EXPECT_NEAR(shown.green(), 59, 8);
  EXPECT_NEAR(shown.blue(), 48, 8);
  // "Custom…" opens the colour chooser and stores nothing until a colour is picked there.
  store().remove("annotationColor");
  choose(control<QComboBox>("annotationColorPreset"), 8);
  ASSERT_TRUE(pump_until([] { return ui::preferences::ColorWell::chooser() && ui::preferences::ColorWell::chooser()->isVisible(); }, 5s));
  EXPECT_FALSE(store().has("annotationColor"));
  ui::preferences::ColorWell::chooser()->setCurrentColor(QColor(0, 122, 255));
  ui::preferences::ColorWell::chooser()->accept();
  ASSERT_TRUE(pump_until([] { return !ui::preferences::ColorWell::chooser() || off_the_screen(ui::preferences::ColorWell::chooser()); }, 5s));
  EXPECT_EQ(store().string("annotationColor"), "0,0.47843137254901963,1,1");
  EXPECT_EQ(control<QComboBox>("annotationColorPreset")->currentText(), "Blue");
  // The stepper's arrows, clicked: the upper one steps up, the lower one down.
  store().remove("annotationLineWidth");
  auto *width = control<ui::preferences::Stepper>("annotationLineWidth");
  ASSERT_TRUE(width);
  ASSERT_TRUE(click(width->mapToGlobal(QPoint(width->width() / 2, 5))));
  ASSERT_TRUE(pump_until([] { return store().real("annotationLineWidth") == 5.0; }, 3s));
  EXPECT_EQ(text_at(322, 218), "5 pt");
  ASSERT_TRUE(click(width->mapToGlobal(QPoint(width->width() / 2, width->height() - 5))));
  ASSERT_TRUE(pump_until([] { return store().real("annotationLineWidth") == 4.0; }, 3s));
  EXPECT_EQ(text_at(322, 218), "4 pt");
  open_tab(2);
  screenshot("settings-scrolling.png");
  open_tab(3);
  screenshot("settings-shortcuts-page.png");
  open_tab(0);
  EXPECT_TRUE(control<QComboBox>("captureLanguageMode"));
}

namespace {

// The room a closed pop-up gives its text, as its style draws it.
int text_room(const QComboBox *box) {
  QStyleOptionComboBox option;
  option.initFrom(box);
  option.frame = box->hasFrame();
  option.currentText = box->currentText();
  return box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box).width();
}

} // namespace

TEST_F(SettingsOnX11, EveryChordReadsWholeInItsPopUpInBothLanguages) {
  delegate->preferences();
  wait_shown();
  open_tab(3);
  for (const char *language : {"en", "ko"}) {
    SCOPED_TRACE(language);
    store().set_string_array("AppleLanguages", {language});
    for (int chord = 0; chord < 4; ++chord) {
      SCOPED_TRACE("chord " + std::to_string(chord));
      const QWidget *before = content();
      for (const app::CaptureKind kind : app::kAllKinds) store().set_integer(hotkeys::chord_key(kind), chord);
      ui::preferences::render();
      ASSERT_TRUE(rerendered(before));
      int left = -1;
      for (int row = 0; row < 4; ++row) {
        QComboBox *box = chord_popup(row);
        ASSERT_TRUE(box) << "row " << row;
        EXPECT_LE(box->fontMetrics().horizontalAdvance(box->currentText()), text_room(box)) << box->currentText().toStdString();
        // Every title of the pop-up fits it, not only the chosen one.
        for (int i = 0; i < box->count(); ++i) EXPECT_LE(box->fontMetrics().horizontalAdvance(box->itemText(i)), text_room(box)) << i;
        EXPECT_EQ(box->geometry().right(), 525) << "the pop-ups end at the page's right margin";
        if (left < 0) left = box->x();
        EXPECT_EQ(box->x(), left) << "the pop-ups are one column";
        // Nothing on the row reaches into the pop-up.
        for (QLabel *label : content()->findChildren<QLabel *>())
          if (label->isVisible() && label->geometry().intersects(QRect(0, box->y(), 552, box->height())))
            EXPECT_LT(label->geometry().right(), box->x()) << label->text().toStdString();
      }
    }
    // The widest chords, as the user sees them, with one pop-up open.
    const QWidget *before = content();
    for (const app::CaptureKind kind : app::kAllKinds) store().set_integer(hotkeys::chord_key(kind), 2);
    ui::preferences::render();
    ASSERT_TRUE(rerendered(before));
    QComboBox *box = chord_popup(0);
    ASSERT_TRUE(click(box));
    ASSERT_TRUE(pump_until([box] { return box->view()->isVisible() && box->view()->window()->windowHandle()->isExposed(); }, 5s));
    testing_support::pump_for(150ms); // the list settles where its style puts it
    QAbstractItemView *view = box->view();
    for (int i = 0; i < box->count(); ++i)
      EXPECT_LE(view->fontMetrics().horizontalAdvance(box->itemText(i)), view->visualRect(box->model()->index(i, 0)).width()) << i;
    const QRect page(window()->mapToGlobal(QPoint(0, 0)), window()->size());
    const QRect shown = page.united(view->window()->geometry());
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height()).toImage();
    image.save(QString::fromStdString(testing_support::artefact_path(std::string("settings-chord-popup-") + language + ".png").string()));
    ASSERT_TRUE(run_program({"xdotool", "key", "Escape"}));
    ASSERT_TRUE(pump_until([box] { return !box->view()->isVisible(); }, 5s));
  }
}
