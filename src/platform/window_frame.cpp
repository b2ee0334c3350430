#include "platform/window_frame.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>

namespace platform {

std::optional<QRect> window_on_screen(const QWidget *window) {
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !window || !window->testAttribute(Qt::WA_WState_Created)) return std::nullopt;
  xcb_connection_t *c = x11->connection();
  if (!c) return std::nullopt; // a platform without a display (offscreen) may still answer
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
  if (!c) return false;
  const auto id = xcb_window_t(window->winId());
  xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr);
  if (!tree) return false;
  const bool reparented = tree->parent != tree->root;
  std::free(tree);
  if (!reparented) return false;
  // A window manager also takes every ordinary top-level window into a frame of its own; those
  // windows carry the WM_STATE it sets on the windows it manages, which an embedded one never has.
  xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 8, "WM_STATE"), nullptr);
  if (!atom) return true;
  const xcb_atom_t wm_state = atom->atom;
  std::free(atom);
  if (wm_state == XCB_ATOM_NONE) return true; // no window manager ever managed a window here
  xcb_get_property_reply_t *state = xcb_get_property_reply(
      c, xcb_get_property(c, 0, id, wm_state, XCB_ATOM_ANY, 0, 0), nullptr);
  const bool managed = state && state->type != XCB_ATOM_NONE;
  std::free(state);
  return !managed;
}

} // namespace platform
