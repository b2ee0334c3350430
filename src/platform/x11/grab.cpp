#include "platform/x11/grab.h"

#include <xcb/composite.h>
#include <xcb/shm.h>

#include "base/memory.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform::x11 {

namespace {

constexpr auto IDLE_LIMIT = std::chrono::seconds(5);
constexpr size_t MAX_IDLE = 3; // capture jobs that ran side by side (window thumbnails)

const char *const UNREADABLE_LAYOUT = "The X server stores pixels in a layout this program does not read.";

std::string failure_text(xcb_generic_error_t *error) {
  const std::string text = error ? error_text(*error) : std::string("connection lost");
  std::free(error);
  return "The X server did not return the image: " + text + ".";
}

// `pixels` when their depth has one of the layouts Pixels describes: read in any other way, a
// drawable of another depth would come out in wrong colours.
base::Result<Pixels> readable(const Connection &connection, Pixels pixels) {
  if (pixels.depth == 24 || pixels.depth == 32) return pixels;
  constexpr Connection::ColourMasks TEN_BITS{0x3FF00000, 0x000FFC00, 0x000003FF};
  const auto format = connection.pixmap_format(pixels.depth);
  if (pixels.depth == 30 && format && format->bits_per_pixel == 32 && connection.colour_masks(30) == TEN_BITS)
    return pixels;
  return base::message(UNREADABLE_LAYOUT);
}

base::Result<Pixels> plain_answer(const Connection &connection, xcb_get_image_cookie_t cookie, const Area &area) {
  xcb_generic_error_t *error = nullptr;
  std::shared_ptr<xcb_get_image_reply_t> reply(xcb_get_image_reply(connection.xcb(), cookie, &error),
                                               [](xcb_get_image_reply_t *r) { std::free(r); });
  if (!reply) return base::message(failure_text(error));
  const size_t stride = size_t(area.rect.width) * 4; // 32-bit pixels are always padded to 32 bits
  if (size_t(xcb_get_image_data_length(reply.get())) < stride * area.rect.height)
    return base::message("The X server returned a short image.");
  return readable(connection, Pixels{xcb_get_image_data(reply.get()), area.rect.width, area.rect.height, stride,
                                     reply->depth, reply});
}

xcb_get_image_cookie_t ask_plain(xcb_connection_t *c, const Area &area) {
  const PixelRect &r = area.rect;
  return xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, area.drawable, int16_t(r.x), int16_t(r.y), uint16_t(r.width),
                       uint16_t(r.height), ~0u);
}

} // namespace

struct GrabSession::State {
  std::shared_ptr<Connection> connection;
  // Shared memory attached on the connection; none until a grab needs it.
  xcb_shm_seg_t segment = 0;
  void *address = nullptr;
  size_t size = 0;

  struct Asked {
    Area band;             // the band's own rectangle
    size_t area;           // which area it belongs to
    uint32_t top;          // its first row in that area
    size_t offset;         // in the shared memory
    unsigned int sequence; // of the request
    bool shared;
  };
  std::vector<Asked> asked;
  size_t answered = 0;
  bool shared_refused = false; // the server cannot take this process's shared memory
  bool second_half = false;    // where the last request's pixels went

  State() = default;
  State(const State &) = delete;
  State &operator=(const State &) = delete;
  ~State() {
    drop_answers();
    release_memory();
  }

  xcb_connection_t *c() const { return connection->xcb(); }

  void drop_answers() {
    for (size_t i = answered; i < asked.size(); ++i) xcb_discard_reply(c(), asked[i].sequence);
    asked.clear();
    answered = 0;
  }

  void release_memory() {
    if (address) munmap(address, size);
    if (segment) {
      xcb_shm_detach(c(), segment);
      xcb_flush(c());
    }
    segment = 0, address = nullptr, size = 0;
  }

  // Shared memory of at least `bytes`: the session's own when it is large enough, else a fresh
  // segment in its place.
  bool memory_for(size_t bytes) {
    if (size >= bytes) return true;
    release_memory();
    const int fd = memfd_create("tovrane-frame", MFD_CLOEXEC);
    if (fd < 0) return false;
    void *mapped = ftruncate(fd, off_t(bytes)) == 0
                       ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                       : MAP_FAILED;
    if (mapped == MAP_FAILED) {
      close(fd);
      return false;
    }
    address = mapped;
    size = bytes;
    segment = xcb_generate_id(c());
    xcb_shm_attach_fd(c(), segment, fd, 0); // xcb closes the descriptor once sent
    return true;
  }
};

namespace {

// The idle sessions, for this process's captures on every thread.
base::Shelf<std::unique_ptr<GrabSession::State>> &idle() {
  static auto *const shelf = new base::Shelf<std::unique_ptr<GrabSession::State>>(
      std::chrono::duration_cast<std::chrono::milliseconds>(IDLE_LIMIT), MAX_IDLE);
  return *shelf;
}

} // namespace

GrabSession::GrabSession(std::unique_ptr<State> state) : state_(std::move(state)) {}

GrabSession::GrabSession(GrabSession &&other) noexcept : state_(std::move(other.state_)) {}

// Whether an idle session's server is still there: one that went away (and maybe came back on
// the same display) has closed the connection, which xcb learns only when it reads.
bool still_connected(const Connection &connection) {
  pollfd fd{xcb_get_file_descriptor(connection.xcb()), POLLIN, 0};
  if (::poll(&fd, 1, 0) > 0)
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection.xcb())) std::free(event);
  return !connection.failed();
}

