/*
 * Gets icons from two places: own_icons copies the pixels that windows publish on the X server,
 * leaving out windows without any, and theme_icon looks up an application's name in the icon
 * theme.
 */
#include "capture/picker/icons.h"

#include "platform/x11/window_icon.h"

#include <QIcon>

namespace capture::picker {

std::map<uint32_t, QImage> own_icons(const std::vector<screen::Window> &windows) {
  std::map<uint32_t, QImage> icons;
  auto connection = platform::x11::Connection::open();
  if (!connection) return icons;
  for (const screen::Window &window : windows) {
    auto icon = platform::x11::window_icon(**connection, window.window_id, ICON_SIZE);
    if (!icon) continue;
    QImage image(int(icon->width), int(icon->height), QImage::Format_ARGB32);
    // Row y starts y * width pixels into the source; the size_t cast keeps that product from
    // wrapping at 32 bits.
    for (uint32_t y = 0; y < icon->height; ++y)
      std::copy_n(icon->argb.data() + size_t(y) * icon->width, icon->width,
                  reinterpret_cast<uint32_t *>(image.scanLine(int(y))));
    icons.emplace(window.window_id, std::move(image));
  }
  return icons;
}

QImage theme_icon(const std::string &application_name) {
  if (application_name.empty()) return {};
  const QString name = QString::fromStdString(application_name);
  // "Gimp" is looked up as "gimp" first, then as written.
  QIcon icon = QIcon::fromTheme(name.toLower());
  if (icon.isNull()) icon = QIcon::fromTheme(name);
  if (icon.isNull()) return {};
  return icon.pixmap(ICON_SIZE, ICON_SIZE).toImage();
}

} // namespace capture::picker
