// This program's windows kept out of display frames: hidden around a grab under a real window
// manager (openbox) and tray host (trayer), and looked at from a connection of the test's own, as
// the grab's connection sees the screen.
#include "platform/own_windows.h"
#include "support/test_support.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

using namespace std::chrono_literals;
using testing_support::pump_until;

namespace {

xcb_connection_t *toolkit_connection() {
  auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// A connection of its own, as the capture's grab has.
class Observer {
public:
  Observer() : c_(xcb_connect(nullptr, nullptr)) {}
  ~Observer() { xcb_disconnect(c_); }
  bool ok() const { return !xcb_connection_has_error(c_); }

  // The window's outermost ancestor below the root: the window manager's frame, or the window.
  xcb_window_t outermost(xcb_window_t window) const {
    for (;;) {
      xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr);
      if (!tree) return window;
      const bool top = tree->parent == tree->root;
      const xcb_window_t parent = tree->parent;
      std::free(tree);
      if (top) return window;
      window = parent;
    }
  }

  bool on_screen(xcb_window_t window) const {
    xcb_get_window_attributes_reply_t *reply =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
  }

private:
  xcb_connection_t *c_;
};

std::unique_ptr<QWidget> framed_window(const QString &title, QRect geometry) {
  auto window = std::make_unique<QWidget>();
  window->setWindowTitle(title);
  window->setGeometry(geometry);
  window->show();
  return window;
}

// The sequence number the toolkit's connection would give its next request: a request sent
// in between shows as a gap.
unsigned int next_request(xcb_connection_t *c) {
  const unsigned int sequence = xcb_get_input_focus(c).sequence;
  xcb_discard_reply(c, sequence);
  return sequence + 1;
}

} // namespace

TEST(OwnWindows, AreOffTheScreenWithTheirFramesWhenHidingReturns) {
  // The grab comes right after the hiding returns, on another connection: by then the window
  // manager must have taken its frames down too, not only the server the windows themselves.
  Observer observer;
  ASSERT_TRUE(observer.ok());
  auto first = framed_window("Own window one", QRect(200, 200, 300, 200));
  auto second = framed_window("Own window two", QRect(700, 300, 260, 160));
  // (The window manager tells its frame's extents before it maps the frame: framed is when both
  // frames are on the screen.)
  xcb_window_t frames[2] = {};
  ASSERT_TRUE(pump_until([&] {
    frames[0] = observer.outermost(xcb_window_t(first->winId()));
    frames[1] = observer.outermost(xcb_window_t(second->winId()));
    return frames[0] != xcb_window_t(first->winId()) && frames[1] != xcb_window_t(second->winId()) &&
           observer.on_screen(frames[0]) && observer.on_screen(frames[1]);
  }, 5s)) << "the window manager framed the windows";

  platform::set_own_windows_hidden(true);
  EXPECT_FALSE(observer.on_screen(frames[0]));
  EXPECT_FALSE(observer.on_screen(frames[1]));
  platform::set_own_windows_hidden(false);
  EXPECT_TRUE(pump_until([&] { return first->isVisible() && second->isVisible(); }, 3s));
}

TEST(OwnWindows, NothingOfOursOverTheScreenAsksNothingOfTheServer) {
  // The capture waits for the hiding: with nothing to hide, it must not wait for the X server.
  xcb_connection_t *c = toolkit_connection();
  ASSERT_NE(c, nullptr);
  // Windows of earlier tests in this process (a notice fading out) are gone first.
  const auto others_shown = [] {
    QStringList shown;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->isVisible()) shown << QString::fromLatin1(w->metaObject()->className()) + " \"" + w->windowTitle() + "\"";
    return shown;
  };
  ASSERT_TRUE(pump_until([&] { return others_shown().isEmpty(); }, 10s)) << others_shown().join(", ").toStdString();
  QPixmap pixmap(22, 22);
  pixmap.fill(Qt::darkCyan);
  QSystemTrayIcon icon{QIcon(pixmap)};
  QWidget staying;
  staying.setWindowTitle("Stays during grabs");
  staying.setGeometry(100, 600, 200, 100);
  // The area being taken lies away from the window.
  const QRectF area(400, 100, 300, 200);

  struct Case {
    const char *name;
    bool icon;    // an icon in the tray host's bar
    bool staying; // a window shown outside the area taken
  };
  for (const Case &k : {Case{"nothing shown", false, false}, Case{"the tray icon", true, false},
                        Case{"a window that stays", false, true}, Case{"both", true, true}}) {
    icon.setVisible(k.icon);
    staying.setVisible(k.staying);
    if (k.icon) ASSERT_TRUE(pump_until([] {
      for (QWidget *w : QApplication::topLevelWidgets())
        if (qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") == 0 && w->isVisible()) return true;
      return false;
    }, 5s)) << k.name;
    testing_support::pump_for(100ms);
    const unsigned int before = next_request(c);
    platform::set_own_windows_hidden(true, {&area, 1});
    platform::set_own_windows_hidden(false);
    EXPECT_EQ(next_request(c), before + 1) << k.name << ": requests were sent";
    EXPECT_EQ(staying.isVisible(), k.staying) << k.name;
  }
  icon.hide();
}
