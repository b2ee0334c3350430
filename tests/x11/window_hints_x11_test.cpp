// The title bars of the window picker and of the scrolling capture's panel: neither offers minimise
// or maximise, as their hints tell every window manager (Motif hints) and as a window manager that
// reads them (xfwm4, with the program on a desktop of its own) allows (_NET_WM_ALLOWED_ACTIONS).
// Openbox offers minimising every ordinary window whatever its hints say: there the scrolling
// capture's panel, which has no taskbar entry to come back from, returns when minimised.
#include "capture/picker/panel.h"
#include "capture/scroll/panel.h"
#include "support/private_desktop.h"
#include "support/program_under_test.h"
#include "support/test_support.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>


#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using testing_support::pump_until;

namespace {

// The bits of _MOTIF_WM_HINTS.
constexpr uint32_t kHintFunctions = 1, kHintDecorations = 2;
constexpr uint32_t kFunctionAll = 1, kFunctionMinimize = 8, kFunctionMaximize = 16;
constexpr uint32_t kDecorationAll = 1, kDecorationMinimize = 32, kDecorationMaximize = 64;

// Our own look at the server, apart from the toolkit's connection.
class Server {
public:
  Server() : c_(xcb_connect(nullptr, nullptr)) { root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }
  ~Server() { xcb_disconnect(c_); }

  xcb_atom_t atom(const std::string &name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(name.size()), name.c_str()), nullptr), &std::free);
    return reply ? reply->atom : XCB_ATOM_NONE;
  }
  std::string atom_name(xcb_atom_t atom) {
    std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> reply(
        xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atom), nullptr), &std::free);
    return reply ? std::string(xcb_get_atom_name_name(reply.get()), size_t(xcb_get_atom_name_name_length(reply.get()))) : "";
  }
  // The 32-bit items of a property; empty when it is not set.
  std::vector<uint32_t> property(xcb_window_t window, const std::string &name) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, atom(name), XCB_ATOM_ANY, 0, 64), nullptr), &std::free);
    if (!reply || reply->format != 32) return {};
    const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
  }
  std::set<std::string> allowed_actions(xcb_window_t window) {
    std::set<std::string> names;
    for (const uint32_t a : property(window, "_NET_WM_ALLOWED_ACTIONS")) names.insert(atom_name(a));
    return names;
  }
  bool viewable(xcb_window_t window) {
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr), &std::free);
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
  }
  // What a taskbar or a key binding asks: ICCCM's WM_CHANGE_STATE to IconicState, to the root.
  void ask_to_minimise(xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_CHANGE_STATE");
    event.data.data32[0] = 3; // IconicState
    xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c_);
  }

private:
  xcb_connection_t *c_;
  xcb_window_t root_ = 0;
};

// The window with its frame, as the screen shows it.
void keep_screenshot(QWidget *window, const std::string &name) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  window->repaint(); // painted and on the server before the grab
  const QRect frame = window->frameGeometry().adjusted(-4, -4, 4, 4);
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  ASSERT_TRUE(shot.save(QString::fromStdString(testing_support::artefact_path(name).string())));
}

// The window asks for neither minimise nor maximise, and openbox, which decides minimising by
// itself, at least allows no maximising of it.
void expect_hints_without_minimise_or_maximise(Server &server, QWidget *window) {
  const xcb_window_t id = xcb_window_t(window->winId());
  const std::vector<uint32_t> motif = server.property(id, "_MOTIF_WM_HINTS");
  ASSERT_GE(motif.size(), 3u) << "no Motif hints";
  EXPECT_TRUE(motif[0] & kHintFunctions) << "functions are left to the window manager";
  EXPECT_FALSE(motif[1] & (kFunctionAll | kFunctionMinimize | kFunctionMaximize)) << "functions " << motif[1];
  if (motif[0] & kHintDecorations) EXPECT_FALSE(motif[2] & (kDecorationAll | kDecorationMinimize | kDecorationMaximize)) << motif[2];

  ASSERT_TRUE(pump_until([&] { return !server.allowed_actions(id).empty(); }, 5s)) << "the window manager did not manage it";
  const std::set<std::string> allowed = server.allowed_actions(id);
  EXPECT_FALSE(allowed.contains("_NET_WM_ACTION_MAXIMIZE_HORZ"));
  EXPECT_FALSE(allowed.contains("_NET_WM_ACTION_MAXIMIZE_VERT"));
  EXPECT_TRUE(allowed.contains("_NET_WM_ACTION_MOVE"));
}

