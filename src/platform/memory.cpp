#include "platform/memory.h"

#include <malloc.h>

namespace platform {

void return_large_blocks_when_freed() {
  // Setting the bar also stops the allocator from moving it.
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
}

} // namespace platform
