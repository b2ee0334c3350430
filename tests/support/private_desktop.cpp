/*
 * Builds a throwaway X desktop out of child processes and inspects it over a direct xcb
 * connection. The constructor brings up the X server, then the session bus, then the window
 * manager, and each later start takes its environment from what the earlier ones left in the
 * display and bus strings. Queries all go through the one connection and the root window found at
 * start-up. Window listing walks the window tree, and the tray code polls that listing, D-Bus or
 * the selection owner until the tray is usable. Teardown stops clients before the servers they
 * depend on.
 */
#include "support/private_desktop.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace testing_support {
namespace {

// xcb hands over replies allocated with malloc, so they must be released with free, not delete. A
// null reply means the request failed, for example because the window was destroyed between two
// requests, so callers test for it before reading.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The panel: one row at the top edge, as long as its content, with the status tray alone.
constexpr const char *kPanelChannel = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="1"/>
      <property name="length-adjust" type="bool" value="true"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";

// The XFCE panel around an empty status tray is narrower than this, and wider with an icon in it.
constexpr int kEmptyPanel = 20;

// Asks politely first and kills after 3 seconds, so one process can hold up the caller for about 6
// seconds at worst. The pointer is null afterwards, which makes a second call, or a call for
// something never started, do nothing.
void stop(std::unique_ptr<QProcess> &process) {
  if (!process) return;
  if (process->state() != QProcess::NotRunning) {
    process->terminate();
    if (!process->waitForFinished(3000)) {
      process->kill();
      process->waitForFinished(3000);
    }
  }
  process.reset();
}

} // namespace

// Failure is reported through problem_ and not by an exception: the constructor returns early and
// leaves the later process pointers null, which the destructor copes with.
PrivateDesktop::PrivateDesktop(const Options &options) {
  for (const char *d : {"config/xfce4/xfconf/xfce-perchannel-xml", "cache", "data", "runtime"}) fs::create_directories(dir_ / d);
  ::chmod((dir_ / "runtime").c_str(), 0700);
  // The folders have to exist by now, because ofstream does not create them. The path lies under
  // the folder that environment() names as XDG_CONFIG_HOME, so a panel started later finds this
  // configuration there.
  std::ofstream(dir_ / "config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml") << kPanelChannel;

  // A free display number, tried until a server holds it (another test session may take one
  // between the look and the start).
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 20 && !x_; ++attempt) {
    // Gives 1000 to 3999: a random value of 7421 leaves 1421 and so display :2421. A number whose
    // socket or lock file exists is skipped, and that uses up one of the 20 attempts.
    const int n = 1000 + int(random() % 3000);
    if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
    display_ = ":" + std::to_string(n);
    server_ = std::make_unique<QProcess>();
    server_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_->setStandardOutputFile(QProcess::nullDevice());
    server_->start("Xvfb", {QString::fromStdString(display_), "-screen", "0", QString::fromStdString(options.size + "x24"),
                            "-nolisten", "tcp", "+extension", "RANDR", "-ac"});
    // Ends the search instead of trying another number, since an Xvfb that cannot be launched at
    // all would fail the same way there.
    if (!server_->waitForStarted(5000)) break;
    // The wait also ends when the server has exited, as it does if the display number was taken
    // meanwhile, so the next number is tried without sitting out the 10 seconds. Only x_ tells
    // success from that case.
    pump_until([&] {
      if (server_->state() == QProcess::NotRunning) return true;
      xcb_connection_t *c = xcb_connect(display_.c_str(), nullptr);
      if (!xcb_connection_has_error(c)) {
        x_ = c;
        return true;
      }
      // xcb_connect returns an object even when the connection failed, and it must be released
      // with each unsuccessful try.
      xcb_disconnect(c);
      return false;
    }, 10s);
    if (!x_) stop(server_);
  }
  if (!x_) {
    problem_ = "no X server started";
    return;
  }
  root_ = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;

  bus_daemon_ = std::make_unique<QProcess>();
  bus_daemon_->setProcessEnvironment(environment());
  // With --nofork the daemon stays the direct child of this process, so stop() reaches the daemon
  // itself. It prints its address as one line, and the wait below is for that complete line.
  bus_daemon_->start("dbus-daemon", {"--session", "--nofork", "--print-address=1",
                                     QString::fromStdString("--address=unix:path=" + (dir_ / "runtime" / "bus").string())});
  if (!bus_daemon_->waitForStarted(5000) || !pump_until([&] { return bus_daemon_->canReadLine(); }, 10s)) {
    problem_ = "no session bus";
    return;
  }
  // From here on environment() includes the bus address, which is why the window manager starts
  // only after this. Trimming removes the newline that ended the printed line.
  bus_ = bus_daemon_->readLine().trimmed().toStdString();

  if (!start_window_manager(options.window_manager)) problem_ = options.window_manager + " did not start";
}

