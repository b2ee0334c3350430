#pragma once
// One running copy per user and display: a second launch asks the first to reopen and ends.

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLocalServer;

namespace platform {

class SingleInstance {
public:
  // Claims the instance for the current display. When another copy answers, it has been told to
  // reopen and `another_copy_answered()` is true; otherwise this copy listens for later launches.
  explicit SingleInstance(std::function<void()> on_reopen);
  ~SingleInstance();

  // The only reason to end at once: a running copy took over the launch.
  bool another_copy_answered() const { return answered_; }
  // Why later launches cannot reach this copy (it runs anyway); nothing when they can.
  const std::optional<std::string> &problem() const { return problem_; }

private:
  std::unique_ptr<QLocalServer> server_;
  std::function<void()> on_reopen_;
  bool answered_ = false;
  std::optional<std::string> problem_;
};

// One name per X display however it is written: ":1", ":1.0" and "unix:1" are the same display.
std::string display_key(const std::string &display);

// The instance's socket, in the user's private runtime folder ($XDG_RUNTIME_DIR, else beside the
// settings), never in a folder other users can write to; nothing when neither is known.
std::optional<std::string> instance_socket_path(const std::string &display);

} // namespace platform
