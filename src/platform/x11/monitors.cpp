/*
 * Finds the monitors of the X screen and, separately, their model names. The monitor query is
 * split in two: constructing the asking object queues the request, and reading it waits for the
 * answer, so a caller can do other work in between. Model names take several round trips: the
 * atom, the monitor list, then the EDID of the outputs of each monitor until one yields a name.
 * Both paths ask for active monitors only and use RandR's monitor name atom as the key, so their
 * results can be matched.
 */
#include "platform/x11/monitors.h"

#include <xcb/randr.h>

#include <array>

namespace platform::x11 {
namespace {

constexpr size_t kEdidBlock = 128;
constexpr std::array<uint8_t, 8> kEdidHeader = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// The four 18-byte descriptors of the base block.
constexpr std::array<size_t, 4> kDescriptors = {54, 72, 90, 108};
constexpr uint8_t kProductName = 0xFC;

std::optional<std::vector<uint8_t>> output_edid(xcb_connection_t *c, xcb_randr_output_t output, xcb_atom_t edid) {
  // 256 bytes hold the base block and one extension, more than the name needs.
  Reply<xcb_randr_get_output_property_reply_t> reply(xcb_randr_get_output_property_reply(
      c, xcb_randr_get_output_property(c, output, edid, XCB_ATOM_ANY, 0, 64, 0, 0), nullptr));
  // Format 8 means the items are bytes, so `num_items` is the byte count copied below.
  if (!reply || reply->format != 8 || reply->num_items == 0) return std::nullopt;
  const uint8_t *data = xcb_randr_get_output_property_data(reply.get());
  return std::vector<uint8_t>(data, data + reply->num_items);
}

} // namespace

std::vector<Monitor> monitors(const Connection &connection) { return MonitorsAsked(connection).read(); }

// Without RandR `sequence_` stays empty and `read` falls back to the whole screen. The connection
// is held by reference and must outlive this object, whose destructor uses it.
MonitorsAsked::MonitorsAsked(const Connection &connection) : connection_(connection) {
  xcb_connection_t *c = connection.xcb();
  const xcb_query_extension_reply_t *randr = xcb_get_extension_data(c, &xcb_randr_id);
  if (randr && randr->present) sequence_ = xcb_randr_get_monitors(c, connection.root(), 1).sequence;
}

// An answer nobody read would otherwise stay queued in xcb for the life of the connection.
MonitorsAsked::~MonitorsAsked() {
  if (sequence_) xcb_discard_reply(connection_.xcb(), *sequence_);
}

std::vector<Monitor> MonitorsAsked::read() {
  std::vector<Monitor> found;
  if (sequence_) {
    Reply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(connection_.xcb(), xcb_randr_get_monitors_cookie_t{*sequence_}, nullptr));
    // The reply is consumed now, so the destructor must not discard it; a second `read` would give
    // only the fallback.
    sequence_.reset();
    if (reply) {
      for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t &info = *it.data;
        if (info.width == 0 || info.height == 0) continue;
        found.push_back({info.name, {info.x, info.y, info.width, info.height}});
      }
    }
  }
  // Callers get at least one monitor, even when the request failed; name 0 is no atom, so it
  // matches no model.
  if (found.empty()) {
    const xcb_screen_t &screen = connection_.screen();
    found.push_back({0, {0, 0, screen.width_in_pixels, screen.height_in_pixels}});
  }
  return found;
}

std::map<uint32_t, std::string> monitor_models(const Connection &connection) {
  std::map<uint32_t, std::string> models;
  xcb_connection_t *c = connection.xcb();
  const xcb_query_extension_reply_t *randr = xcb_get_extension_data(c, &xcb_randr_id);
  if (!randr || !randr->present) return models;
  static constexpr char kEdidAtom[] = "EDID";
  Reply<xcb_intern_atom_reply_t> atom(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, /*only_if_exists=*/1, sizeof kEdidAtom - 1, kEdidAtom), nullptr));
  // No output of this server has ever published an EDID.
  if (!atom || atom->atom == XCB_ATOM_NONE) return models;
  Reply<xcb_randr_get_monitors_reply_t> reply(
      xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, connection.root(), 1), nullptr));
  if (!reply) return models;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_output_t *outputs = xcb_randr_monitor_info_outputs(it.data);
    const int count = xcb_randr_monitor_info_outputs_length(it.data);
    // A monitor can span several outputs; the first with a usable name decides.
    for (int i = 0; i < count; ++i) {
      const auto edid = output_edid(c, outputs[i], atom->atom);
      if (!edid) continue;
      if (auto name = edid_product_name(edid->data(), edid->size())) {
        models[it.data->name] = std::move(*name);
        break;
      }
    }
  }
  return models;
}

std::optional<std::string> edid_product_name(const uint8_t *data, size_t size) {
  if (!data || size < kEdidBlock) return std::nullopt;
  for (size_t i = 0; i < kEdidHeader.size(); ++i)
    if (data[i] != kEdidHeader[i]) return std::nullopt;
  // The bytes of a valid block add up to 0 modulo 256, which the 8-bit sum gives by wrapping.
  uint8_t sum = 0;
  for (size_t i = 0; i < kEdidBlock; ++i) sum = uint8_t(sum + data[i]);
  if (sum != 0) return std::nullopt;
  // The last descriptor ends at 108 + 18 = 126, inside the 128 bytes checked above.
  for (const size_t at : kDescriptors) {
    const uint8_t *d = data + at;
    // A display descriptor has a zero pixel clock where a detailed timing has its own.
    if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != kProductName) continue;
    // Up to 13 characters, ended by a line feed and padded with blanks.
    std::string name;
    for (size_t i = 5; i < 18 && d[i] != 0x0A; ++i)
      if (d[i] >= 0x20 && d[i] < 0x7F) name += char(d[i]);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    // A name of blanks alone is trimmed to nothing, and the search goes on with the next
    // descriptor.
    if (!name.empty()) return name;
  }
  return std::nullopt;
}

} // namespace platform::x11