// The order matters: the tray and window manager go while their bus and display still exist, and
// our own connection is closed before the X server is stopped.
PrivateDesktop::~PrivateDesktop() {
  stop(tray_);
  stop(window_manager_);
  stop(bus_daemon_);
  if (x_) xcb_disconnect(x_);
  stop(server_);
}

// Starts from the test's own environment and overrides it with the values held at the moment of
// the call, so a copy taken before the bus is up lacks its address. The removed variables describe
// the outer session and would otherwise leak into programs started here.
QProcessEnvironment PrivateDesktop::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", QString::fromStdString(display_));
  if (!bus_.empty()) env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus_));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir_ / "config").string()));
  env.insert("XDG_CACHE_HOME", QString::fromStdString((dir_ / "cache").string()));
  env.insert("XDG_DATA_HOME", QString::fromStdString((dir_ / "data").string()));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir_ / "runtime").string()));
  for (const char *name : {"XDG_CURRENT_DESKTOP", "SESSION_MANAGER", "DESKTOP_SESSION"}) env.remove(name);
  return env;
}

bool PrivateDesktop::start_window_manager(const std::string &name) {
  window_manager_ = std::make_unique<QProcess>();
  window_manager_->setProcessEnvironment(environment());
  window_manager_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  window_manager_->setStandardOutputFile(QProcess::nullDevice());
  if (name == "xfwm4") window_manager_->start("xfwm4", {"--compositor=off", "--sm-client-disable"});
  else window_manager_->start(QString::fromStdString(name), {"--sm-disable"});
  if (!window_manager_->waitForStarted(5000)) return false;
  // A started process is not yet a working window manager. One that follows the EWMH convention
  // sets this property on the root window, so its presence is the sign that windows will be
  // managed.
  return pump_until([&] { return !property(root_, "_NET_SUPPORTING_WM_CHECK").empty(); }, 15s);
}

bool PrivateDesktop::start_tray(Tray tray, const std::string &icon_class) {
  // Must be set before the first tray_frame() call below, which picks the window class to look for
  // by it.
  tray_kind_ = tray;
  tray_ = std::make_unique<QProcess>();
  tray_->setProcessEnvironment(environment());
  tray_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  tray_->setStandardOutputFile(QProcess::nullDevice());
  if (tray == Tray::Trayer) {
    tray_->start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120", "--height", "24"});
    if (!tray_->waitForStarted(5000)) return false;
    const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
    return pump_until([&] {
      Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(x_, xcb_get_selection_owner(x_, selection), nullptr),
                                                   &std::free);
      // Owning the selection and having the bar on the screen are separate events, so both are
      // required before icons or positions can be relied on.
      return owner && owner->owner != XCB_WINDOW_NONE && !tray_frame().isEmpty();
    }, 60s);
  }
  tray_->start("xfce4-panel", {});
  if (!tray_->waitForStarted(5000)) return false;
  const QStringList ask = {"dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                           "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                           "string:org.kde.StatusNotifierWatcher", "string:IsStatusNotifierHostRegistered"};
  const QStringList items = {"dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                             "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                             "string:org.kde.StatusNotifierWatcher", "string:RegisteredStatusNotifierItems"};
  // The running program's icon may reach the tray before the panel is first seen empty.
  const auto icon_arrived = [&] {
    if (icon_class.empty()) return false;
    std::string answer;
    // dbus-send prints each registered item as a quoted string, so this text is absent from an
    // empty list. Any registered item counts here; only the embedded check below looks at
    // icon_class.
    if (run(items, &answer) && answer.find("string \"") != std::string::npos) return true;
    return !embedded_icon(icon_class).isEmpty();
  };
  // Ready once the host is registered and the panel has shrunk around its empty tray (a tray with
  // an icon in it is wider), or holds the icon looked for.
  return pump_until([&] {
    std::string answer;
    const QRect frame = tray_frame();
    // A panel 12 pixels wide passes at once, while one 40 pixels wide passes only if
    // icon_arrived() agrees. With no icon_class given, only the narrow panel counts.
    return run(ask, &answer) && answer.find("boolean true") != std::string::npos && !frame.isEmpty() &&
           (frame.width() < kEmptyPanel || icon_arrived());
  }, 60s);
}

