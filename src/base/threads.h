#pragma once
// Main-thread identity, main-queue posting and the program's fatal stops.

#include <chrono>
#include <cstddef>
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
// "failed to spawn thread". Once the program quits (`finish_jobs`), jobs are no longer started.
void spawn_detached(std::function<void()> job);

// At quit, before the application object goes: starts no more jobs and waits up to `limit` for
// the running ones. True when none is left. A job still running after that would meet a program
// tearing itself down (exit handlers, Qt's globals), so the caller then ends the process with
// `abandon_jobs` instead of returning from main.
bool finish_jobs(std::chrono::milliseconds limit);

// Runs every cleanup registered with `on_abandon` and ends the process at once with `status`,
// without exit handlers, while jobs may still be running.
[[noreturn]] void abandon_jobs(int status);

// A cleanup for work that a job may leave half done (a temporary file), run by `abandon_jobs`.
// It runs while the jobs are still running, so it must make itself safe against them.
void on_abandon(std::function<void()> cleanup);

} // namespace base
