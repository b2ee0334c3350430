/*
 * Turns the window manager's lists on the root window into descriptions of its clients. The ids
 * come from a root property, then `send` puts every question about every window on the wire and
 * `receive` collects the answers in the same order, so a long list does not cost a round trip per
 * question. Titles, layers and visibility are worked out from the raw replies on the way. Windows
 * can vanish between any two steps, so a missing reply is an ordinary result and becomes nullopt.
 */
#include "platform/x11/client_windows.h"

#include "platform/x11/text_property.h"

#include <algorithm>

namespace platform::x11 {

namespace {

constexpr uint32_t ALL_DESKTOPS = 0xFFFFFFFF;
constexpr uint32_t MAX_TITLE_WORDS = 4096; // 16 KiB of title is plenty
// Counted in 32-bit units, as the length of a property request is: up to 65536 window ids. Entries
// past that are not read.
constexpr uint32_t MAX_LIST_WORDS = 1 << 16;

// The 32-bit items of a property. The length xcb reports is in bytes, so 16 bytes give 4 values. A
// missing reply, an absent property (format 0) or another format gives an empty list, which
// callers treat as "not set".
std::vector<uint32_t> cardinals(const xcb_get_property_reply_t *reply) {
  if (!reply || reply->format != 32) return {};
  const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
  return {data, data + xcb_get_property_value_length(reply) / 4};
}

// Copies by the reported length, because property data carries no terminating zero.
std::string bytes(const xcb_get_property_reply_t *reply) {
  if (!reply || reply->format != 8) return {};
  return {static_cast<const char *>(xcb_get_property_value(reply)), size_t(xcb_get_property_value_length(reply))};
}

bool has_value(const xcb_get_property_reply_t *reply) {
  return reply && reply->type != XCB_ATOM_NONE && xcb_get_property_value_length(reply) >= 0;
}

// The requests for one window, all sent before any answer is read.
struct Pending {
  uint32_t id;
  xcb_get_window_attributes_cookie_t attributes;
  xcb_get_geometry_cookie_t geometry;
  xcb_translate_coordinates_cookie_t position;
  // Each cookie here is redeemed exactly once, in `receive`; a property added to one place needs
  // the other two changed with it.
  xcb_get_property_cookie_t net_name, name, klass, pid, extents, type, state, desktop;
};

// Only queues requests and waits for no window's answer. The braces fill `Pending` by position, so
// the order of these lines must match the order of its fields. Point (0, 0) of the window
// translated to the root gives the corner inside its border. WM_NAME is asked with any type
// because `title_of` decodes it by the type found; for the others, a property of a different type
// comes back without a value.
Pending send(const Connection &connection, uint32_t id) {
  xcb_connection_t *c = connection.xcb();
  auto property = [&](xcb_atom_t atom, xcb_atom_t type, uint32_t words) {
    return xcb_get_property(c, 0, id, atom, type, 0, words);
  };
  return {id,
          xcb_get_window_attributes(c, id),
          xcb_get_geometry(c, id),
          xcb_translate_coordinates(c, id, connection.root(), 0, 0),
          property(connection.atom(Atom::NetWmName), connection.atom(Atom::Utf8String), MAX_TITLE_WORDS),
          property(XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, MAX_TITLE_WORDS),
          property(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 1024),
          property(connection.atom(Atom::NetWmPid), XCB_ATOM_CARDINAL, 1),
          property(connection.atom(Atom::NetFrameExtents), XCB_ATOM_CARDINAL, 4),
          property(connection.atom(Atom::NetWmWindowType), XCB_ATOM_ATOM, 32),
          property(connection.atom(Atom::NetWmState), XCB_ATOM_ATOM, 64),
          property(connection.atom(Atom::NetWmDesktop), XCB_ATOM_CARDINAL, 1)};
}

// Prefers _NET_WM_NAME, even when it is set but empty, and falls back to WM_NAME only when the
// first is absent or not UTF-8 text. The decoder is needed only for COMPOUND_TEXT.
std::optional<std::string> title_of(const Connection &connection, CompoundTextDecoder &decoder,
                                    const xcb_get_property_reply_t *net_name, const xcb_get_property_reply_t *name) {
  if (net_name && net_name->type == connection.atom(Atom::Utf8String) && net_name->format == 8) return bytes(net_name);
  if (!name || name->type == XCB_ATOM_NONE || name->format != 8) return std::nullopt;
  const std::string raw = bytes(name);
  if (name->type == connection.atom(Atom::Utf8String)) return raw;
  if (name->type == connection.atom(Atom::CompoundText)) return decoder.decode(raw);
  return latin1_to_utf8(raw); // STRING, and anything unknown read the way STRING is
}

// The window type goes first and the state is looked at only for windows whose type left them at
// NORMAL. So a dock that is also "above" stays at 20, while a dialog that is "above" gets 3. With
// both "above" and "below" set, "above" wins.
int32_t layer_of(const Connection &connection, const std::vector<uint32_t> &types, const std::vector<uint32_t> &states) {
  auto has = [](const std::vector<uint32_t> &list, xcb_atom_t atom) {
    // An atom that could not be interned is NONE and must not match a zero in the list.
    return atom != XCB_ATOM_NONE && std::find(list.begin(), list.end(), atom) != list.end();
  };
  // The first type in the list that is understood decides; unknown (vendor) types are skipped.
  int32_t base = layer::NORMAL;
  for (uint32_t type : types) {
    auto is = [&](Atom atom) { return type == connection.atom(atom); };
    // Ends the search with the base still NORMAL: a list of normal, then dock, counts as an
    // ordinary window.
    if (is(Atom::NetWmWindowTypeNormal) || is(Atom::NetWmWindowTypeDialog)) break;
    if (is(Atom::NetWmWindowTypeDesktop)) {
      base = layer::DESKTOP;
      break;
    }
    if (is(Atom::NetWmWindowTypeDock)) {
      base = layer::DOCK;
      break;
    }
    if (is(Atom::NetWmWindowTypeToolbar) || is(Atom::NetWmWindowTypeMenu) || is(Atom::NetWmWindowTypeUtility) ||
        is(Atom::NetWmWindowTypeSplash) || is(Atom::NetWmWindowTypeDropdownMenu) ||
        is(Atom::NetWmWindowTypePopupMenu) || is(Atom::NetWmWindowTypeTooltip) ||
        is(Atom::NetWmWindowTypeNotification) || is(Atom::NetWmWindowTypeCombo) || is(Atom::NetWmWindowTypeDnd)) {
      base = layer::OTHER;
      break;
    }
  }
  if (base != layer::NORMAL) return base;
  if (has(states, connection.atom(Atom::NetWmStateAbove))) return layer::ABOVE;
  if (has(states, connection.atom(Atom::NetWmStateBelow))) return layer::BELOW;
  return layer::NORMAL;
}

// Reads the answers to one `send`. Attributes, geometry and position are required; each of the
// properties may be missing and then leaves its field at the default.
std::optional<ClientWindow> receive(const Connection &connection, CompoundTextDecoder &decoder, const Pending &p,
                                    std::optional<uint32_t> current_desktop) {
  xcb_connection_t *c = connection.xcb();
  Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, p.attributes, nullptr));
  Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, p.geometry, nullptr));
  Reply<xcb_translate_coordinates_reply_t> position(xcb_translate_coordinates_reply(c, p.position, nullptr));
  auto property = [&](xcb_get_property_cookie_t cookie) {
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(c, cookie, nullptr));
  };
  // All replies are fetched before the early return below, since xcb would otherwise keep the
  // unread ones for the life of the connection.
  auto net_name = property(p.net_name), name = property(p.name), klass = property(p.klass), pid = property(p.pid),
       extents = property(p.extents), type = property(p.type), state = property(p.state),
       desktop = property(p.desktop);
  if (!attributes || !geometry || !position) return std::nullopt; // destroyed meanwhile

  ClientWindow window;
  window.id = p.id;
  window.title = title_of(connection, decoder, net_name.get(), name.get());
  if (has_value(klass.get()) && klass->format == 8) {
    if (auto names = wm_class(bytes(klass.get()))) {
      window.class_name = std::move(names->klass);
      window.has_class = true;
    }
  }
  if (const auto values = cardinals(pid.get()); !values.empty()) window.pid = int32_t(values[0]);

  int32_t left = 0, right = 0, top = 0, bottom = 0;
  if (const auto values = cardinals(extents.get()); values.size() >= 4) {
    // Decorations are never wider than the X coordinate space; a larger value is nonsense that
    // would overflow the frame arithmetic.
    const auto extent = [](uint32_t v) { return int32_t(std::min<uint32_t>(v, 32767)); };
    // _NET_FRAME_EXTENTS lists left, right, top, bottom, in that order.
    left = extent(values[0]), right = extent(values[1]), top = extent(values[2]), bottom = extent(values[3]);
  }
  const int32_t border = geometry->border_width;
  // The position is that of the client's inside corner, so border and decorations are taken off it
  // and added to the size. An 800x600 client at (110, 140) with border 1 and extents 5, 5, 30, 5
  // gives x 104, y 109, width 812, height 637.
  window.frame = {position->dst_x - border - left, position->dst_y - border - top,
                  uint32_t(std::max<int64_t>(0, int64_t(geometry->width) + 2 * border + left + right)),
                  uint32_t(std::max<int64_t>(0, int64_t(geometry->height) + 2 * border + top + bottom))};

  const auto states = cardinals(state.get());
  const bool hidden = std::find(states.begin(), states.end(), connection.atom(Atom::NetWmStateHidden)) != states.end();
  // Stays true when the window names no desktop or the current one is unknown, so a window manager
  // without desktops hides nothing. With desktop 1 current, a window on 2 is off screen and one on
  // ALL_DESKTOPS is on.
  bool on_desktop = true;
  if (const auto values = cardinals(desktop.get()); !values.empty() && current_desktop)
    on_desktop = values[0] == ALL_DESKTOPS || values[0] == *current_desktop;
  window.on_screen = attributes->map_state == XCB_MAP_STATE_VIEWABLE && !hidden && on_desktop;
  window.layer = layer_of(connection, cardinals(type.get()), states);
  return window;
}

