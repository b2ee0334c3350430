#include "app/own_windows.h"

#include "capture/screen.h"
#include "platform/window_frame.h"

#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <vector>
#include <xcb/xcb.h>

namespace app {
namespace {
std::vector<QPointer<QWidget>> &hidden_windows() {
  static std::vector<QPointer<QWidget>> windows;
  return windows;
}

void sync_with_server() {
  auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t *c = x11->connection();
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // a round trip: the unmaps are done
}
} // namespace

void set_own_windows_hidden(bool hidden) {
  auto &windows = hidden_windows();
  if (hidden) {
    for (QWidget *w : QApplication::topLevelWidgets()) {
      // A window another program took in (the tray icon in the tray host's bar) is part of that
      // program's surface; unmapping it would make the host drop or shrink it. A window that asked
      // to stay lies beside the area being taken.
      if (!w->isVisible() || platform::is_embedded(w) || w->property(capture::screen::kShownDuringGrabs).toBool())
        continue;
      windows.emplace_back(w);
      w->hide();
    }
    if (windows.empty()) return;
    sync_with_server();
    // Without a compositor the windows uncovered must repaint themselves; give them a moment.
    QThread::msleep(50);
    return;
  }
  for (const auto &w : windows)
    if (w) w->show();
  windows.clear();
}

} // namespace app
