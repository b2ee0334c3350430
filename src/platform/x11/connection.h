#pragma once
// One client connection to the X server, owned by the thread that opened it (or shared by the
// threads of one capture job: xcb serialises requests itself). Never the toolkit's connection.

#include "base/result.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {

// The atoms this layer reads, interned together in one round trip the first time one is needed.
enum class Atom : uint8_t {
  NetClientList,
  NetClientListStacking,
  NetWmName,
  NetWmPid,
  NetFrameExtents,
  NetWmWindowType,
  NetWmWindowTypeNormal,
  NetWmWindowTypeDialog,
  NetWmWindowTypeDesktop,
  NetWmWindowTypeDock,
  NetWmWindowTypeToolbar,
  NetWmWindowTypeMenu,
  NetWmWindowTypeUtility,
  NetWmWindowTypeSplash,
  NetWmWindowTypeDropdownMenu,
  NetWmWindowTypePopupMenu,
  NetWmWindowTypeTooltip,
  NetWmWindowTypeNotification,
  NetWmWindowTypeCombo,
  NetWmWindowTypeDnd,
  NetWmState,
  NetWmStateHidden,
  NetWmStateAbove,
  NetWmStateBelow,
  NetWmDesktop,
  NetCurrentDesktop,
  Utf8String,
  CompoundText,
  Count
};

class Connection {
public:
  // Connects to $DISPLAY; the failure text names the display.
  static base::Result<std::shared_ptr<Connection>> open();

  ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  xcb_connection_t *xcb() const { return connection_; }
  const xcb_screen_t &screen() const { return *screen_; }
  xcb_window_t root() const { return screen_->root; }
  xcb_atom_t atom(Atom which) const;
  // The display name this connection was opened on, for Xlib's text conversions.
  const std::string &display_name() const { return display_name_; }

  // Bits per pixel and scanline padding of the server's ZPixmap images of `depth`; nullopt when
  // the server has no such format.
  struct PixmapFormat {
    uint8_t bits_per_pixel;
    uint8_t scanline_pad;
  };
  std::optional<PixmapFormat> pixmap_format(uint8_t depth) const;
  bool lsb_first() const;

  // The colour masks of the screen's TrueColor visuals of `depth`; nullopt when it has none.
  struct ColourMasks {
    uint32_t red, green, blue;
    friend bool operator==(const ColourMasks &, const ColourMasks &) = default;
  };
  std::optional<ColourMasks> colour_masks(uint8_t depth) const;

  // Whether the server offers shared-memory images passed as file descriptors, and window
  // pixmaps (compositing). Asked once when the connection opens.
  bool has_shm_fd() const { return shm_fd_; }
  bool has_composite() const { return composite_; }
  // The error code of BadShmSeg: shared memory the server does not know.
  uint8_t shm_first_error() const { return shm_first_error_; }

  // Whether the connection broke (the server went away, or it was shut down).
  bool failed() const { return xcb_connection_has_error(connection_) != 0; }
  // Ends the conversation, from any thread: a wait for an answer on it returns at once, empty.
  void shut_down() const;

private:
  Connection(xcb_connection_t *connection, xcb_screen_t *screen, std::string display_name);

  xcb_connection_t *connection_;
  xcb_screen_t *screen_;
  std::string display_name_;
  mutable std::once_flag atoms_interned_;
  mutable xcb_atom_t atoms_[static_cast<size_t>(Atom::Count)] = {};
  bool shm_fd_ = false;
  uint8_t shm_first_error_ = 0;
  bool composite_ = false;
};

// A deadline for everything asked on one connection while this lives. Waits for the server's
// answers block without one; when `deadline` passes first, the connection is shut down, so the
// wait returns empty and the caller can tell by `expired` that it ran out of time. One watchdog
// thread serves every watch of the process: arming and disarming one starts no thread.
class Watch {
public:
  Watch(std::shared_ptr<const Connection> connection, std::chrono::steady_clock::time_point deadline);
  ~Watch();
  Watch(const Watch &) = delete;
  Watch &operator=(const Watch &) = delete;

  bool expired() const;

  struct Entry;

private:
  std::shared_ptr<Entry> entry_;
};

// A reply owned like any other heap object: xcb hands replies out with malloc.
template <typename T>
struct ReplyDeleter {
  void operator()(T *reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, ReplyDeleter<T>>;

// "BadWindow (3)" and the like, for messages built from protocol errors.
std::string error_text(const xcb_generic_error_t &error);

} // namespace platform::x11