// Records every time the window was minimised.
class MinimiseWatch : public QObject {
public:
  int minimised = 0;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::WindowStateChange && (static_cast<QWidget *>(watched)->windowState() & Qt::WindowMinimized))
      ++minimised;
    return false;
  }
};

} // namespace

TEST(TitleBars, ThePickerAsksForNeitherMinimiseNorMaximise) {
  Server server;
  capture::picker::Panel panel({[] {}, [] {}, [] {}, [] {}, [] {}});
  panel.present();
  ASSERT_TRUE(pump_until([&] { return server.viewable(xcb_window_t(panel.winId())); }, 5s));
  expect_hints_without_minimise_or_maximise(server, &panel);
  pump_until([&] { return panel.frameGeometry() != panel.geometry(); }, 2s); // framed
  keep_screenshot(&panel, "picker-title-bar.png");
}

TEST(TitleBars, TheScrollingPanelAsksForNeitherAndComesBackWhenMinimisedAnyway) {
  Server server;
  bool cancelled = false;
  capture::scroll::ControlPanel panel("Start, then scroll the selected area.", {[] {}, [&] { cancelled = true; }});
  panel.move(600, 300);
  panel.show();
  const xcb_window_t id = xcb_window_t(panel.winId());
  ASSERT_TRUE(pump_until([&] { return server.viewable(id); }, 5s));
  expect_hints_without_minimise_or_maximise(server, &panel);
  pump_until([&] { return panel.frameGeometry() != panel.geometry(); }, 2s);
  keep_screenshot(&panel, "scroll-panel-title-bar.png");

  // The window manager obeys the request; the panel returns at once, still running its capture.
  MinimiseWatch watch;
  panel.installEventFilter(&watch);
  server.ask_to_minimise(id);
  ASSERT_TRUE(pump_until([&] { return watch.minimised > 0; }, 5s)) << "the window manager did not minimise it";
  ASSERT_TRUE(pump_until([&] { return server.viewable(id) && !(panel.windowState() & Qt::WindowMinimized); }, 5s))
      << "the panel stayed minimised";
  const std::vector<uint32_t> state = server.property(id, "WM_STATE");
  ASSERT_FALSE(state.empty());
  EXPECT_EQ(state[0], 1u) << "WM_STATE is not NormalState";
  EXPECT_FALSE(cancelled);
  EXPECT_TRUE(panel.isVisible());
}

namespace {

// What the window manager allows with a window, by name.
std::set<std::string> allowed_actions(testing_support::PrivateDesktop &desktop, xcb_window_t window) {
  std::string listing;
  if (!desktop.run({"xprop", "-id", QString::number(window), "_NET_WM_ALLOWED_ACTIONS"}, &listing)) return {};
  const size_t equals = listing.find(" = ");
  if (equals == std::string::npos) return {};
  std::set<std::string> out;
  for (const QString &name : QString::fromStdString(listing.substr(equals + 3)).split(',')) out.insert(name.trimmed().toStdString());
  return out;
}

} // namespace