void PrivateDesktop::stop_tray() { stop(tray_); }

QRect PrivateDesktop::tray_frame() {
  // trayer names its bar "panel" of class "trayer".
  const std::string wm_class = tray_kind_ == Tray::Trayer ? "trayer" : "Xfce4-panel";
  // Starts with area 0, so windows without area are never chosen. Of several windows of the class
  // the largest wins, and on a tie the one listed first.
  QRect best;
  for (const Window &w : windows())
    if (w.viewable && w.wm_class == wm_class && w.frame.width() * w.frame.height() > best.width() * best.height()) best = w.frame;
  return best;
}

QRect PrivateDesktop::embedded_icon(const std::string &wm_class, xcb_window_t *window) {
  // Depth first through the whole tree: an embedded icon is a child of the tray's own windows.
  std::vector<xcb_window_t> pending = {root_};
  while (!pending.empty()) {
    const xcb_window_t parent = pending.back();
    pending.pop_back();
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x_, xcb_query_tree(x_, parent), nullptr), &std::free);
    if (!tree) continue;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      const xcb_window_t w = children[i];
      pending.push_back(w);
      // Direct children of the root are searched further but never returned themselves, since an
      // embedded icon sits inside another window.
      if (parent == root_) continue;
      const std::string names = text_property(w, XCB_ATOM_WM_CLASS);
      const size_t nul = names.find('\0');
      // WM_CLASS holds the instance and class names, each ended by a NUL. For "app", NUL, "App",
      // NUL the first NUL is at 3, and comparing three characters from 4 with "App" matches. Only
      // as many characters as wm_class has are compared, so a longer class with the same beginning
      // matches too.
      if (nul == std::string::npos || names.compare(nul + 1, wm_class.size(), wm_class) != 0) continue;
      Reply<xcb_get_window_attributes_reply_t> attributes(
          xcb_get_window_attributes_reply(x_, xcb_get_window_attributes(x_, w), nullptr), &std::free);
      Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(x_, xcb_get_geometry(x_, w), nullptr), &std::free);
      Reply<xcb_translate_coordinates_reply_t> at(
          xcb_translate_coordinates_reply(x_, xcb_translate_coordinates(x_, w, root_, 0, 0), nullptr), &std::free);
      // An icon the tray took in: inside another client's window, shown, and small.
      if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && geometry && at && geometry->width <= 64) {
        if (window) *window = w;
        return QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
      }
    }
  }
  return {};
}

// Blocks the calling thread until the program ends or a time limit passes. The output is filled in
// even when the exit code is not 0, but stays untouched when the program did not start or finish
// in time.
bool PrivateDesktop::run(const QStringList &command, std::string *output) const {
  QProcess process;
  process.setProcessEnvironment(environment());
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(command.front(), command.mid(1));
  if (!process.waitForStarted(5000) || !process.waitForFinished(20000)) return false;
  if (output) *output = process.readAllStandardOutput().toStdString();
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

xcb_atom_t PrivateDesktop::atom(const std::string &name) {
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(x_, xcb_intern_atom(x_, 0, uint16_t(name.size()), name.c_str()), nullptr),
                                       &std::free);
  return reply ? reply->atom : XCB_ATOM_NONE;
}

std::vector<uint32_t> PrivateDesktop::property(xcb_window_t window, const std::string &name) {
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(x_, xcb_get_property(x_, 0, window, atom(name), XCB_ATOM_ANY, 0, 256), nullptr), &std::free);
  if (!reply || reply->format != 32) return {};
  const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
  // The length is in bytes, so 12 bytes give 3 items. The request asks for at most 256 items, and
  // the values are copied out before the reply is freed.
  return std::vector<uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

