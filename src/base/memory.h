#pragma once
// Giving memory back to the system once a burst of work is over. A tray program spends most of its
// life idle, so what a capture or a panel opening left in the allocator should not stay resident.

#include "base/threads.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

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

// Frame-sized things (shared memory, pixel buffers) kept between the captures of a series: fresh
// memory costs more to fault in than a capture's own work. Whatever is not taken again within
// `keep` is given back to the system, so that an idle program holds none of it. The give-back runs
// on the main thread's event loop, and at every put and take. Any thread.
template <typename T>
class Shelf {
public:
  using Clock = std::chrono::steady_clock;

  // At most `most` things are kept; the oldest goes first.
  Shelf(std::chrono::milliseconds keep, size_t most) : keep_(keep), most_(most) {}
  Shelf(const Shelf &) = delete;
  Shelf &operator=(const Shelf &) = delete;

  // Keeps `item`, which holds `bytes` of memory.
  void put(T item, size_t bytes) {
    std::vector<T> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped = take_stale(Clock::now());
      kept_.push_back({std::move(item), bytes, Clock::now()});
      if (kept_.size() > most_) {
        dropped.push_back(std::move(kept_.front().item));
        kept_.erase(kept_.begin());
      }
      if (!sweep_pending_) {
        sweep_pending_ = true;
        post_main_after(keep_ + kMargin, [this] { sweep(); });
      }
    }
  }

  // The thing put last among those for which `fits(item, bytes)` holds, taken off the shelf.
  template <typename Fits>
  std::optional<T> take(Fits fits) {
    std::vector<T> dropped;
    std::optional<T> taken;
    {
      std::lock_guard lock(mutex_);
      dropped = take_stale(Clock::now());
      for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
        if (!fits(std::as_const(it->item), it->bytes)) continue;
        taken = std::move(it->item);
        kept_.erase(std::next(it).base());
        break;
      }
    }
    return taken;
  }

  // Gives everything back now.
  void clear() {
    std::vector<Kept> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(kept_);
  }

  // The bytes kept now.
  size_t bytes() const {
    std::lock_guard lock(mutex_);
    size_t total = 0;
    for (const Kept &k : kept_) total += k.bytes;
    return total;
  }

private:
  // A timer may fire a little early; the sweep after it must find the oldest thing stale.
  static constexpr std::chrono::milliseconds kMargin{50};

  struct Kept {
    T item;
    size_t bytes;
    Clock::time_point since;
  };

  // Called with the lock held; the caller destroys what it gets after letting go of the lock.
  std::vector<T> take_stale(Clock::time_point now) {
    std::vector<T> stale;
    for (auto it = kept_.begin(); it != kept_.end();) {
      if (now - it->since < keep_) {
        ++it;
        continue;
      }
      stale.push_back(std::move(it->item));
      it = kept_.erase(it);
    }
    return stale;
  }

  void sweep() {
    std::vector<T> dropped;
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    dropped = take_stale(now);
    sweep_pending_ = !kept_.empty();
    if (!sweep_pending_) return;
    const auto oldest = std::min_element(kept_.begin(), kept_.end(),
                                         [](const Kept &a, const Kept &b) { return a.since < b.since; })->since;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(oldest + keep_ - now);
    post_main_after(std::max(left, std::chrono::milliseconds(0)) + kMargin, [this] { sweep(); });
  }

  const std::chrono::milliseconds keep_;
  const size_t most_;
  mutable std::mutex mutex_;
  std::vector<Kept> kept_;
  bool sweep_pending_ = false;
};

} // namespace base
