#include "app/actions.h"

#include "platform/desktop.h"
#include "prefs/prefs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace app {

base::Status copy_text(const std::string &text) {
  QClipboard *clipboard = QGuiApplication::clipboard();
  const QString value = QString::fromStdString(text);
  clipboard->clear();
  clipboard->setText(value);
  if (clipboard->text() != value)
    return base::message(prefs::text("Could not copy to the clipboard.", "클립보드에 복사할 수 없습니다."));
  return {};
}

void reveal(const std::string &path) {
  if (path.empty()) return;
  platform::desktop::reveal(path);
}

} // namespace app
