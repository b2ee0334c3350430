#include "platform/x11/grab.h"

#include <xcb/composite.h>
#include <xcb/shm.h>

#include "base/threads.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace platform::x11 {

namespace {

using Clock = std::chrono::steady_clock;
// A series of captures reuses segments; a few seconds after the last one they are given back, so
// that an idle tray program does not hold frame-sized memory.
constexpr auto IDLE_LIMIT = std::chrono::seconds(5);
constexpr size_t MAX_IDLE = 3; // one per grab of a group of frozen displays

// A shared-memory segment attached on a connection of its own. Attaching a fresh segment for
// every grab makes the server fault in each of its pages (4 ms for a 1080p frame against 0.6 ms
// for the copy itself), so segments are kept attached and handed from grab to grab.
struct Segment {
  std::shared_ptr<Connection> connection;
  xcb_shm_seg_t id = 0;
  void *address = nullptr;
  size_t size = 0;
  Clock::time_point idle_since;

  Segment() = default;
  Segment(const Segment &) = delete;
  Segment &operator=(const Segment &) = delete;
  ~Segment() {
    if (address) munmap(address, size);
    if (connection && id) {
      xcb_shm_detach(connection->xcb(), id);
      xcb_flush(connection->xcb());
    }
  }
};

base::Result<std::unique_ptr<Segment>> new_segment(size_t size) {
  auto connection = Connection::open();
  if (!connection) return connection.failure();
  if (!(*connection)->has_shm_fd()) return base::message("The X server offers no shared memory.");
  auto segment = std::make_unique<Segment>();
  segment->connection = *connection;
  const int fd = memfd_create("tovrane-frame", MFD_CLOEXEC);
  if (fd < 0) return base::message("Cannot create shared memory for the screen image.");
  void *address = ftruncate(fd, off_t(size)) == 0
                      ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                      : MAP_FAILED;
  if (address == MAP_FAILED) {
    close(fd);
    return base::message("Cannot map shared memory for the screen image.");
  }
  segment->address = address;
  segment->size = size;
  segment->id = xcb_generate_id(segment->connection->xcb());
  xcb_shm_attach_fd(segment->connection->xcb(), segment->id, fd, 0); // xcb closes the descriptor once sent
  return segment;
}

// The idle segments, for this process's grabs on every thread. Idle ones are closed after a while
// so that a tray program does not sit on frame-sized memory between captures.
class SegmentPool {
public:
  base::Result<std::unique_ptr<Segment>> take(const std::string &display_name, size_t size) {
    {
      std::lock_guard lock(mutex_);
      drop_stale(Clock::now());
      // The smallest that fits, so that a 4K segment is not tied up by a thumbnail.
      auto best = idle_.end();
      for (auto it = idle_.begin(); it != idle_.end(); ++it)
        if ((*it)->connection->display_name() == display_name && (*it)->size >= size &&
            (best == idle_.end() || (*it)->size < (*best)->size))
          best = it;
      if (best != idle_.end()) {
        auto segment = std::move(*best);
        idle_.erase(best);
        return segment;
      }
    }
    return new_segment(size);
  }

  void give_back(std::unique_ptr<Segment> segment) {
    if (xcb_connection_has_error(segment->connection->xcb())) return;
    segment->idle_since = Clock::now();
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(segment));
    if (idle_.size() > MAX_IDLE) idle_.erase(idle_.begin());
    schedule_trim();
  }

  void trim() {
    std::lock_guard lock(mutex_);
    trim_scheduled_ = false;
    drop_stale(Clock::now());
    if (!idle_.empty()) schedule_trim();
  }

private:
  // One pending trim at a time, however many grabs hand segments back.
  void schedule_trim() {
    if (trim_scheduled_) return;
    trim_scheduled_ = true;
    base::post_main_after(std::chrono::duration_cast<std::chrono::milliseconds>(IDLE_LIMIT) + std::chrono::seconds(1),
                          [this] { trim(); });
  }

