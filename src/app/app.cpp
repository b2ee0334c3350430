#include "app/app.h"

#include "base/threads.h"

#include <QApplication>

namespace app {

int run(int argc, char **argv) {
  if (!base::is_main_thread()) base::fatal("AppKit must start on the main thread");
  QApplication application(argc, argv);
  QApplication::setApplicationName("Tovrane Capture");
  // A tray program: closing its last window does not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  return QApplication::exec();
}

} // namespace app
