/*
 * Holds the one listener and calls it directly, so its work is done before `changed` returns.
 */
#include "base/changed.h"

#include "base/threads.h"

namespace base {
namespace {
std::function<void()> &listener() {
  static std::function<void()> fn;
  return fn;
}
} // namespace

void set_changed_listener(std::function<void()> fn) { listener() = std::move(fn); }

void changed() {
  if (!is_main_thread()) return;
  if (const auto &fn = listener()) fn();
}

} // namespace base
