#include "platform/window_frame.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace platform {

std::optional<QRect> window_on_screen(const QWidget *window) {
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !window || !window->testAttribute(Qt::WA_WState_Created)) return std::nullopt;
  xcb_connection_t *c = x11->connection();
  const auto id = xcb_window_t(window->winId());
  xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
  if (!geometry) return std::nullopt;
  const xcb_window_t root = geometry->root;
  const QSize size(geometry->width, geometry->height);
  std::free(geometry);
  xcb_translate_coordinates_reply_t *position =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, root, 0, 0), nullptr);
  if (!position) return std::nullopt;
  const QPoint origin(position->dst_x, position->dst_y);
  std::free(position);
  return QRect(origin, size);
}

bool is_embedded(const QWidget *window) {
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !window || !window->testAttribute(Qt::WA_WState_Created)) return false;
  xcb_connection_t *c = x11->connection();
  const auto id = xcb_window_t(window->winId());
  xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr);
  if (!tree) return false;
  const xcb_window_t root = tree->root;
  const bool reparented = tree->parent != root;
  std::free(tree);
  if (!reparented) return false;
  // A window manager puts every window it manages into a frame of its own too; those windows are
  // on its client list, an embedded one is not.
  static constexpr char kClientList[] = "_NET_CLIENT_LIST";
  xcb_intern_atom_reply_t *atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kClientList - 1, kClientList), nullptr);
  if (!atom) return true;
  const xcb_atom_t list_atom = atom->atom;
  std::free(atom);
  if (list_atom == XCB_ATOM_NONE) return true;
  xcb_get_property_reply_t *list =
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, list_atom, XCB_ATOM_WINDOW, 0, 1 << 16), nullptr);
  if (!list) return true;
  bool managed = false;
  if (list->format == 32) {
    const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(list));
    const int count = xcb_get_property_value_length(list) / 4;
    managed = std::find(ids, ids + count, id) != ids + count;
  }
  std::free(list);
  return !managed;
}

} // namespace platform
