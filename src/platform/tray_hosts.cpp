#include "platform/tray_hosts.h"

#include "platform/x11/connection.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xfixes.h>

#include <string>
#include <utility>

namespace platform {
namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// The watcher answers at once or is broken; the interface waits no longer than this for it.
constexpr int kWatcherTimeoutMs = 500;

} // namespace

// The XEmbed side: a connection of our own that hears of every change of the tray selection's
// owner (XFixes), so no event of the toolkit's connection is needed.
struct TrayHosts::X {
  std::shared_ptr<x11::Connection> connection;
  xcb_atom_t selection = XCB_ATOM_NONE;
  uint8_t event_base = 0;
  std::unique_ptr<QSocketNotifier> notifier;
};

TrayHosts::TrayHosts(std::function<void()> changed, QObject *parent) : QObject(parent), changed_(std::move(changed)) {
  if (auto opened = x11::Connection::open()) {
    auto x = std::make_unique<X>();
    x->connection = *opened;
    xcb_connection_t *c = x->connection->xcb();
    int screen = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem && it.data->root != x->connection->root();
         xcb_screen_next(&it))
      ++screen;
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    x11::Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr));
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    x11::Reply<xcb_xfixes_query_version_reply_t> version(
        xfixes && xfixes->present ? xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr) : nullptr);
    if (atom && version) {
      x->selection = atom->atom;
      x->event_base = xfixes->first_event;
      xcb_xfixes_select_selection_input(c, x->connection->root(), x->selection,
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                            XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                            XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
      xcb_flush(c);
      x->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
      QObject::connect(x->notifier.get(), &QSocketNotifier::activated, this, [this] {
        xcb_connection_t *c = x_->connection->xcb();
        bool owner_changed = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
          owner_changed |= (event->response_type & 0x7F) == x_->event_base + XCB_XFIXES_SELECTION_NOTIFY;
          std::free(event);
        }
        if (owner_changed) announce();
        // A broken connection (the server went away) would wake this for ever.
        if (xcb_connection_has_error(c)) x_->notifier->setEnabled(false);
      });
      x_ = std::move(x);
    }
  }
  watch_bus();
}

TrayHosts::~TrayHosts() = default;

void TrayHosts::watch_bus() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  auto *watcher = new QDBusServiceWatcher(kWatcher, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { announce(); });
  // The signals carry nothing this needs: each of them is a change. They are taken from any sender:
  // tied to the watcher's name, the first ones of a watcher that has just started would be lost
  // while the bus library still learns who owns the name.
  for (const char *signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
    bus.connect(QString(), kWatcherPath, kWatcher, signal, this, SLOT(host_changed()));
}

void TrayHosts::host_changed() { announce(); }

void TrayHosts::announce() {
  // Several changes in a row (the selection and the watcher of one panel) make one call.
  if (std::exchange(announced_, true)) return;
  QTimer::singleShot(0, this, [this] {
    announced_ = false;
    if (changed_) changed_();
  });
}

bool TrayHosts::xembed() {
  if (!x_) return false;
  xcb_connection_t *c = x_->connection->xcb();
  x11::Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, x_->selection), nullptr));
  // Events read while waiting for the answer would otherwise wait for the next wake-up.
  bool owner_changed = false;
  while (xcb_generic_event_t *event = xcb_poll_for_queued_event(c)) {
    owner_changed |= (event->response_type & 0x7F) == x_->event_base + XCB_XFIXES_SELECTION_NOTIFY;
    std::free(event);
  }
  if (owner_changed) announce();
  return owner && owner->owner != XCB_WINDOW_NONE;
}

bool TrayHosts::status_notifier() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage get = QDBusMessage::createMethodCall(kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties", "Get");
  get << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
  const QDBusMessage answer = bus.call(get, QDBus::Block, kWatcherTimeoutMs);
  if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return false;
  return answer.arguments().front().value<QDBusVariant>().variant().toBool();
}

} // namespace platform
