#pragma once
// Pixels of drawables of the X server: shared memory where the server offers it, a plain image
// request otherwise (remote displays).

#include "platform/x11/connection.h"
#include "platform/x11/monitors.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform::x11 {

// 32-bit pixels as the server stores them: in memory order blue, green, red, then padding
// (depth 24) or premultiplied alpha (depth 32); or, on deep-colour screens (depth 30), one
// little-endian word each of two padding bits and ten bits of red, green and blue, red highest.
struct Pixels {
  const uint8_t *data = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  size_t stride = 0;
  uint8_t depth = 0;
  std::shared_ptr<const void> owner; // keeps `data` when it is not the session's shared memory
  // Of a grab asked for in bands: which of the areas asked for these are, and their first row in it.
  size_t area = 0;
  uint32_t top = 0;
};

// A rectangle of a drawable.
struct Area {
  uint32_t drawable = 0;
  PixelRect rect;
};

// A connection of its own with shared memory attached, for the grabs of one capture at a time.
// Sessions go from capture to capture: a fresh connection costs a few round trips, and fresh
// shared memory, which the server faults in page by page on its first grab, costs several times
// the grab itself. A session left idle for five seconds is closed and its memory given back.
class GrabSession {
public:
  // An idle session on $DISPLAY, else a new connection; the failure text names the display.
  static base::Result<GrabSession> open();
  // Back among the idle ones, unless its connection failed.
  ~GrabSession();
  GrabSession(GrabSession &&other) noexcept;
  GrabSession &operator=(GrabSession &&) = delete;

  const Connection &connection() const;
  const std::shared_ptr<Connection> &shared_connection() const;

  // Asks for the pixels of every area at once, each in horizontal bands of about `band_pixels`
  // pixels (whole, with 0), the last area's last rows in smaller ones. The server answers in
  // order, and `next` takes the answers, so a caller converts one band while the server copies
  // the next, and has little left to convert once the server is done. Answers of an earlier
  // request not taken yet are dropped. Fails, asking nothing, when an area is empty or larger than
  // the protocol allows, or when the server's pixels have a layout Pixels does not describe. What
  // is asked goes to the server with `send`, or with the first `next`: once the server has it, the
  // system may give the server the caller's core at once, so what the caller must start before
  // goes first.
  base::Status request(const std::vector<Area> &areas, size_t band_pixels = 0);

  // Hands the server what `request` asked, and what else was asked on the connection before.
  void send();

  // How many bands the last request asked for.
  size_t bands() const;

  // The pixels of the next band asked for, once the server has them; valid until the next
  // `request` and while the session lives. The failure text names the protocol error. Pixels of
  // any other depth or layout than Pixels describes are refused.
  base::Result<Pixels> next();

  struct State;

private:
  explicit GrabSession(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The off-screen pixmap that holds a redirected window's own contents (decorations included when
// `window` is the window manager's frame). Freed with this object.
class WindowPixmap {
public:
  // nullopt when the server keeps no pixmap for the window (nothing redirects it) or cannot.
  static std::optional<WindowPixmap> name(const Connection &connection, uint32_t window);
  ~WindowPixmap();
  WindowPixmap(WindowPixmap &&other) noexcept;
  WindowPixmap &operator=(WindowPixmap &&) = delete;

  uint32_t id() const { return pixmap_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

private:
  WindowPixmap(xcb_connection_t *c, uint32_t pixmap, uint32_t width, uint32_t height)
      : c_(c), pixmap_(pixmap), width_(width), height_(height) {}
  xcb_connection_t *c_;
  uint32_t pixmap_;
  uint32_t width_, height_;
};

} // namespace platform::x11
