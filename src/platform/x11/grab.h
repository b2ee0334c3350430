#pragma once
// Pixels of a drawable of the X server: shared memory where the server offers it, a plain image
// request otherwise (remote displays).

#include "platform/x11/connection.h"
#include "platform/x11/monitors.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace platform::x11 {

// 32-bit pixels as the server stores them: in memory order blue, green, red, then padding
// (depth 24) or premultiplied alpha (depth 32); or, on deep-colour screens (depth 30), one
// little-endian word each of two padding bits and ten bits of red, green and blue, red highest.
// Valid while `owner` lives.
struct Pixels {
  const uint8_t *data = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  size_t stride = 0;
  uint8_t depth = 0;
  std::shared_ptr<const void> owner;
};

// The rectangle `rect` of `drawable`; the failure text names the protocol error. Pixels of any
// other depth or layout than described above are refused.
base::Result<Pixels> grab(const Connection &connection, uint32_t drawable, PixelRect rect);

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
