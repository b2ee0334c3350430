/*
 * Keeps one top-level window and puts a newly built panel into it on every render. Opening closes
 * a shown popover, refreshes the recent list, swaps the content and only then places the window,
 * because centring needs the final size. The swap carries keyboard focus from the old widget tree
 * to the new one by object name.
 */
#include "ui/launch_window.h"

#include "base/threads.h"
#include "capture/destination.h"
#include "recent/recent.h"
#include "toast/toast.h"
#include "ui/controls/controls.h"
#include "ui/panel.h"
#include "ui/status_item.h"
#include "ui/ui.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QWidget>

namespace ui {

QWidget *LAUNCH_WINDOW = nullptr;

namespace {

QWidget *create_window() {
  auto *window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                          Qt::CustomizeWindowHint);
  window->setObjectName("tovrane-launch-window");
  window->setWindowTitle(QStringLiteral("Tovrane Capture"));
  // Closing only hides it; the same window is shown again.
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  // Sized for an empty list at first; render_launch_window fits it to the real content before it
  // is shown.
  window->setFixedSize(kPanelWidth, panel_height(0));
  return window;
}

QWidget *content_of(QWidget *window) { return window->findChild<QWidget *>("tovrane-panel", Qt::FindDirectChildrenOnly); }

} // namespace

std::optional<QRect> launch_area(QPoint pointer, const std::vector<std::pair<QRect, QRect>> &screens,
                                 std::optional<QRect> main_screen) {
  std::vector<QRect> frames;
  // Same order as `screens`, so the index found in `frames` is valid for both.
  for (const auto &screen : screens) frames.push_back(screen.first);
  if (const auto index = toast::screen_under(pointer, frames)) return screens[*index].second;
  return main_screen;
}

void hide_launch_window() {
  if (LAUNCH_WINDOW) LAUNCH_WINDOW->hide();
}

void render_launch_window(QWidget *window) {
  QWidget *old = content_of(window);
  // Read while the old panel is still in place, since hiding it below takes the focus away from
  // its controls.
  const std::optional<QString> focused = controls::focused_id(window);
  QWidget *content = panel_content();
  const QSize size = content->size();
  if (!old || old->size() != size) {
    // Keeps the top edge: the window grows or shrinks downwards, kept on its screen.
    QRect frame(window->geometry().topLeft(), size);
    if (window->isVisible()) {
      if (QScreen *screen = window->screen()) {
        const QRect available = screen->availableGeometry();
        // The top is corrected last, so a window taller than the screen keeps its upper part in
        // view. With a last available row of 799, a 314-high window at 600 would end at 913 and
        // moves up to 486.
        if (frame.bottom() > available.bottom()) frame.moveBottom(available.bottom());
        if (frame.top() < available.top()) frame.moveTop(available.top());
      }
    }
    window->setFixedSize(size);
    window->setGeometry(frame);
  }
  if (old) {
    // Deleted later: the control whose own action asked for this rebuild may still be running.
    old->hide();
    // The old panel stays a child until the event loop deletes it; without its name, content_of
    // can find only the new one.
    old->setObjectName({});
    old->deleteLater();
  }
  content->setParent(window);
  content->move(0, 0);
  // A child added to a window that is already visible stays hidden until it is shown explicitly.
  content->show();
  controls::restore_focus(content, focused);
}

void open_capture_window() {
  if (!base::is_main_thread()) return;
  if (const auto bar = handles(); bar && bar->popover->is_shown()) bar->popover->close();
  capture::remember_front_app();
  recent::refresh();
  if (!LAUNCH_WINDOW) LAUNCH_WINDOW = create_window();
  QWidget *window = LAUNCH_WINDOW;
  render_launch_window(window);
  if (!window->isVisible()) {
    std::vector<std::pair<QRect, QRect>> screens;
    for (QScreen *screen : QGuiApplication::screens()) screens.emplace_back(screen->geometry(), screen->availableGeometry());
    std::optional<QRect> main_screen;
    if (QScreen *primary = QGuiApplication::primaryScreen()) main_screen = primary->availableGeometry();
    if (const auto area = launch_area(QCursor::pos(), screens, main_screen)) {
      // Centres the window with its title bar and borders; expandedTo keeps the size from falling
      // below the content's.
      const QSize size = window->frameGeometry().size().expandedTo(window->size());
      window->move(area->x() + (area->width() - size.width()) / 2, area->y() + (area->height() - size.height()) / 2);
    }
  }
  window->show();
  window->raise();
  window->activateWindow();
}

} // namespace ui
