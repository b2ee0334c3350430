/*
 * Keeps the one settings window and rebuilds its content. show creates the window on first use,
 * then calls render, which builds a fresh canvas for the current tab and lets install swap it for
 * the old one. A click on a tab stores the new index in WINDOW and renders again. Each render also
 * records a stamp of outside state, which is_stale compares with a new one to tell whether another
 * render is due.
 */
#include "ui/preferences/window.h"

#include "base/threads.h"
#include "hotkeys/hotkeys.h"
#include "prefs/capture_folder.h"
#include "prefs/prefs.h"
#include "ui/controls/controls.h"
#include "ui/preferences/rows.h"
#include "ui/preferences/table.h"
#include "ui/preferences/widgets.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

namespace ui::preferences {

namespace {
// A function-local static is constructed on first use, so hooks can be set or read regardless of
// the order in which globals are initialised.
Hooks &stored_hooks() {
  static Hooks h;
  return h;
}
} // namespace

void set_hooks(Hooks h) { stored_hooks() = std::move(h); }
const Hooks &hooks() { return stored_hooks(); }

std::optional<SettingsWindow> WINDOW;

namespace {

constexpr int kWidth = 552;
constexpr int kHeight = 408;
constexpr const char *kContentName = "preferences-content";

QWidget *create_window() {
  // CustomizeWindowHint drops the default title bar buttons, so just those listed appear and there
  // is no maximise button.
  auto *window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                          Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
  window->setFixedSize(kWidth, kHeight); // not resizable; closing only hides it
  if (const QScreen *screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(kWidth / 2, kHeight / 2));
  }
  return window;
}

void add_tabs(QWidget *canvas, uint8_t tab) {
  // The label order must match the cases in render, as the segment index is stored as the tab
  // number.
  const QStringList labels = {tr2("General", "일반"), tr2("Editor", "편집"), tr2("Scrolling", "스크롤"),
                              tr2("Shortcuts", "단축키")};
  // Four segments of 112 make 448, centred in the 462 wide control: they start at 45 + 7 = 52 and
  // leave 52 on the right of the 552 wide window.
  auto *tabs = new SegmentedControl(labels, 112);
  tabs->setObjectName("preferences-tabs");
  set_font(tabs, 13);
  tabs->setSelectedSegment(tab);
  tabs->setAccessibleName(tr2("Settings categories", "설정 범주"));
  ui::controls::on(tabs, [](QObject *sender) {
    auto *control = qobject_cast<SegmentedControl *>(sender);
    if (!control) return;
    const int selected = control->selectedSegment();
    if (selected < 0 || selected > 3) return;
    // Stored before render, which reads the tab from WINDOW and replaces this very control.
    if (WINDOW) WINDOW->tab = uint8_t(selected);
    render();
  });
  tabs->setParent(canvas);
  tabs->setGeometry(45, 15, 462, 30);
}

// The new content takes the old one's place; the old one goes once the event that caused the
// render (perhaps a click on one of its own controls) has been handled.
void install(QWidget *window, QWidget *canvas) {
  for (QWidget *old : window->findChildren<QWidget *>(kContentName, Qt::FindDirectChildrenOnly)) {
    // Deletion is deferred, so the old canvas loses its name at once; otherwise a lookup before
    // then could still find it.
    old->setObjectName({});
    old->hide();
    old->deleteLater();
  }
  canvas->setObjectName(kContentName);
  canvas->setParent(window);
  canvas->move(0, 0);
  // Qt keeps a child added to an already visible window hidden until it is shown explicitly.
  canvas->show();
}

} // namespace

Stamp stamp() {
  Stamp s;
  s.folder = prefs::folder();
  for (size_t i = 0; i < kShortcutRows.size(); ++i)
    s.shortcuts[i] = {hotkeys::ACTIVE.has(kShortcutRows[i].kind), hotkeys::choice(kShortcutRows[i].kind)};
  s.ko = prefs::ko();
  return s;
}

bool same(const Stamp &a, const Stamp &b) {
  if (a.ko != b.ko) return false;
  if (a.folder.has_value() != b.folder.has_value()) return false;
  // Compared as paths, so "/a/b" turning into "/a/b/" causes no rebuild.
  if (a.folder && !same_path(*a.folder, *b.folder)) return false;
  return a.shortcuts == b.shortcuts;
}

bool is_stale() {
  // A hidden window need not be refreshed, since show renders before it appears.
  if (!WINDOW || !WINDOW->window || !WINDOW->window->isVisible()) return false;
  return !same(stamp(), WINDOW->stamp);
}

void render() {
  const Stamp fresh = stamp();
  if (!WINDOW) return;
  WINDOW->stamp = fresh;
  QWidget *window = WINDOW->window;
  if (!window) return;
  const uint8_t tab = WINDOW->tab;

  // Read while the old content is still there, because hiding it in install takes the focus away.
  // The id is then looked up in the new canvas.
  const std::optional<QString> focus = ui::controls::focused_id(window);
  window->setWindowTitle(tr2("Tovrane Capture Settings", "Tovrane Capture 설정"));
  QWidget *canvas = ui::controls::canvas(kWidth, kHeight);
  add_tabs(canvas, tab);
  ui::controls::divider(canvas, 0, 60, kWidth);
  switch (tab) {
  case 0: general(canvas); break;
  case 1: editor(canvas); break;
  case 2: scrolling(canvas); break;
  case 3: shortcuts(canvas); break;
  default: break;
  }
  install(window, canvas);
  ui::controls::restore_focus(canvas, focus);
}

void show() {
  if (!base::is_main_thread()) return;
  if (!WINDOW) {
    QWidget *window = create_window();
    // The tab starts at 0 here and is not reset later, so reopening the window returns to the page
    // last used.
    WINDOW = SettingsWindow{stamp(), window, 0};
  }
  if (!WINDOW->window) return;
  render();
  QWidget *window = WINDOW->window;
  // Clears just the minimised flag, since show alone would leave a minimised window in that state.
  window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
}

} // namespace ui::preferences
