#pragma once
// Main-thread identity, main-queue posting and the program's fatal stops.

#include <chrono>
#include <functional>
#include <string_view>

namespace base {

// True on the process's initial thread (the one Qt's event loop runs on).
bool is_main_thread();

// Stops the program with `message` on standard error: reserved for programming errors.
[[noreturn]] void fatal(std::string_view message);

// Runs `fn` later on the main thread's event loop, in posting order. Callable from any thread.
void post_main(std::function<void()> fn);

// Runs `fn` on the main thread once `delay` has passed. Callable from any thread.
void post_main_after(std::chrono::milliseconds delay, std::function<void()> fn);

// Starts a detached thread for one job; a thread that cannot start stops the program with
// "failed to spawn thread".
void spawn_detached(std::function<void()> job);

} // namespace base
