#pragma once
// One notification for "what the program shows is out of date": a lower module that changed state
// the interface shows (the capture folder, the recent captures, a shortcut's chord) says so here,
// and the interface, which listens from start-up, brings its surfaces up to date. The lower module
// never names the interface. Main thread.

#include <functional>

namespace base {

// Sets the one listener; set once at start-up, replaced by a later call. Empty: nobody listens.
void set_changed_listener(std::function<void()> listener);

// Tells the listener, if any; does nothing off the main thread.
void changed();

} // namespace base
