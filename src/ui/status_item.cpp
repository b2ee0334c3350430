#include "ui/status_item.h"

#include "base/threads.h"
#include "capture/destination.h"
#include "platform/tray_hosts.h"
#include "platform/window_frame.h"
#include "recent/recent.h"
#include "ui/controls/controls.h"
#include "ui/controls/symbols.h"
#include "ui/launch_window.h"
#include "ui/menus.h"
#include "ui/panel.h"
#include "ui/thumbnails.h"
#include "ui/ui.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>

#include <algorithm>
#include <utility>

namespace ui {

std::optional<MenuBar> MENU;

namespace {

const QString kName = QStringLiteral("Tovrane Capture");

// Main-thread storage of the tray's presence: the hosts being watched, and whether the launch
// window was opened because no host shows the icon.
struct Presence {
  platform::TrayHosts *hosts = nullptr;
  bool standing_in = false;
};
Presence PRESENCE;

// An XEmbed icon is a window of ours that the tray takes in; a StatusNotifierItem has none.
QWidget *embedded_window() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") == 0) return w;
  return nullptr;
}

// The tray mark: our monochrome artwork, else the viewfinder glyph, else the letters "TC".
QIcon tray_icon() {
  QIcon icon = symbol("BrandMarkCaptureTemplate");
  if (icon.isNull()) icon = symbol("viewfinder");
  if (!icon.isNull()) return icon;
  QPixmap letters(40, 40);
  letters.fill(Qt::transparent);
  QPainter p(&letters);
  QFont font = p.font();
  font.setPixelSize(20);
  font.setBold(true);
  p.setFont(font);
  p.setPen(QApplication::palette().color(QPalette::WindowText));
  p.drawText(letters.rect(), Qt::AlignCenter, QStringLiteral("TC"));
  return QIcon(letters);
}

QRect available_at(QPoint point) {
  QScreen *screen = QGuiApplication::screenAt(point);
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

// Where the icon is, or a one-point rectangle at the pointer when the tray does not say.
QRect icon_rect() {
  const QRect icon = icon_geometry();
  if (icon.isValid() && !icon.isEmpty()) return icon;
  return QRect(QCursor::pos(), QSize(1, 1));
}

void place(Popover *popover) {
  const QRect icon = icon_geometry();
  const QPoint pointer = QCursor::pos();
  const QPoint anchor = icon.isValid() && !icon.isEmpty() ? icon.center() : pointer;
  popover->setGeometry(panel_frame(icon, pointer, popover->size(), available_at(anchor)));
}

} // namespace

Popover::Popover() : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint) {
  setObjectName("tovrane-popover");
  setWindowTitle(kName);
  // The click that closes the panel is used up: on the tray icon it must not open it again.
  setAttribute(Qt::WA_NoMouseReplay);
  setAttribute(Qt::WA_DeleteOnClose, false);
}

void Popover::set_content(QWidget *content) {
  if (content_) {
    content_->hide();
    content_->deleteLater();
  }
  content_ = content;
  content->setParent(this);
  content->move(0, 0);
  const QPoint top_left = pos();
  resize(content->size());
  if (isVisible()) {
    // Grows or shrinks downwards from a fixed top edge, kept on screen.
    const QRect available = available_at(geometry().center());
    QRect frame(top_left, content->size());
    if (available.isValid()) {
      if (frame.bottom() > available.bottom()) frame.moveBottom(available.bottom());
      if (frame.top() < available.top()) frame.moveTop(available.top());
    }
    setGeometry(frame);
  }
  content->show();
}

void Popover::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  p.setPen(palette().color(QPalette::Mid));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

QRect icon_geometry() {
  if (!MENU || !MENU->item) return {};
  // An icon embedded by an XEmbed tray host is a window of ours inside the host's window, where
  // the toolkit does not follow it: the X server knows where it is.
  // Until the host has taken it in, it has no place on the screen.
  if (QWidget *w = embedded_window()) {
    if (!w->isVisible() || !platform::is_embedded(w)) return {};
    return platform::window_on_screen(w).value_or(QRect());
  }
  // A StatusNotifierItem host keeps the icon's place to itself.
  return MENU->item->geometry();
}

QRect panel_frame(QRect icon, QPoint pointer, QSize size, QRect available) {
  QRect frame(QPoint(0, 0), size);
  if (icon.isValid() && !icon.isEmpty()) {
    frame.moveTopLeft(QPoint(icon.center().x() - size.width() / 2, icon.bottom() + 1));
    // A tray at the bottom of the screen: the panel opens above the icon instead.
    if (available.isValid() && frame.bottom() > available.bottom()) frame.moveBottom(icon.top() - 1);
  } else {
    frame.moveTopLeft(QPoint(pointer.x() - size.width() / 2, pointer.y()));
  }
  if (available.isValid()) {
    frame.moveLeft(std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() + 1 - size.width())));
    frame.moveTop(std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height())));
  }
  return frame;
}

