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
  xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(window->winId())), nullptr);
  if (!tree) return false;
  const bool embedded = tree->parent != tree->root;
  std::free(tree);
  return embedded;
}

} // namespace platform
