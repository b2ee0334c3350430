#include "base/threads.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <sys/syscall.h>
#include <unistd.h>

namespace base {

bool is_main_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

void post_main(std::function<void()> fn) {
  QCoreApplication *app = QCoreApplication::instance();
  if (!app) return; // no event loop any more (shutting down): nothing can run it
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void post_main_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  if (!is_main_thread()) {
    post_main([delay, fn = std::move(fn)]() mutable { post_main_after(delay, std::move(fn)); });
    return;
  }
  QCoreApplication *app = QCoreApplication::instance();
  if (!app) return;
  // Precise: a coarse timer may fire up to 5 % early, and the delays here are promises to the user.
  QTimer::singleShot(delay, Qt::PreciseTimer, app, std::move(fn));
}

void spawn_detached(std::function<void()> job) {
  try {
    std::thread(std::move(job)).detach();
  } catch (const std::system_error &) {
    fatal("failed to spawn thread");
  }
}

} // namespace base
