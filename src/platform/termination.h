#pragma once
// A desktop session ends programs with SIGTERM (SIGINT from a terminal): treat both as a request to
// quit, so the normal shutdown runs (shortcuts released) instead of dying mid-flight.

namespace platform {

// Main thread, once, after the application object exists.
void quit_on_termination_signals();

} // namespace platform