namespace {

// The command menu as a StatusNotifierItem host shows it: the host asks for it on a right click
// (the XFCE panel shows nothing else there) and draws it itself. Its items are made afresh, in the
// current language, each time the host is about to show it.
void fill_host_menu(QMenu *menu) {
  const std::unique_ptr<QMenu> fresh = commands_menu();
  QStringList now, before;
  for (const QAction *a : fresh->actions()) now << a->text();
  for (const QAction *a : menu->actions()) before << a->text();
  if (now == before) return; // the host shows the same items: nothing to send it
  for (QAction *a : menu->actions()) {
    menu->removeAction(a);
    a->deleteLater();
  }
  for (QAction *a : fresh->actions()) {
    fresh->removeAction(a);
    a->setParent(menu);
    menu->addAction(a);
  }
}

void make_item() {
  // Lives to the end of the process, like the panel: nothing owns it that is torn down before the
  // toolkit is.
  auto *item = new QSystemTrayIcon;
  item->setIcon(tray_icon());
  item->setToolTip(kName);
  QObject::connect(item, &QSystemTrayIcon::activated, item, [](QSystemTrayIcon::ActivationReason reason) {
    // The state that came with the click itself, not the keyboard as it is by now. A
    // StatusNotifierItem host passes on the click without it: the server is asked instead, while
    // the key is still held.
    const Qt::KeyboardModifiers held =
        embedded_window() ? QGuiApplication::keyboardModifiers() : QGuiApplication::queryKeyboardModifiers();
    const bool control = held & Qt::ControlModifier;
    switch (reason) {
    case QSystemTrayIcon::Context: status_click(true, control); break;
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick: status_click(false, control); break;
    default: break;
    }
  });
  MENU->item = item;
  item->show();
  if (!embedded_window()) {
    auto *menu = new QMenu;
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
      dismiss_panel();
      fill_host_menu(menu);
    });
    fill_host_menu(menu);
    // Like the icon, the menu lives to the end of the process.
    item->setContextMenu(menu);
  }
}

// The launch window takes the icon's place.
void stand_in() {
  if (PRESENCE.standing_in) return;
  PRESENCE.standing_in = true;
  if (MENU && MENU->popover->is_shown()) MENU->popover->close();
  open_capture_window();
}

// A host shows the icon again: the window that stood in for it goes.
void take_over() {
  if (!std::exchange(PRESENCE.standing_in, false)) return;
  hide_launch_window();
}

// Looks at the hosts again after one came or went.
void hosts_changed() {
  if (!MENU || !PRESENCE.hosts) return;
  if (!MENU->item) {
    // The toolkit decides once, when it makes the icon (or is first asked whether a tray is
    // available), whether it talks to a StatusNotifierItem host or to an XEmbed tray, and keeps that
    // answer for the life of the process; so it is neither asked nor the icon made until a host is
    // there to decide by, and the hosts are looked at here directly.
    if (!PRESENCE.hosts->status_notifier() && !PRESENCE.hosts->xembed()) {
      stand_in();
      return;
    }
    make_item();
  }
  if (icon_shown()) take_over();
  else stand_in();
}

} // namespace

void install() {
  if (!base::is_main_thread() || MENU) return;
  auto *popover = new Popover;
  MENU = MenuBar{nullptr, popover};
  PRESENCE.hosts = new platform::TrayHosts(hosts_changed, qApp);
  hosts_changed();
}

bool icon_shown() {
  if (!MENU || !MENU->item || !PRESENCE.hosts) return false;
  // Each kind of icon shows only in its own kind of host.
  return embedded_window() ? PRESENCE.hosts->xembed() : PRESENCE.hosts->status_notifier();
}

std::optional<MenuBar> handles() {
  if (!base::is_main_thread()) return std::nullopt;
  return MENU;
}

void status_click(bool context, bool control) {
  const auto bar = handles();
  if (context || control) {
    dismiss_panel();
    if (!bar) return;
    const std::unique_ptr<QMenu> menu = commands_menu();
    const QRect icon = icon_rect();
    menu->exec(QPoint(icon.left(), icon.bottom() + 1));
    return;
  }
  if (bar && bar->popover->is_shown()) {
    dismiss_panel();
    return;
  }
  show_panel();
}

void show_panel() {
  const auto bar = handles();
  if (!bar || bar->popover->is_shown()) return;
  hide_launch_window();
  capture::remember_front_app();
  // Every opening asks for fresh thumbnails.
  thumbnails::retain_visible({});
  recent::refresh();
  rebuild_panel(bar->popover);
  place(bar->popover);
  bar->popover->show();
  bar->popover->activateWindow();
  if (QWidget *content = bar->popover->content()) content->show();
}

void rebuild_panel(Popover *popover) {
  std::optional<QString> focused;
  if (popover->content() && popover->isVisible()) focused = controls::focused_id(popover);
  popover->set_content(panel_content());
  controls::restore_focus(popover->content(), focused);
}

} // namespace ui
