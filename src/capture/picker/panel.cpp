/*
 * Builds the picker's fixed-size dialog and forwards its events to the callbacks in Actions.
 * present shows it; retire hides it, waits until the X server has caught up and silences the close
 * report. The scroll area starts without content: the owner of the panel sets its widget.
 */
#include "capture/picker/panel.h"

#include "capture/picker/layout.h"
#include "prefs/prefs.h"
#include "ui/controls/controls.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>

#include <xcb/xcb.h>

#include <cstdlib>

namespace capture::picker {

namespace {
constexpr int WIDTH = 600, HEIGHT = 428;

// Frames given from the window's bottom-left corner, as the layout of the panel is drawn.
QRect from_bottom(int x, int y, int width, int height) { return {x, HEIGHT - y - height, width, height}; }

QString text(const char *english, const char *korean) { return QString::fromStdString(prefs::text(english, korean)); }
} // namespace

// The search, refresh, cancel and scrolled callbacks are called without a check, so they must be
// set; only `closed` may be empty.
Panel::Panel(Actions actions)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      actions_(std::move(actions)) {
  setWindowTitle(text("Choose a window to capture", "캡처할 창 선택"));
  setFixedSize(WIDTH, HEIGHT);

  search_ = new QLineEdit(this);
  // Measured from the bottom, 388 with height 27 becomes a top edge of 428 - 388 - 27 = 13.
  search_->setGeometry(from_bottom(16, 388, 365, 27));
  search_->setPlaceholderText(text("Search apps or windows", "앱 또는 창 검색"));
  search_->setClearButtonEnabled(true);
  connect(search_, &QLineEdit::textChanged, this, [this] { actions_.search(); });

  refresh_ = ui::controls::button(text("Refresh", "새로고침"), [this](QObject *) { actions_.refresh(); });
  refresh_->setParent(this);
  refresh_->setGeometry(from_bottom(390, 386, 98, 30));
  cancel_ = ui::controls::button(text("Cancel", "취소"), [this](QObject *) { actions_.cancel(); });
  cancel_->setParent(this);
  cancel_->setGeometry(from_bottom(493, 386, 92, 30));
  // Escape cancels wherever the focus is, the search field included.
  auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, [this] { actions_.cancel(); });

  scroll_ = new QScrollArea(this);
  // Takes the lower 377 of the 428 units, which leaves the top 51 for the search row.
  scroll_->setGeometry(from_bottom(0, 0, WIDTH, int(metrics::MIN_DOCUMENT_HEIGHT)));
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The document keeps the size it was given, so one taller than the viewport scrolls instead of
  // being fitted to it.
  scroll_->setWidgetResizable(false);
  scroll_->viewport()->setAutoFillBackground(false);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { actions_.scrolled(); });
}

void Panel::present() {
  QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
  // The pointer may be on no screen; with no primary screen either, the window is shown without
  // being placed.
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    QRect place(QPoint(), size());
    place.moveCenter(screen->availableGeometry().center());
    move(place.topLeft());
  }
  show();
  raise();
  activateWindow();
  search_->setFocus(Qt::ActiveWindowFocusReason);
}

void Panel::retire() {
  retired_ = true;
  hide();
  // A round trip on the toolkit's connection: the server has unmapped the window when it answers.
  auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  // On platforms other than X11 there is no connection and the wait is skipped. The reply's
  // content is not used, but the caller owns its memory; free also accepts the null of a failed
  // request.
  if (xcb_connection_t *c = x11 ? x11->connection() : nullptr)
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void Panel::closeEvent(QCloseEvent *event) {
  // The callback may retire this panel, but must not delete it at once: the event is still being
  // handled.
  if (!retired_ && actions_.closed) actions_.closed();
  event->accept();
}

} // namespace capture::picker
