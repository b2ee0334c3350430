#pragma once
// The diagnostic log: the last 300 application events, each "%H:%M:%S message" in local time.

#include <deque>
#include <string>
#include <string_view>

namespace report {

inline constexpr size_t kMaxEvents = 300;

// Main thread only: appends one event, dropping the oldest beyond 300.
void record(std::string_view message);

// Main thread only: the lines, oldest first.
const std::deque<std::string> &events();

// "%H:%M:%S" of the current local time.
std::string local_time_of_day();

} // namespace report
