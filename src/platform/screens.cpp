/*
 * Turns a screen's name into the X server's atom for it, with one blocking round trip per call.
 */
#include "platform/screens.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace platform {

std::optional<uint32_t> display_id(const QScreen *screen) {
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t *c = x11 ? x11->connection() : nullptr;
  if (!c || !screen) return std::nullopt;
  const QByteArray name = screen->name().toUtf8();
  // The server creates no atom for a name it has never seen; it answers XCB_ATOM_NONE, which
  // becomes nullopt below.
  const auto cookie = xcb_intern_atom(c, /*only_if_exists=*/1, uint16_t(name.size()), name.constData());
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
  if (!reply || reply->atom == XCB_ATOM_NONE) return std::nullopt;
  return reply->atom;
}

} // namespace platform
