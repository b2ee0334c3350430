#include "platform/own_windows.h"

#include "platform/window_frame.h"

#include <QApplication>
#include <QPointer>
#include <QRectF>
#include <QThread>
#include <QVariant>
#include <QWindow>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>
#include <vector>
#include <xcb/xcb.h>

namespace platform {
namespace {
std::vector<QPointer<QWidget>> &hidden_windows() {
  static std::vector<QPointer<QWidget>> windows;
  return windows;
}

// The window of ours that had the focus when the windows were hidden.
QPointer<QWidget> ACTIVE;

// For each hidden window, the nearest other program's window above it then (0: none).
std::vector<xcb_window_t> &windows_above() {
  static std::vector<xcb_window_t> above;
  return above;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(reply);
  return a;
}

// An atom is fixed for as long as the server runs: asked once per connection.
xcb_atom_t stacking_atom(xcb_connection_t *c) {
  static xcb_connection_t *asked_on = nullptr;
  static xcb_atom_t known = XCB_ATOM_NONE;
  if (asked_on != c || known == XCB_ATOM_NONE) {
    known = atom(c, "_NET_CLIENT_LIST_STACKING");
    asked_on = c;
  }
  return known;
}

xcb_window_t root_of(xcb_connection_t *c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// What the hiding must know of the screen before it hides anything, asked at once: the window that
// has the keyboard focus now (the toolkit learns that the focus went to another program's window
// only a moment later), and the managed windows from the bottom of the stack to its top, as the
// window manager lists them.
struct Before {
  xcb_window_t focus = 0;
  std::vector<xcb_window_t> stack;
};

Before before_hiding(xcb_connection_t *c) {
  Before before;
  const xcb_get_input_focus_cookie_t focus = xcb_get_input_focus(c);
  const xcb_get_property_cookie_t stack =
      xcb_get_property(c, 0, root_of(c), stacking_atom(c), XCB_ATOM_WINDOW, 0, 4096);
  if (xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, focus, nullptr)) {
    before.focus = reply->focus;
    free(reply);
  }
  xcb_get_property_reply_t *reply = xcb_get_property_reply(c, stack, nullptr);
  if (reply && reply->format == 32) {
    const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
    before.stack.assign(ids, ids + xcb_get_property_value_length(reply) / 4);
  }
  free(reply);
  return before;
}

// For each window, its outermost ancestor below the root: the window manager's frame around it,
// or the window itself when nothing framed it. The windows' levels are asked side by side.
std::vector<xcb_window_t> outermost(xcb_connection_t *c, std::vector<xcb_window_t> windows) {
  const xcb_window_t root = root_of(c);
  std::vector<bool> done(windows.size(), false);
  for (int level = 0; level < 8; ++level) {
    std::vector<std::pair<size_t, xcb_query_tree_cookie_t>> asked;
    for (size_t i = 0; i < windows.size(); ++i)
      if (!done[i]) asked.emplace_back(i, xcb_query_tree(c, windows[i]));
    if (asked.empty()) break;
    for (const auto &[i, cookie] : asked) {
      xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, cookie, nullptr);
      if (!tree || tree->parent == root || tree->parent == XCB_WINDOW_NONE) done[i] = true;
      else windows[i] = tree->parent;
      free(tree);
    }
  }
  return windows;
}

// Until none of `frames` is on the screen any more, at most `limit`. The server has unmapped
// this program's windows once it answers the first question; the window manager takes its frames
// down when it hears of that, a moment later. The server paints the backgrounds of what they
// covered at once; what the programs there paint over them, or a compositor with its next frame,
// comes later and is not waited for.
void wait_until_unmapped(xcb_connection_t *c, std::vector<xcb_window_t> frames, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::vector<xcb_get_window_attributes_cookie_t> asked;
    for (const xcb_window_t frame : frames) asked.push_back(xcb_get_window_attributes(c, frame));
    std::vector<xcb_window_t> shown;
    for (size_t i = 0; i < frames.size(); ++i) {
      xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(c, asked[i], nullptr);
      if (reply && reply->map_state == XCB_MAP_STATE_VIEWABLE) shown.push_back(frames[i]);
      free(reply); // no reply: the frame is gone
    }
    frames = std::move(shown);
    if (frames.empty() || std::chrono::steady_clock::now() >= give_up) return;
    // The window manager has yet to answer: ask again in a moment rather than at once, which
    // would only keep the server from serving it.
    QThread::usleep(250);
  }
}

xcb_connection_t *connection() {
  auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// Whether `w` may be over the area taken, as the toolkit knows without asking the X server: a
// shown window. The toolkit's window for an icon in an XEmbed tray is
// shown only inside the tray host's bar, which is part of that program's surface: unmapping it
// would make the host drop or shrink it.
bool may_cover(const QWidget *w) {
  return w->isVisible() && qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") != 0;
}

// Asks the window manager to put `window` right below `sibling` (EWMH _NET_RESTACK_WINDOW); sent
// after the window's map request, so the window manager has taken the window in by then.
void restack_below(xcb_connection_t *c, xcb_window_t window, xcb_window_t sibling) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom(c, "_NET_RESTACK_WINDOW");
  event.data.data32[0] = 2; // from a pager-like source: the window manager does as asked
  event.data.data32[1] = sibling;
  event.data.data32[2] = XCB_STACK_MODE_BELOW;
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char *>(&event));
}

void sync_with_server() {
  auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t *c = x11->connection();
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // a round trip: the unmaps are done
}

