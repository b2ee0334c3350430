#include "base/memory.h"

#include "base/threads.h"

#include <atomic>
#include <chrono>

#include <malloc.h>

namespace base {
namespace {
// After the last job of a burst; a capture's save, read-back and copy hand over to each other
// within this time.
constexpr auto kQuiet = std::chrono::milliseconds(500);
std::atomic<bool> PENDING{false};
} // namespace

void trim_now() { ::malloc_trim(0); }

void trim_soon() {
  if (PENDING.exchange(true)) return;
  post_main_after(kQuiet, [] {
    PENDING.store(false);
    trim_now();
  });
}

void limit_arenas() {
  // Two arenas: the main thread's and one the workers share. Workers seldom run side by side for
  // long, and every extra arena keeps its high-water mark of freed memory.
  ::mallopt(M_ARENA_MAX, 2);
}

} // namespace base
