#pragma once
// Keeping every top-level window's pixels off screen for a while, as a compositing manager does,
// so that a window partly covered by one of ours can still be captured whole.

#include "platform/x11/connection.h"

#include <memory>

namespace platform::x11 {

class KeptWindowContents {
public:
  // From now on the server draws each top-level window into a pixmap of its own and composites
  // them onto the screen itself. Nothing when the server cannot (no Composite extension, no
  // display). Call before our covering window is mapped: a window's pixmap starts from what the
  // screen shows of it.
  static std::unique_ptr<KeptWindowContents> start();
  // Back to drawing on the screen (also when the connection is lost).
  ~KeptWindowContents();
  KeptWindowContents(const KeptWindowContents &) = delete;
  KeptWindowContents &operator=(const KeptWindowContents &) = delete;

private:
  explicit KeptWindowContents(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
  std::shared_ptr<Connection> connection_;
};

} // namespace platform::x11
