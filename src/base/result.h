#pragma once
// Operations that can fail return either their value or a ready-to-show message text.

#include <string>
#include <utility>
#include <variant>

namespace base {

// A failure: a text ready to show the user (already in the user's language where it has two).
struct Message {
  std::string text;
};

inline Message message(std::string text) { return Message{std::move(text)}; }

template <typename T>
class [[nodiscard]] Result {
public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Message failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T &value() & { return std::get<0>(state_); }
  const T &value() const & { return std::get<0>(state_); }
  T &&value() && { return std::get<0>(std::move(state_)); }
  T *operator->() { return &value(); }
  const T *operator->() const { return &value(); }
  T &operator*() & { return value(); }
  const T &operator*() const & { return value(); }

  const std::string &error() const { return std::get<1>(state_).text; }
  Message failure() const { return std::get<1>(state_); }

private:
  std::variant<T, Message> state_;
};

// Nothing on success, or a message.
template <>
class [[nodiscard]] Result<void> {
public:
  Result() = default;
  Result(Message failure) : failed_(true), text_(std::move(failure.text)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string &error() const { return text_; }
  Message failure() const { return Message{text_}; }

private:
  bool failed_ = false;
  std::string text_;
};

using Status = Result<void>;

} // namespace base
