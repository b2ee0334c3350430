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

void configure_allocator() {
  // A fixed threshold: by default the first freed frame raises it to frame size, and every later
  // frame then stays in the heap after it is freed.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // Every extra arena keeps its own high-water mark of freed memory.
  ::mallopt(M_ARENA_MAX, 4);
}

} // namespace base
