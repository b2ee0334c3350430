/*
 * Opens the X display, finds out which extensions can be used, and answers questions about atoms,
 * pixel formats and colour masks from what the server reported. It also puts deadlines on waits,
 * which xcb itself lacks: a `Watch` lists an entry with one process-wide watchdog thread. When the
 * deadline passes, that thread shuts down the connection's socket, so a blocked xcb call returns
 * with an error. The connection is then finished, and `expired` tells this from other failures.
 */
#include "platform/x11/connection.h"

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include <sys/socket.h>

namespace platform::x11 {

namespace {

// Indexed by Atom.
constexpr const char *ATOM_NAMES[] = {
    "_NET_CLIENT_LIST",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_WM_NAME",
    "_NET_WM_PID",
    "_NET_FRAME_EXTENTS",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_DND",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_STATE_BELOW",
    "_NET_WM_DESKTOP",
    "_NET_CURRENT_DESKTOP",
    "UTF8_STRING",
    "COMPOUND_TEXT",
};
// Checks the count only; two names swapped against the enum would still compile and mix up the
// atoms.
static_assert(std::size(ATOM_NAMES) == static_cast<size_t>(Atom::Count));

// Covers the core protocol's codes 0 to 17; extensions number their errors above these and get the
// general name.
const char *error_name(uint8_t code) {
  static constexpr const char *NAMES[] = {
      "Success",   "BadRequest", "BadValue", "BadWindow", "BadPixmap",         "BadAtom",
      "BadCursor", "BadFont",    "BadMatch", "BadDrawable", "BadAccess",       "BadAlloc",
      "BadColor",  "BadGC",      "BadIDChoice", "BadName",  "BadLength",       "BadImplementation"};
  return code < std::size(NAMES) ? NAMES[code] : "X error";
}

using Clock = std::chrono::steady_clock;

} // namespace

// Shared between a `Watch` and the watchdog's list. Connection and deadline are set before it is
// listed and not changed after.
struct Watch::Entry {
  std::shared_ptr<const Connection> connection;
  Clock::time_point deadline;
  // Atomic because `expired` reads it without the watchdog's lock. It is set before the shutdown,
  // so a waiter woken by that already sees true.
  std::atomic<bool> expired{false};
};

namespace {

// Shuts down the connections whose watches ran out. Its thread starts with the first watch and
// then sleeps until the earliest deadline; watches that end in time only leave the list.
class Watchdog {
public:
  // The thread is woken only when the new deadline comes before all listed ones. With 5 s and 8 s
  // pending, 6 s changes nothing and 3 s must cut the sleep short. An empty list counts as
  // earliest, which ends the sleep without a deadline.
  void arm(const std::shared_ptr<Watch::Entry> &entry) {
    std::lock_guard lock(mutex_);
    if (!started_) start();
    const bool earliest = std::all_of(entries_.begin(), entries_.end(),
                                      [&](const auto &other) { return entry->deadline < other->deadline; });
    entries_.push_back(entry);
    if (earliest) wake_.notify_one();
  }

  // Waits for the lock that `run` holds while it shuts a connection down, so no shutdown for this
  // entry can begin after this returns. An entry that already ran out is no longer listed, and
  // erasing it does nothing.
  void disarm(const std::shared_ptr<Watch::Entry> &entry) {
    std::lock_guard lock(mutex_);
    std::erase(entries_, entry);
  }

private:
  // Called with the lock held; the new thread waits at the top of `run` until `arm` releases it.
  // On failure `started_` stays false, so the next `arm` tries again, and entries listed meanwhile
  // are still handled.
  void start() {
    try {
      std::thread([this] { run(); }).detach();
      started_ = true;
    } catch (const std::system_error &) {
      // No thread to spare: waits go without a deadline until one can start.
    }
  }

  // Each wake-up goes back to the top and looks at the list afresh, because entries may have come
  // or gone while the lock was released. A wake-up without cause, or for a watch that has ended,
  // therefore just leads to another sleep.
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (entries_.empty()) {
        wake_.wait(lock);
        continue;
      }
      const auto first = std::min_element(entries_.begin(), entries_.end(),
                                          [](const auto &a, const auto &b) { return a->deadline < b->deadline; });
      if (Clock::now() < (*first)->deadline) {
        wake_.wait_until(lock, (*first)->deadline);
        continue;
      }
      // Listed entries belong to live watches, which hold them (and the connection) past this.
      (*first)->expired.store(true);
      (*first)->connection->shut_down();
      // Without this the same entry would be found due again on the next turn.
      entries_.erase(first);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::shared_ptr<Watch::Entry>> entries_;
  bool started_ = false;
};

Watchdog &watchdog() {
  static Watchdog *const instance = new Watchdog; // its thread may outlive every other object
  return *instance;
}

} // namespace

Watch::Watch(std::shared_ptr<const Connection> connection, Clock::time_point deadline)
    : entry_(std::make_shared<Entry>()) {
  entry_->connection = std::move(connection);
  entry_->deadline = deadline;
  // Last, since the watchdog's thread may read the entry from here on.
  watchdog().arm(entry_);
}

Watch::~Watch() { watchdog().disarm(entry_); }

bool Watch::expired() const { return entry_->expired.load(); }

// Code 8 gives "BadMatch (8)", code 130 gives "X error (130)".
std::string error_text(const xcb_generic_error_t &error) {
  return std::string(error_name(error.error_code)) + " (" + std::to_string(error.error_code) + ")";
}

base::Result<std::shared_ptr<Connection>> Connection::open() {
  const char *name = std::getenv("DISPLAY");
  const std::string display_name = name ? name : "";
  int screen_number = 0;
  xcb_connection_t *connection = xcb_connect(name, &screen_number);
  // xcb_connect returns an object even on failure, so the error has to be asked for and the object
  // still released.
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return base::message("Cannot open X display \"" + display_name + "\".");
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) {
    xcb_disconnect(connection);
    return base::message("X display \"" + display_name + "\" has no screen " + std::to_string(screen_number) + ".");
  }
  // From here the shared object owns the connection, and its destructor disconnects.
  std::shared_ptr<Connection> self(new Connection(connection, screens.data, display_name));