TEST(TitleBars, AWindowManagerThatReadsTheHintsShowsNeitherButton) {
  testing_support::PrivateDesktop desktop({.window_manager = "xfwm4"});
  ASSERT_EQ(desktop.problem(), "");
  testing_support::TempDir config, folder;
  ASSERT_TRUE(testing_support::write_settings_with_folder(config.path(), folder.path()));
  testing_support::RunningProgram program(desktop.environment(), config.path());
  ASSERT_TRUE(program.running());
  // The shortcuts are in place once one acts: the window picker's is pressed until the picker
  // opens. (Asking by grabbing the key ourselves, over and over, could take it from the program as
  // it registers it, which it does once.)
  const std::string picker = "Choose a window to capture";
  ASSERT_TRUE(pump_until([&] {
    return desktop.run({"xdotool", "key", "alt+shift+w"}) &&
           pump_until([&] { return desktop.viewable_window(picker, false).has_value(); }, 10s);
  }, 60s)) << "the program's shortcuts are not in place";
  ASSERT_TRUE(desktop.run({"xdotool", "key", "Escape"}));
  ASSERT_TRUE(pump_until([&] { return !desktop.viewable_window(picker, false); }, 10s));

  struct Case {
    const char *name;
    std::function<bool()> open;
    std::string title;
    std::string screenshot;
    std::function<bool(const QRect &)> close;
  };
  const std::vector<Case> cases = {
      {"window picker", [&] { return desktop.run({"xdotool", "key", "alt+shift+w"}); }, "Choose a window to capture",
       "picker-title-bar-xfwm4.png", [&](const QRect &) { return desktop.run({"xdotool", "key", "Escape"}); }},
      {"scrolling capture",
       [&] {
         if (!desktop.run({"xdotool", "key", "alt+shift+5"})) return false;
         // The area selector covers the screen; a drag chooses the area.
         if (!pump_until([&] {
               for (const auto &w : desktop.windows())
                 if (w.viewable && w.override_redirect && w.title == "Tovrane Capture" && w.frame.width() >= 1280) return true;
               return false;
             }, 10s))
           return false;
         return desktop.run({"xdotool", "mousemove", "300", "200", "mousedown", "1", "mousemove", "500", "400", "mousemove", "700",
                             "600", "mouseup", "1"});
       },
       "Scrolling Capture", "scroll-panel-title-bar-xfwm4.png",
       [&](const QRect &frame) {
         // Its Cancel button: the panel never takes the keyboard.
         const QPoint cancel = frame.topLeft() + QPoint(173, 62);
         return desktop.run({"xdotool", "mousemove", QString::number(cancel.x()), QString::number(cancel.y()), "click", "1"});
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.open());
    std::optional<testing_support::PrivateDesktop::Window> window;
    ASSERT_TRUE(pump_until([&] { return (window = desktop.viewable_window(c.title, false)).has_value(); }, 10s)) << "it did not open";
    const std::vector<uint32_t> motif = desktop.property(window->id, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    EXPECT_TRUE(motif[0] & kHintFunctions);
    EXPECT_FALSE(motif[1] & (kFunctionAll | kFunctionMinimize | kFunctionMaximize)) << motif[1];
    std::set<std::string> allowed;
    ASSERT_TRUE(pump_until([&] { return !(allowed = allowed_actions(desktop, window->id)).empty(); }, 5s));
    EXPECT_FALSE(allowed.contains("_NET_WM_ACTION_MINIMIZE"));
    EXPECT_FALSE(allowed.contains("_NET_WM_ACTION_MAXIMIZE_HORZ"));
    EXPECT_FALSE(allowed.contains("_NET_WM_ACTION_MAXIMIZE_VERT"));
    EXPECT_TRUE(allowed.contains("_NET_WM_ACTION_MOVE"));
    const QRect around = window->frame.adjusted(-8, -36, 8, 8);
    const QImage shot = desktop.grab(around.intersected(QRect(0, 0, 1280, 800)));
    ASSERT_TRUE(shot.save(QString::fromStdString(testing_support::artefact_path(c.screenshot).string())));
    ASSERT_TRUE(c.close(window->frame));
    ASSERT_TRUE(pump_until([&] { return !desktop.viewable_window(c.title, false); }, 10s));
  }
}
