#include "base/threads.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <vector>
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

namespace {

// The running jobs. Never destroyed: a job may still finish while the process ends.
struct Jobs {
  std::mutex mutex;
  std::condition_variable idle;
  size_t running = 0;
  bool finishing = false;
  std::vector<std::function<void()>> cleanups;
};

Jobs &jobs() {
  static Jobs *const instance = new Jobs;
  return *instance;
}

void job_ended() {
  Jobs &j = jobs();
  std::lock_guard lock(j.mutex);
  if (--j.running == 0) j.idle.notify_all();
}

} // namespace

void spawn_detached(std::function<void()> job) {
  Jobs &j = jobs();
  {
    std::lock_guard lock(j.mutex);
    if (j.finishing) return; // quitting: the job is dropped here, on the caller's thread
    ++j.running;
  }
  try {
    std::thread([job = std::move(job)]() mutable {
      {
        // The job and everything it holds are gone before it counts as ended.
        std::function<void()> running = std::move(job);
        running();
      }
      job_ended();
    }).detach();
  } catch (const std::system_error &) {
    fatal("failed to spawn thread");
  }
}

bool finish_jobs(std::chrono::milliseconds limit) {
  Jobs &j = jobs();
  std::unique_lock lock(j.mutex);
  j.finishing = true;
  return j.idle.wait_for(lock, limit, [&j] { return j.running == 0; });
}

void abandon_jobs(int status) {
  std::vector<std::function<void()>> cleanups;
  {
    Jobs &j = jobs();
    std::lock_guard lock(j.mutex);
    j.finishing = true;
    cleanups = j.cleanups;
  }
  for (const auto &cleanup : cleanups) cleanup();
  std::fflush(nullptr);
  std::_Exit(status);
}

void on_abandon(std::function<void()> cleanup) {
  Jobs &j = jobs();
  std::lock_guard lock(j.mutex);
  j.cleanups.push_back(std::move(cleanup));
}

} // namespace base
