// The program as users start it on desktops other than the shared session's openbox + trayer: a
// bare window manager with no tray host at all, and the XFCE panel whose status tray speaks
// StatusNotifierItem over D-Bus, present at start, arriving later and going away. Each desktop is
// a private X server with its own session bus; the program runs there and is driven with real
// clicks and keys.
#include "support/private_desktop.h"
#include "support/program_under_test.h"
#include "support/test_support.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::PrivateDesktop;
using testing_support::pump_until;

namespace {

const std::string kName = "Tovrane Capture";

// The items the StatusNotifierItem watcher knows, as "service/path".
std::vector<std::string> status_notifier_items(const PrivateDesktop &desktop) {
  std::string answer;
  desktop.run({"dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
               "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierWatcher",
               "string:RegisteredStatusNotifierItems"},
              &answer);
  std::vector<std::string> items;
  static const QRegularExpression entry(R"RE(string "([^"]+)")RE");
  for (auto it = entry.globalMatch(QString::fromStdString(answer)); it.hasNext();) items.push_back(it.next().captured(1).toStdString());
  return items;
}

// The labels of the menu an item offers its host (com.canonical.dbusmenu), in order.
std::vector<std::string> item_menu(const PrivateDesktop &desktop, const std::string &item) {
  const std::string service = item.substr(0, item.find('/'));
  const std::string path = item.substr(item.find('/'));
  std::string answer;
  desktop.run({"dbus-send", "--session", "--print-reply", QString::fromStdString("--dest=" + service), QString::fromStdString(path),
               "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierItem", "string:Menu"},
              &answer);
  const auto menu = QRegularExpression(R"RE(object path "([^"]+)")RE").match(QString::fromStdString(answer));
  if (!menu.hasMatch()) return {};
  desktop.run({"dbus-send", "--session", "--print-reply", QString::fromStdString("--dest=" + service), menu.captured(1),
               "com.canonical.dbusmenu.GetLayout", "int32:0", "int32:-1", "array:string:"},
              &answer);
  std::vector<std::string> labels;
  static const QRegularExpression label(R"RE(string "label"\s+variant\s+string "([^"]*)")RE");
  for (auto it = label.globalMatch(QString::fromStdString(answer)); it.hasNext();) labels.push_back(it.next().captured(1).toStdString());
  return labels;
}

bool click(const PrivateDesktop &desktop, QPoint at, const char *button = "1") {
  return desktop.run({"xdotool", "mousemove", QString::number(at.x()), QString::number(at.y()), "click", button});
}

void keep_screenshot(PrivateDesktop &desktop, const QRect &area, const std::string &name) {
  const QImage shot = desktop.grab(area);
  ASSERT_FALSE(shot.isNull());
  ASSERT_TRUE(shot.save(QString::fromStdString(testing_support::artefact_path(name).string())));
}

// What the user sees of the program: its launch window, its panel.
std::optional<PrivateDesktop::Window> launch_window(PrivateDesktop &desktop) { return desktop.viewable_window(kName, false); }
// The panel is the pop-up of the program's name that is 398 wide (its menus carry the name too).
std::optional<PrivateDesktop::Window> panel(PrivateDesktop &desktop) {
  for (const auto &w : desktop.windows())
    if (w.viewable && w.override_redirect && w.title == kName && w.frame.width() == 398) return w;
  return std::nullopt;
}

// A menu on the screen: the program's own, or one a tray host draws.
std::optional<PrivateDesktop::Window> menu_of(PrivateDesktop &desktop, bool program) {
  for (const auto &w : desktop.windows())
    if (w.viewable && w.override_redirect && w.frame.height() > 150 && w.frame.width() != 398 && (w.wm_class == kName) == program)
      return w; // 398 wide is the program's panel
  return std::nullopt;
}

// The panel sits under the click on the tray, inside the screen, clear of the tray's own bar.
void expect_panel_near(const PrivateDesktop::Window &shown, QPoint clicked, const QRect &tray) {
  EXPECT_EQ(shown.frame.width(), 398);
  EXPECT_GE(shown.frame.top(), tray.bottom()) << "the panel covers the tray";
  EXPECT_LE(shown.frame.top() - tray.bottom(), 40) << "the panel is far below the tray";
  EXPECT_LE(shown.frame.left(), clicked.x());
  EXPECT_GE(shown.frame.right(), clicked.x());
  EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(shown.frame)) << "the panel leaves the screen";
}

} // namespace

TEST(TrayHosts, WithoutAnyHostTheLaunchWindowStandsInUntilAHostArrivesAndAgainWhenItLeaves) {
  struct Case {
    const char *name;
    PrivateDesktop::Tray tray;
    std::string screenshot;
  };
  const Case cases[] = {
      {"the XFCE panel", PrivateDesktop::Tray::XfcePanel, "panel-after-xfce-panel-arrived.png"},
      {"trayer (XEmbed only)", PrivateDesktop::Tray::Trayer, "panel-after-trayer-arrived.png"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PrivateDesktop desktop;
    ASSERT_EQ(desktop.problem(), "");
    testing_support::TempDir config, folder;
    ASSERT_TRUE(testing_support::write_settings_with_folder(config.path(), folder.path()));
    testing_support::RunningProgram program(desktop.environment(), config.path());
    ASSERT_TRUE(program.running());

    // No tray at all: the launch window, although a capture folder is chosen.
    ASSERT_TRUE(pump_until([&] { return launch_window(desktop).has_value(); }, 30s)) << "nothing appeared";
    const auto window = *launch_window(desktop);
    EXPECT_EQ(window.frame.width(), 398);
    if (c.tray == PrivateDesktop::Tray::XfcePanel)
      keep_screenshot(desktop, window.frame.adjusted(-30, -40, 30, 30), "launch-window-without-tray.png");

    // A tray host arrives: the icon takes over and the window goes.
    ASSERT_TRUE(desktop.start_tray(c.tray, kName)) << "the tray host did not start";
    QRect icon;
    xcb_window_t icon_window = 0;
    if (c.tray == PrivateDesktop::Tray::Trayer) {
      ASSERT_TRUE(pump_until([&] { return !launch_window(desktop) && !(icon = desktop.embedded_icon(kName, &icon_window)).isEmpty(); }, 30s))
          << "the icon did not take over";
    } else {
      ASSERT_TRUE(pump_until([&] { return !launch_window(desktop) && desktop.tray_frame().width() >= 20; }, 30s))
          << "the icon did not take over";
      icon = desktop.tray_frame();
      // The panel speaks both kinds; which one the icon uses depends on which part of it was up first.
      RecordProperty("icon", status_notifier_items(desktop).empty() ? "XEmbed" : "StatusNotifierItem");
    }
    const QRect tray = desktop.tray_frame();
    ASSERT_TRUE(click(desktop, icon.center()));
    if (icon_window != 0) {
      // The toolkit makes its tray window anew when the tray tells the look it wants after taking
      // the icon in: a click on the window that went meanwhile reached nobody.
      xcb_window_t now = icon_window;
      pump_until([&] {
        if (panel(desktop)) return true;
        const QRect again = desktop.embedded_icon(kName, &now);
        if (!again.isEmpty() && now != icon_window) {
          icon = again;
          icon_window = now;
          click(desktop, icon.center());
        }
        return false;
      }, 10s);
    }
    ASSERT_TRUE(pump_until([&] { return panel(desktop).has_value(); }, 10s)) << "no panel on a click on the icon";
    expect_panel_near(*panel(desktop), icon.center(), tray);
    keep_screenshot(desktop, panel(desktop)->frame.united(tray).adjusted(-20, 0, 20, 20).intersected(QRect(0, 0, 1280, 800)), c.screenshot);
    ASSERT_TRUE(desktop.run({"xdotool", "key", "Escape"}));
    ASSERT_TRUE(pump_until([&] { return !panel(desktop); }, 10s));

    // The host goes away: the launch window is back.
    desktop.stop_tray();
    ASSERT_TRUE(pump_until([&] { return launch_window(desktop).has_value(); }, 30s)) << "nothing stood in for the icon";
  }
}

TEST(TrayHosts, AStatusNotifierHostShowsTheIconItsClickOpensThePanelAndItsMenuTheCommands) {
  PrivateDesktop desktop;
  ASSERT_EQ(desktop.problem(), "");
  ASSERT_TRUE(desktop.start_tray(PrivateDesktop::Tray::XfcePanel)) << "the XFCE panel did not start";
  testing_support::TempDir config, folder;
  ASSERT_TRUE(testing_support::write_settings_with_folder(config.path(), folder.path()));
  testing_support::RunningProgram program(desktop.environment(), config.path());
  ASSERT_TRUE(program.running());

  // The icon is a StatusNotifierItem in the XFCE panel.
  ASSERT_TRUE(pump_until([&] { return status_notifier_items(desktop).size() == 1; }, 30s)) << "no item registered";
  ASSERT_TRUE(pump_until([&] { return desktop.tray_frame().width() >= 20; }, 30s)) << "the tray shows no icon";
  EXPECT_FALSE(launch_window(desktop).has_value()) << "the launch window stands in although the icon shows";
  const std::string item = status_notifier_items(desktop).front();

  // Left click: the panel, under the pointer since the host tells nothing of the icon's place.
  const QRect tray = desktop.tray_frame();
  const QPoint icon = tray.center();
  ASSERT_TRUE(click(desktop, icon));
  ASSERT_TRUE(pump_until([&] { return panel(desktop).has_value(); }, 10s)) << "no panel on a click on the icon";
  expect_panel_near(*panel(desktop), icon, tray);
  pump_until([] { return false; }, 300ms); // its thumbnails and text painted
  keep_screenshot(desktop, QRect(0, 0, 640, 400), "panel-from-status-notifier-host.png");
  ASSERT_TRUE(desktop.run({"xdotool", "key", "Escape"}));
  ASSERT_TRUE(pump_until([&] { return !panel(desktop); }, 10s));

  // Right click: the host shows the command menu the item offers it.
  const std::vector<std::string> commands = {"Area Capture", "Window Capture", "Full Screen Capture", "Scrolling Capture", "Settings…",
                                             "Check for Updates…", "Open Capture Folder", "Report a Problem…", "Quit"};
  EXPECT_EQ(item_menu(desktop, item), commands);
  ASSERT_TRUE(click(desktop, icon, "3"));
  ASSERT_TRUE(pump_until([&] { return menu_of(desktop, false).has_value(); }, 10s)) << "the host showed no menu on a right click";
  keep_screenshot(desktop, QRect(0, 0, 640, 400), "command-menu-from-status-notifier-host.png");
  // Settings… is the fifth command; the host's menu answers the keyboard.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(desktop.run({"xdotool", "key", "Down"}));
  ASSERT_TRUE(desktop.run({"xdotool", "key", "Return"}));
  ASSERT_TRUE(pump_until([&] { return desktop.viewable_window("Tovrane Capture Settings", false).has_value(); }, 10s))
      << "choosing Settings… in the host's menu did not open the settings";
  ASSERT_TRUE(pump_until([&] { return !menu_of(desktop, false); }, 10s));

  // Ctrl+click: the host passes on a plain activation, without the keys; the program reads Ctrl
  // from the keyboard while it is held and shows the command menu itself, at the pointer.
  ASSERT_TRUE(desktop.run({"xdotool", "mousemove", QString::number(icon.x()), QString::number(icon.y()), "keydown", "ctrl", "click", "1"}));
  const bool shown = pump_until([&] { return menu_of(desktop, true).has_value(); }, 10s);
  ASSERT_TRUE(desktop.run({"xdotool", "keyup", "ctrl"}));
  ASSERT_TRUE(shown) << "no command menu on a Ctrl+click";
  EXPECT_FALSE(panel(desktop).has_value());
  EXPECT_LE(std::abs(menu_of(desktop, true)->frame.top() - icon.y()), 40);
  ASSERT_TRUE(desktop.run({"xdotool", "key", "Escape"}));
  ASSERT_TRUE(pump_until([&] { return !menu_of(desktop, true); }, 10s));
}
