/*
 * Keeps the latest events in one process-wide queue, each stamped with the local time. There is no
 * lock, so recording and reading belong on the same thread.
 */
#include "report/log.h"

#include "base/threads.h"

#include <cassert>
#include <ctime>

namespace report {
namespace {
std::deque<std::string> &storage() {
  static std::deque<std::string> EVENTS;
  return EVENTS;
}
} // namespace

std::string local_time_of_day() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

void record(std::string_view message) {
  assert(base::is_main_thread());
  auto &events = storage();
  while (events.size() >= kMaxEvents) events.pop_front();
  events.push_back(local_time_of_day() + " " + std::string(message));
}

// This is the live queue, not a snapshot: the next record changes it and may drop its first line.
const std::deque<std::string> &events() { return storage(); }

} // namespace report
