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
  Shelf(std::chrono::milliseconds keep, size_t most) : store_(std::make_shared<Store>(keep, most)) {}
  Shelf(const Shelf &) = delete;
  Shelf &operator=(const Shelf &) = delete;

  // Keeps `item`, which holds `bytes` of memory.
  void put(T item, size_t bytes) {
    std::vector<T> dropped;
    std::lock_guard lock(store_->mutex);
    dropped = store_->take_stale(Clock::now());
    store_->kept.push_back({std::move(item), bytes, Clock::now()});
    if (store_->kept.size() > store_->most) {
      dropped.push_back(std::move(store_->kept.front().item));
      store_->kept.erase(store_->kept.begin());
    }
    if (!store_->sweep_pending) {
      store_->sweep_pending = true;
      Store::sweep_after(store_, store_->keep);
    }
  }

  // The thing put last among those for which `fits(item, bytes)` holds, taken off the shelf.
  template <typename Fits>
  std::optional<T> take(Fits fits) {
    std::vector<T> dropped;
    std::optional<T> taken;
    std::lock_guard lock(store_->mutex);
    dropped = store_->take_stale(Clock::now());
    auto &kept = store_->kept;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
      if (!fits(std::as_const(it->item), it->bytes)) continue;
      taken = std::move(it->item);
      kept.erase(std::next(it).base());
      break;
    }
    return taken;
  }

  // Gives everything back now.
  void clear() {
    std::vector<Kept> dropped;
    std::lock_guard lock(store_->mutex);
    dropped.swap(store_->kept);
  }

  // The bytes kept now.
  size_t bytes() const {
    std::lock_guard lock(store_->mutex);
    size_t total = 0;
    for (const Kept &k : store_->kept) total += k.bytes;
    return total;
  }

private:
  struct Kept {
    T item;
    size_t bytes;
    Clock::time_point since;
  };

  // What the shelf holds, shared with the give-back it has scheduled: a shelf that goes first
  // leaves that one nothing to do.
  struct Store {
    Store(std::chrono::milliseconds keep, size_t most) : keep(keep), most(most) {}

    // With the lock held; the caller destroys what it gets after letting go of the lock.
    std::vector<T> take_stale(Clock::time_point now) {
      std::vector<T> stale;
      for (auto it = kept.begin(); it != kept.end();) {
        if (now - it->since < keep) {
          ++it;
          continue;
        }
        stale.push_back(std::move(it->item));
        it = kept.erase(it);
      }
      return stale;
    }

    // A timer may fire a little early; the sweep after it must find the oldest thing stale.
    static void sweep_after(const std::shared_ptr<Store> &store, std::chrono::milliseconds delay) {
      post_main_after(delay + std::chrono::milliseconds(50), [weak = std::weak_ptr<Store>(store)] {
        if (const auto alive = weak.lock()) alive->sweep(alive);
      });
    }

    void sweep(const std::shared_ptr<Store> &self) {
      std::vector<T> dropped;
      std::lock_guard lock(mutex);
      const Clock::time_point now = Clock::now();
      dropped = take_stale(now);
      sweep_pending = !kept.empty();
      if (!sweep_pending) return;
      const auto oldest = std::min_element(kept.begin(), kept.end(),
                                           [](const Kept &a, const Kept &b) { return a.since < b.since; })->since;
      sweep_after(self, std::max(std::chrono::duration_cast<std::chrono::milliseconds>(oldest + keep - now),
                                 std::chrono::milliseconds(0)));
    }

    const std::chrono::milliseconds keep;
    const size_t most;
    mutable std::mutex mutex;
    std::vector<Kept> kept;
    bool sweep_pending = false;
  };

  std::shared_ptr<Store> store_;
};

} // namespace base