  // Everything asked at once, answers collected after: one round trip per step, not per question.
  xcb_prefetch_extension_data(connection, &xcb_shm_id);
  xcb_prefetch_extension_data(connection, &xcb_composite_id);
  xcb_prefetch_extension_data(connection, &xcb_randr_id);

  // Waits for the prefetched answer. The data belongs to xcb's cache and must not be freed.
  const xcb_query_extension_reply_t *shm = xcb_get_extension_data(connection, &xcb_shm_id);
  const xcb_query_extension_reply_t *composite = xcb_get_extension_data(connection, &xcb_composite_id);
  xcb_shm_query_version_cookie_t shm_cookie{};
  xcb_composite_query_version_cookie_t composite_cookie{};
  // Asked only when present: xcb closes the whole connection on a request for an extension the
  // server lacks.
  if (shm && shm->present) shm_cookie = xcb_shm_query_version(connection);
  if (composite && composite->present) composite_cookie = xcb_composite_query_version(connection, 0, 2);
  if (shm && shm->present) {
    Reply<xcb_shm_query_version_reply_t> reply(xcb_shm_query_version_reply(connection, shm_cookie, nullptr));
    // Passing shared memory by file descriptor came with version 1.2: 1.1 fails, 1.2 and 2.0 pass,
    // and a missing reply counts as no.
    self->shm_fd_ = reply && (reply->major_version > 1 || (reply->major_version == 1 && reply->minor_version >= 2));
    self->shm_first_error_ = shm->first_error;
  }
  if (composite && composite->present) {
    Reply<xcb_composite_query_version_reply_t> reply(
        xcb_composite_query_version_reply(connection, composite_cookie, nullptr));
    self->composite_ = reply && (reply->major_version > 0 || reply->minor_version >= 2);
  }
  return self;
}

Connection::Connection(xcb_connection_t *connection, xcb_screen_t *screen, std::string display_name)
    : connection_(connection), screen_(screen), display_name_(std::move(display_name)) {}

Connection::~Connection() { xcb_disconnect(connection_); }

// The first call interns the whole table, sending all requests before reading a reply; threads
// arriving meanwhile wait, and later calls only read the array. An atom whose request failed stays
// NONE for the life of the connection.
xcb_atom_t Connection::atom(Atom which) const {
  std::call_once(atoms_interned_, [this] {
    xcb_intern_atom_cookie_t cookies[std::size(ATOM_NAMES)];
    for (size_t i = 0; i < std::size(ATOM_NAMES); ++i)
      cookies[i] = xcb_intern_atom(connection_, 0, uint16_t(std::strlen(ATOM_NAMES[i])), ATOM_NAMES[i]);
    for (size_t i = 0; i < std::size(ATOM_NAMES); ++i) {
      Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
      atoms_[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
  });
  return atoms_[static_cast<size_t>(which)];
}

// How the server lays out pixmaps of this depth, from the setup data received on connecting, so no
// request is sent. Nullopt when the depth is not listed.
std::optional<Connection::PixmapFormat> Connection::pixmap_format(uint8_t depth) const {
  for (auto it = xcb_setup_pixmap_formats_iterator(xcb_get_setup(connection_)); it.rem; xcb_format_next(&it))
    if (it.data->depth == depth) return PixmapFormat{it.data->bits_per_pixel, it.data->scanline_pad};
  return std::nullopt;
}

// Takes the first TrueColor visual of the depth on this screen; visuals of other classes are
// passed over, and a depth without one gives nullopt.
std::optional<Connection::ColourMasks> Connection::colour_masks(uint8_t depth) const {
  for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d)) {
    if (d.data->depth != depth) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR)
        return ColourMasks{v.data->red_mask, v.data->green_mask, v.data->blue_mask};
  }
  return std::nullopt;
}

// Shuts the socket but does not close it: the descriptor stays xcb's until the destructor
// disconnects, while a thread blocked on it wakes up.
void Connection::shut_down() const { ::shutdown(xcb_get_file_descriptor(connection_), SHUT_RDWR); }

bool Connection::lsb_first() const { return xcb_get_setup(connection_)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST; }

} // namespace platform::x11