// Nullopt means the property is absent or not a window list; a list that is present but empty
// comes back as an empty vector. Callers fall back to another property only in the first case.
std::optional<std::vector<uint32_t>> window_list(const Connection &connection, xcb_atom_t atom) {
  xcb_connection_t *c = connection.xcb();
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, connection.root(), atom, XCB_ATOM_WINDOW, 0, MAX_LIST_WORDS), nullptr));
  if (!reply || reply->type != XCB_ATOM_WINDOW) return std::nullopt;
  return cardinals(reply.get());
}

std::optional<uint32_t> current_desktop(const Connection &connection) {
  xcb_connection_t *c = connection.xcb();
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, connection.root(), connection.atom(Atom::NetCurrentDesktop), XCB_ATOM_CARDINAL, 0, 1),
      nullptr));
  const auto values = cardinals(reply.get());
  if (values.empty()) return std::nullopt;
  return values[0];
}

// The result has one entry per id, in the order given, with nullopt for a window that is gone. The
// current desktop is read once, so all windows are judged against the same one, and one decoder
// serves all titles.
std::vector<std::optional<ClientWindow>> describe(const Connection &connection, const std::vector<uint32_t> &ids) {
  const std::optional<uint32_t> desktop = current_desktop(connection);
  std::vector<Pending> pending;
  pending.reserve(ids.size());
  // This loop must finish before the first `receive`: merging the two would wait for the server
  // once per window.
  for (uint32_t id : ids) pending.push_back(send(connection, id));
  CompoundTextDecoder decoder(connection.display_name());
  std::vector<std::optional<ClientWindow>> described;
  described.reserve(ids.size());
  for (const Pending &p : pending) described.push_back(receive(connection, decoder, p, desktop));
  return described;
}

} // namespace

