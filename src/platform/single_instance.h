#pragma once
// One running copy per user and display: a second launch asks the first to reopen and ends.

#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLocalServer;
class QLocalSocket;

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

  // A connection that has not asked to reopen within this time is closed: a launch asks at once.
  static constexpr int kRequestWaitMs = 2000;
  // At most this many connections are open at once; a newer one closes the oldest. Anyone of
  // this user's can connect, and each open connection holds a file descriptor of this process.
  static constexpr size_t kMaxOpen = 16;

private:
  void accept_pending();
  void serve(QLocalSocket *socket);

  std::unique_ptr<QLocalServer> server_;
  std::deque<QPointer<QLocalSocket>> open_; // oldest first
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
