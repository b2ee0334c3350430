#pragma once
// A one-shot channel: one value travels from a sending end to a receiving end that waits for it
// with a deadline. Dropping the sending end without sending closes the channel.

#include "base/result.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace base {

namespace detail {
template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> value;
  bool closed = false;
};
} // namespace detail

template <typename T>
class Sender {
public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(Sender &&) noexcept = default;
  Sender &operator=(Sender &&) noexcept = default;
  Sender(const Sender &) = delete;
  Sender &operator=(const Sender &) = delete;
  ~Sender() { close(); }

  // Delivers the value; a second send, or a send after the receiver gave up, is dropped.
  void send(T value) {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->value && !state_->closed) state_->value = std::move(value);
      state_->closed = true;
    }
    state_->ready.notify_all();
    state_.reset();
  }

private:
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
    }
    state_->ready.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  // Waits until a value arrives, the sending end closes, or the deadline passes.
  Result<T> recv_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_until(lock, deadline, [&] { return state_->value.has_value() || state_->closed; });
    if (state_->value) {
      T value = std::move(*state_->value);
      state_->value.reset();
      return value;
    }
    if (state_->closed) return message("channel is empty and sending half is closed");
    state_->closed = true; // a late answer is discarded
    return message("timed out waiting on channel");
  }

  Result<T> recv_for(std::chrono::steady_clock::duration timeout) {
    return recv_until(std::chrono::steady_clock::now() + timeout);
  }

private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

} // namespace base