// Returns the raw bytes, including NULs, which the WM_CLASS callers need to find the class part. A
// missing property has format 0 and gives an empty string.
std::string PrivateDesktop::text_property(xcb_window_t window, xcb_atom_t property) {
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(x_, xcb_get_property(x_, 0, window, property, XCB_ATOM_ANY, 0, 1024), nullptr), &std::free);
  if (!reply || reply->format != 8) return {};
  return std::string(static_cast<const char *>(xcb_get_property_value(reply.get())),
                     size_t(xcb_get_property_value_length(reply.get())));
}

// Sorts each child into one of three kinds: a client, which carries WM_STATE; an override-redirect
// window, listed as it is; or anything else, taken for a frame and searched. X lists children from
// bottom to top, and appending in that order keeps the top-most last.
void PrivateDesktop::collect(xcb_window_t parent, int depth, std::vector<Window> &out) {
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x_, xcb_query_tree(x_, parent), nullptr), &std::free);
  if (!tree) return;
  const xcb_window_t *children = xcb_query_tree_children(tree.get());
  const xcb_atom_t wm_state = atom("WM_STATE");
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    const xcb_window_t w = children[i];
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(x_, xcb_get_window_attributes(x_, w), nullptr), &std::free);
    if (!attributes) continue;
    Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(x_, xcb_get_property(x_, 0, w, wm_state, wm_state, 0, 2), nullptr),
                                          &std::free);
    const bool client = state && state->type == wm_state;
    if (!client && !attributes->override_redirect && depth < 3) {
      collect(w, depth + 1, out); // a frame: the client is inside
      continue;
    }
    // Reached only at depth 3, where the descent stops: a window there that is neither a client
    // nor override-redirect is left out.
    if (!client && !attributes->override_redirect) continue;
    Window found;
    found.id = w;
    found.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    found.override_redirect = attributes->override_redirect;
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(x_, xcb_get_geometry(x_, w), nullptr), &std::free);
    // A window's geometry is relative to its parent, which may be a frame, so its origin is
    // translated to root coordinates to get the place on the screen.
    Reply<xcb_translate_coordinates_reply_t> at(
        xcb_translate_coordinates_reply(x_, xcb_translate_coordinates(x_, w, root_, 0, 0), nullptr), &std::free);
    if (geometry && at) found.frame = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
    found.title = text_property(w, atom("_NET_WM_NAME"));
    if (found.title.empty()) found.title = text_property(w, XCB_ATOM_WM_NAME);
    const std::string wm_class = text_property(w, XCB_ATOM_WM_CLASS);
    if (const size_t nul = wm_class.find('\0'); nul != std::string::npos) {
      found.wm_class = wm_class.substr(nul + 1);
      // The class part still carries its closing NUL. Left in, "Xfce4-panel" would have 12
      // characters and fail the equality test in tray_frame().
      if (!found.wm_class.empty() && found.wm_class.back() == '\0') found.wm_class.pop_back();
    }
    out.push_back(found);
  }
}

std::vector<PrivateDesktop::Window> PrivateDesktop::windows() {
  std::vector<Window> out;
  if (x_) collect(root_, 0, out);
  return out;
}

std::optional<PrivateDesktop::Window> PrivateDesktop::viewable_window(const std::string &title, bool override_redirect) {
  std::optional<Window> found;
  for (const Window &w : windows())
    if (w.viewable && w.title == title && w.override_redirect == override_redirect) found = w;
  return found;
}

QImage PrivateDesktop::grab(const QRect &area) {
  Reply<xcb_get_image_reply_t> image(
      xcb_get_image_reply(x_, xcb_get_image(x_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(area.x()), int16_t(area.y()),
                                            uint16_t(area.width()), uint16_t(area.height()), ~0u),
                          nullptr),
      &std::free);
  if (!image) return {};
  // Each pixel takes 4 bytes on this 24-bit screen, so a row 100 pixels wide takes 400. The view
  // only borrows the reply's memory, hence the deep copy before the reply is freed.
  const QImage view(xcb_get_image_data(image.get()), area.width(), area.height(), area.width() * 4, QImage::Format_RGB32);
  return view.copy();
}

} // namespace testing_support
