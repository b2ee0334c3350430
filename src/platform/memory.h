#pragma once
// How the process's allocator treats large blocks.

namespace platform {

// Once at start-up, before any thread starts: blocks of a few MiB and more (frames, pictures) get
// mappings of their own and go back to the system as soon as they are freed. Left to itself the
// allocator raises that bar to the size of the last such block freed, up to 32 MiB, after which
// a scrolling capture's frames (32 MiB at 3840x2160) land in its heaps, where freed ones stay
// resident.
void return_large_blocks_when_freed();

} // namespace platform