  void drop_stale(Clock::time_point now) {
    std::erase_if(idle_, [&](const auto &segment) {
      return now - segment->idle_since >= IDLE_LIMIT || xcb_connection_has_error(segment->connection->xcb());
    });
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<Segment>> idle_;
  bool trim_scheduled_ = false;
};

SegmentPool &pool() {
  static SegmentPool instance;
  return instance;
}

std::string failure_text(xcb_generic_error_t *error) {
  const std::string text = error ? error_text(*error) : std::string("connection lost");
  std::free(error);
  return "The X server did not return the image: " + text + ".";
}

base::Result<Pixels> grab_shared(const Connection &connection, uint32_t drawable, PixelRect rect, size_t stride) {
  auto taken = pool().take(connection.display_name(), stride * rect.height);
  if (!taken) return taken.failure();
  Segment *segment = taken->release();
  // The pixels stay in the segment until the caller is done with them; then it goes back.
  std::shared_ptr<const void> lease(segment->address,
                                    [segment](const void *) { pool().give_back(std::unique_ptr<Segment>(segment)); });
  xcb_connection_t *c = segment->connection->xcb();
  xcb_generic_error_t *error = nullptr;
  Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
      c,
      xcb_shm_get_image(c, drawable, int16_t(rect.x), int16_t(rect.y), uint16_t(rect.width), uint16_t(rect.height),
                        ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment->id, 0),
      &error));
  if (!reply) return base::message(failure_text(error));
  return Pixels{static_cast<const uint8_t *>(segment->address), rect.width, rect.height, stride, reply->depth, lease};
}

base::Result<Pixels> grab_plain(const Connection &connection, uint32_t drawable, PixelRect rect, size_t stride) {
  xcb_connection_t *c = connection.xcb();
  xcb_generic_error_t *error = nullptr;
  std::shared_ptr<xcb_get_image_reply_t> reply(
      xcb_get_image_reply(c,
                          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(rect.x), int16_t(rect.y),
                                        uint16_t(rect.width), uint16_t(rect.height), ~0u),
                          &error),
      [](xcb_get_image_reply_t *r) { std::free(r); });
  if (!reply) return base::message(failure_text(error));
  if (size_t(xcb_get_image_data_length(reply.get())) < stride * rect.height)
    return base::message("The X server returned a short image.");
  return Pixels{xcb_get_image_data(reply.get()), rect.width, rect.height, stride, reply->depth, reply};
}

const char *const UNREADABLE_LAYOUT = "The X server stores pixels in a layout this program does not read.";

// `pixels` when their depth has one of the layouts Pixels describes: read in any other way, a
// drawable of another depth would come out in wrong colours.
base::Result<Pixels> readable(const Connection &connection, base::Result<Pixels> pixels) {
  if (!pixels || pixels->depth == 24 || pixels->depth == 32) return pixels;
  constexpr Connection::ColourMasks TEN_BITS{0x3FF00000, 0x000FFC00, 0x000003FF};
  const auto format = connection.pixmap_format(pixels->depth);
  if (pixels->depth == 30 && format && format->bits_per_pixel == 32 && connection.colour_masks(30) == TEN_BITS)
    return pixels;
  return base::message(UNREADABLE_LAYOUT);
}

} // namespace

base::Result<Pixels> grab(const Connection &connection, uint32_t drawable, PixelRect rect) {
  if (rect.width == 0 || rect.height == 0 || rect.width > 0x7FFF || rect.height > 0x7FFF)
    return base::message("The X server cannot return an image of " + std::to_string(rect.width) + " x " +
                         std::to_string(rect.height) + " pixels.");
  // Depth 24 and 32 share one layout: 32 bits per pixel, least significant byte (blue) first.
  const auto format = connection.pixmap_format(24);
  if (!format || format->bits_per_pixel != 32 || !connection.lsb_first())
    return base::message(UNREADABLE_LAYOUT);
  const size_t stride = size_t(rect.width) * 4; // 32-bit pixels are always padded to 32 bits
  if (connection.has_shm_fd()) {
    auto shared = grab_shared(connection, drawable, rect, stride);
    if (shared) return readable(connection, std::move(shared));
  }
  return readable(connection, grab_plain(connection, drawable, rect, stride));
}

std::optional<WindowPixmap> WindowPixmap::name(const Connection &connection, uint32_t window) {
  if (!connection.has_composite()) return std::nullopt;
  xcb_connection_t *c = connection.xcb();
  const uint32_t pixmap = xcb_generate_id(c);
  // BadMatch here means nothing redirects the window: its pixels are only on the screen.
  if (xcb_generic_error_t *error = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window, pixmap))) {
    std::free(error);
    return std::nullopt;
  }
  WindowPixmap named(c, pixmap, 0, 0);
  Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), nullptr));
  if (!geometry) return std::nullopt;
  named.width_ = geometry->width;
  named.height_ = geometry->height;
  return named;
}

WindowPixmap::WindowPixmap(WindowPixmap &&other) noexcept
    : c_(other.c_), pixmap_(other.pixmap_), width_(other.width_), height_(other.height_) {
  other.pixmap_ = 0;
}

WindowPixmap::~WindowPixmap() {
  if (!pixmap_) return;
  xcb_free_pixmap(c_, pixmap_);
  xcb_flush(c_);
}

} // namespace platform::x11
