#pragma once
// Giving memory back to the system once a burst of work is over. A tray program spends most of its
// life idle, so what a capture or a panel opening left in the allocator should not stay resident.

namespace base {

// Returns the allocator's free memory of every thread's arena to the system, a moment after the
// last call: bursts of jobs that end together are trimmed once. Callable from any thread.
void trim_soon();

// Returns it now. Any thread.
void trim_now();

// Sets the allocator up for a program that idles between bursts of large buffers: frame-sized
// blocks always come straight from the system and go straight back, and short-lived worker
// threads share a few arenas instead of each leaving one behind. Once at start-up, before any
// worker starts.
void configure_allocator();

} // namespace base
