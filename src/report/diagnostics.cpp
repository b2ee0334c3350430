/*
 * Builds a plain-text snapshot of the system, the screens and the logged events, and saves it in a
 * new temporary file. The text builder takes time, screens and events as arguments, while the
 * writer collects them from the running application and so belongs on the main thread. A finished
 * file is left in place for the caller.
 */
#include "report/diagnostics.h"

#include "platform/bundle.h"
#include "platform/files.h"
#include "report/log.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace report {
namespace {

std::string system_version() {
  return (QSysInfo::prettyProductName() + " (kernel " + QSysInfo::kernelVersion() + ")").toStdString();
}

std::string architecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "arm64";
#else
  return QSysInfo::buildCpuArchitecture().toStdString();
#endif
}

std::string format_number(const char *format, double value) {
  // Longer text would be cut to 63 characters; snprintf still terminates it.
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

} // namespace

std::string rfc3339_now() {
  // Qt prints no offset for plain local time. Converting to an explicit offset from UTC puts one
  // in the text, such as +09:00.
  return QDateTime::currentDateTime().toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
      .toString(Qt::ISODateWithMs)
      .toStdString();
}

std::string diagnostics_text(const std::string &now, const std::vector<ScreenLine> &screens,
                             const std::deque<std::string> &events) {
  std::string text;
  text += "Tovrane Capture\n";
  text += now + "\n";
  text += system_version() + "\n";
  text += "Architecture: " + architecture() + "\n";
  // A missing key still gets its line, with nothing after the equals sign.
  for (const char *key : {"CFBundleShortVersionString", "CFBundleVersion"})
    text += std::string(key) + " = " + platform::bundle::info(key).value_or("") + "\n";
  // A 1920 by 1080 screen at ratio 1.5 gives "Display: 1920 × 1080 pt @ 1.5x".
  for (const ScreenLine &s : screens)
    text += "\tDisplay: " + format_number("%.0f", s.width_points) + " × " + format_number("%.0f", s.height_points) +
            " pt @ " + format_number("%.1f", s.scale) + "x\n";
  // X11 lets every client read the screen: there is no permission to lack.
  text += "Screen access: true\n";
  text += "Recent app events:\n";
  for (const std::string &line : events) text += line + "\n";
  return text;
}

base::Result<std::string> write_diagnostics() {
  std::vector<ScreenLine> screens;
  for (QScreen *screen : QGuiApplication::screens())
    screens.push_back({double(screen->geometry().width()), double(screen->geometry().height()), screen->devicePixelRatio()});
  const std::string text = diagnostics_text(rfc3339_now(), screens, events());

  // $TMPDIR may name a folder that is gone; /tmp is the fallback, never the root folder.
  std::vector<std::string> folders;
  // An empty or relative value is ignored, so the returned path is absolute.
  if (const char *tmpdir = std::getenv("TMPDIR"); tmpdir && tmpdir[0] == '/') folders.emplace_back(tmpdir);
  if (folders.empty() || folders.front() != "/tmp") folders.emplace_back("/tmp");
  std::string path;
  int fd = -1;
  int open_error = 0;
  for (const std::string &folder : folders) {
    // Built afresh for each folder, because mkstemps replaces the six X's in place.
    path = folder + (folder.back() == '/' ? "" : "/") + "Tovrane-Capture-XXXXXX.txt";
    // The 4 is the length of ".txt", which must follow the X's directly.
    fd = ::mkstemps(path.data(), 4); // created new, mode 0600
    if (fd >= 0) break;
    // Saved at once, before another call can change errno. After the loop it belongs to the last
    // folder, the one the message names.
    open_error = errno;
  }
  if (fd < 0)
    return base::message("The diagnostics file could not be created in " + folders.back() + ": " + std::strerror(open_error));
  int error = platform::write_all(fd, text);
  // close can report a write error that appeared late; an earlier error takes precedence.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(path.c_str());
    return base::message(std::strerror(error));
  }
  return path;
}

} // namespace report