// Where `w` lies on screen now as the X server has it (device pixels): right also for a window
// another program took in (a tray icon), whose toolkit geometry is inside its host.
QRect on_screen(xcb_connection_t *c, const QWidget *w) {
  const xcb_window_t id = xcb_window_t(w->winId());
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
  xcb_translate_coordinates_reply_t *t =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, root, 0, 0), nullptr);
  const QRect r = g && t ? QRect(t->dst_x, t->dst_y, g->width, g->height) : QRect();
  free(g);
  free(t);
  return r;
}

// A hidden window uncovers part of the windows of ours left on screen under it, and they repaint
// it only once this thread is back in the toolkit's event loop: after the grab. Repainted now, and
// on the server by the time this returns.
void repaint_uncovered(xcb_connection_t *c, std::span<const QRect> uncovered) {
  bool painted = false;
  for (QWidget *w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || !w->testAttribute(Qt::WA_WState_Created)) continue;
    const QRect r = on_screen(c, w);
    if (std::none_of(uncovered.begin(), uncovered.end(), [&](const QRect &u) { return u.intersects(r); })) continue;
    w->repaint();
    painted = true;
  }
  if (painted) sync_with_server();
}

// Whether `w`, its window manager's frame included, lies over one of `areas` (global points);
// with no areas given, every window counts.
bool over_any(const QWidget *w, std::span<const QRectF> areas) {
  if (areas.empty()) return true;
  const QRect frame = w->frameGeometry();
  return std::any_of(areas.begin(), areas.end(), [&](const QRectF &a) { return QRectF(frame).intersects(a); });
}
// A window manager that has not taken its frames down after this long is not waited for further.
constexpr auto UNMAP_LIMIT = std::chrono::milliseconds(500);
} // namespace

void set_own_windows_hidden(bool hidden, std::span<const QRectF> areas) {
  auto &windows = hidden_windows();
  if (hidden) {
    ACTIVE.clear();
    // Nothing of ours shown: the capture need not wait for the X server.
    const QWidgetList tops = QApplication::topLevelWidgets();
    auto covers = [&](const QWidget *w) { return may_cover(w) && over_any(w, areas); };
    if (std::none_of(tops.begin(), tops.end(), covers)) return;
    xcb_connection_t *c = connection();
    const Before before = c ? before_hiding(c) : Before();
    const xcb_window_t focus = before.focus;
    const std::vector<xcb_window_t> &stack = before.stack;
    auto is_ours = [](xcb_window_t id) {
      for (QWidget *w : QApplication::topLevelWidgets())
        if (w->testAttribute(Qt::WA_WState_Created) && xcb_window_t(w->winId()) == id) return true;
      return false;
    };
    auto other_above = [&](xcb_window_t id) -> xcb_window_t {
      auto it = std::find(stack.begin(), stack.end(), id);
      if (it == stack.end()) return 0;
      for (++it; it != stack.end(); ++it)
        if (!is_ours(*it)) return *it;
      return 0;
    };
    std::vector<QWidget *> hiding;
    for (QWidget *w : tops) {
      // A window another program took in (the tray icon in the tray host's bar) is part of that
      // program's surface; unmapping it would make the host drop or shrink it. A window outside
      // every area being taken stays where the user sees it.
      if (covers(w) && !platform::is_embedded(w)) hiding.push_back(w);
    }
    if (hiding.empty()) return;
    std::vector<xcb_window_t> ids;
    for (QWidget *w : hiding) ids.push_back(xcb_window_t(w->winId()));
    const std::vector<xcb_window_t> frames = c ? outermost(c, ids) : std::vector<xcb_window_t>();
    std::vector<QRect> uncovered; // device pixels
    for (QWidget *w : hiding) {
      windows.emplace_back(w);
      windows_above().push_back(other_above(xcb_window_t(w->winId())));
      if (focus && xcb_window_t(w->winId()) == focus) ACTIVE = w;
      const QRect frame = w->frameGeometry();
      const qreal ratio = w->devicePixelRatio();
      uncovered.emplace_back(QPoint(qRound(frame.x() * ratio), qRound(frame.y() * ratio)),
                             QSize(qRound(frame.width() * ratio), qRound(frame.height() * ratio)));
      w->hide();
    }
    if (c) {
      wait_until_unmapped(c, frames, UNMAP_LIMIT);
      repaint_uncovered(c, uncovered);
    }
    // Without a compositor the other programs' windows uncovered must repaint themselves, and
    // cannot be watched doing so: give them a moment.
    QThread::msleep(50);
    return;
  }
  // Shown again, a window would take the focus and come to the front: the user's window in front
  // stays there. The window of ours that had the focus is shown last, as any window is, and so
  // gets the focus back.
  xcb_connection_t *c = connection();
  for (size_t i = 0; i < windows.size(); ++i) {
    const QPointer<QWidget> &w = windows[i];
    if (!w || w == ACTIVE) continue;
    // The toolkit tells the window manager not to focus a window shown with this property set
    // (a user time of 0), and reads it at every show.
    QWindow *native = w->windowHandle();
    const QVariant quiet = native ? native->property("_q_showWithoutActivating") : QVariant();
    if (native) native->setProperty("_q_showWithoutActivating", true);
    w->show();
    if (native) native->setProperty("_q_showWithoutActivating", quiet);
    if (c && windows_above()[i]) restack_below(c, xcb_window_t(w->winId()), windows_above()[i]);
  }
  if (ACTIVE) {
    ACTIVE->show();
    ACTIVE->activateWindow();
    // Hidden, the window gave up its place as the toolkit's active window, while the window
    // system, back to it before the toolkit's focus-out delay ran out, reports no change of
    // focus: without this, the window has the keyboard but its focused field gets no keys.
    QApplication::setActiveWindow(ACTIVE);
  }
  if (c) xcb_flush(c);
  windows.clear();
  windows_above().clear();
  ACTIVE.clear();
}

} // namespace platform
