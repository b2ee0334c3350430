#pragma once
// Giving memory back to the system once a burst of work is over. A tray program spends most of its
// life idle, so what a capture or a panel opening left in the allocator should not stay resident.

namespace base {

// Returns the allocator's free memory of every thread's arena to the system, a moment after the
// last call: bursts of jobs that end together are trimmed once. Callable from any thread.
void trim_soon();

// Returns it now. Any thread.
void trim_now();

// Limits the allocator to a few arenas, so that short-lived worker threads share them instead of
// each leaving an arena of its own behind. Called once at start-up, before any worker starts.
void limit_arenas();

} // namespace base