ClientList client_windows(const Connection &connection) {
  ClientList list;
  const auto stacking = window_list(connection, connection.atom(Atom::NetClientListStacking));
  const auto clients = window_list(connection, connection.atom(Atom::NetClientList));
  // The property runs from the bottom window to the top one, so {a, b, c} becomes {c, b, a}. The
  // two lists are read by separate requests, and vanished windows are dropped below, so an id here
  // need not have an entry in `windows`.
  if (stacking) list.front_to_back.assign(stacking->rbegin(), stacking->rend());
  // Window managers that keep only the stacking list still name every client in it.
  const std::vector<uint32_t> ids = clients ? *clients : stacking.value_or(std::vector<uint32_t>{});
  for (auto &window : describe(connection, ids))
    if (window) list.windows.push_back(std::move(*window));
  return list;
}

// The id must be in the window manager's list before anything is asked about it, so an existing
// but unmanaged window also gives nullopt. The stacking list is used only when the client list is
// absent, not when the id is missing from it.
std::optional<ClientWindow> client_window(const Connection &connection, uint32_t id) {
  auto clients = window_list(connection, connection.atom(Atom::NetClientList));
  if (!clients) clients = window_list(connection, connection.atom(Atom::NetClientListStacking));
  if (!clients || std::find(clients->begin(), clients->end(), id) == clients->end()) return std::nullopt;
  return describe(connection, {id}).front();
}

// Climbs from parent to parent, one round trip per level: a client inside a wrapper inside a frame
// under the root yields the frame. A window already directly under the root is returned itself.
std::optional<uint32_t> top_level(const Connection &connection, uint32_t id) {
  xcb_connection_t *c = connection.xcb();
  for (uint32_t window = id;;) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree) return std::nullopt;
    // The root has no parent, so asking about the root returns the root.
    if (tree->parent == connection.root() || tree->parent == XCB_WINDOW_NONE) return window;
    window = tree->parent;
  }
}

} // namespace platform::x11