base::Result<GrabSession> GrabSession::open() {
  const char *name = std::getenv("DISPLAY");
  const std::string display_name = name ? name : "";
  while (auto kept = idle().take([&](const std::unique_ptr<State> &state, size_t) {
    return state->connection->display_name() == display_name;
  }))
    if (still_connected(*(*kept)->connection)) return GrabSession(std::move(*kept));
  auto connection = Connection::open();
  if (!connection) return connection.failure();
  auto state = std::make_unique<State>();
  state->connection = std::move(*connection);
  return GrabSession(std::move(state));
}

GrabSession::~GrabSession() {
  if (!state_) return;
  state_->drop_answers();
  // Errors of requests without replies wait in the event queue, which nothing else reads.
  while (xcb_generic_event_t *event = xcb_poll_for_queued_event(state_->c())) std::free(event);
  if (state_->connection->failed()) return;
  const size_t bytes = state_->size;
  idle().put(std::move(state_), bytes);
}

const Connection &GrabSession::connection() const { return *state_->connection; }

const std::shared_ptr<Connection> &GrabSession::shared_connection() const { return state_->connection; }

base::Status GrabSession::request(const std::vector<Area> &areas, size_t band_pixels) {
  State &s = *state_;
  s.drop_answers();
  for (const Area &area : areas)
    if (area.rect.width == 0 || area.rect.height == 0 || area.rect.width > 0x7FFF || area.rect.height > 0x7FFF)
      return base::message("The X server cannot return an image of " + std::to_string(area.rect.width) + " x " +
                           std::to_string(area.rect.height) + " pixels.");
  // Depth 24 and 32 share one layout: 32 bits per pixel, least significant byte (blue) first.
  const auto format = s.connection->pixmap_format(24);
  if (!format || format->bits_per_pixel != 32 || !s.connection->lsb_first()) return base::message(UNREADABLE_LAYOUT);

  size_t total = 0;
  for (const Area &area : areas) total += size_t(area.rect.width) * 4 * area.rect.height;
  // Without shared memory (a remote display, or none to be had) the pixels come in the replies.
  // The shared memory holds two grabs, and each goes where the one before did not: the server
  // copies faster into memory that another core did not read just before (converting the last
  // grab), which it must first take back from that core's cache.
  const bool shared = s.connection->has_shm_fd() && !s.shared_refused && s.memory_for(2 * total);
  if (shared) s.second_half = !s.second_half;
  size_t offset = shared && s.second_half ? total : 0;
  for (size_t i = 0; i < areas.size(); ++i) {
    const PixelRect &r = areas[i].rect;
    const uint32_t rows =
        band_pixels == 0 ? r.height : uint32_t(std::clamp<size_t>(band_pixels / r.width, 1, r.height));
    const bool last_area = i + 1 == areas.size() && band_pixels != 0;
    for (uint32_t top = 0, height = 0; top < r.height; top += height) {
      height = std::min(rows, r.height - top);
      // What the caller converts once the server is done is the last band: the request's last
      // rows come in halves down to a quarter band, so that little is left then.
      if (last_area && height == r.height - top && height > std::max(rows / 4, 1u)) height -= height / 2;
      const Area band{areas[i].drawable, {r.x, r.y + int32_t(top), r.width, height}};
      const PixelRect &b = band.rect;
      const unsigned int sequence =
          shared ? xcb_shm_get_image(s.c(), band.drawable, int16_t(b.x), int16_t(b.y), uint16_t(b.width),
                                     uint16_t(b.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, s.segment, uint32_t(offset))
                       .sequence
                 : ask_plain(s.c(), band).sequence;
      s.asked.push_back({band, i, top, offset, sequence, shared});
      offset += size_t(b.width) * 4 * b.height;
    }
  }
  return {};
}

void GrabSession::send() { xcb_flush(state_->c()); }

size_t GrabSession::bands() const { return state_->asked.size(); }

base::Result<Pixels> GrabSession::next() {
  State &s = *state_;
  if (s.answered >= s.asked.size()) return base::message("No image was asked of the X server.");
  const State::Asked asked = s.asked[s.answered++];
  auto pixels = [&]() -> base::Result<Pixels> {
    if (!asked.shared) return plain_answer(*s.connection, xcb_get_image_cookie_t{asked.sequence}, asked.band);
    xcb_generic_error_t *error = nullptr;
    Reply<xcb_shm_get_image_reply_t> reply(
        xcb_shm_get_image_reply(s.c(), xcb_shm_get_image_cookie_t{asked.sequence}, &error));
    if (reply)
      return readable(*s.connection, Pixels{static_cast<const uint8_t *>(s.address) + asked.offset,
                                            asked.band.rect.width, asked.band.rect.height,
                                            size_t(asked.band.rect.width) * 4, reply->depth, nullptr});
    if (!error) return base::message(failure_text(nullptr)); // the connection is gone
    // The server did not attach the memory (BadShmSeg): later grabs go without it at once.
    if (error->error_code == s.connection->shm_first_error()) s.shared_refused = true;
    std::free(error);
    // The server refused shared memory for this drawable: the plain request may still do.
    return plain_answer(*s.connection, ask_plain(s.c(), asked.band), asked.band);
  }();
  if (pixels) pixels->area = asked.area, pixels->top = asked.top;
  return pixels;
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
