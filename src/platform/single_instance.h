#pragma once
// One running copy per user and display: a second launch asks the first to reopen and ends.

#include <functional>
#include <memory>

class QLocalServer;

namespace platform {

class SingleInstance {
public:
  // Claims the instance; when another copy already runs, tells it to reopen and `claimed()` is false.
  explicit SingleInstance(std::function<void()> on_reopen);
  ~SingleInstance();
  bool claimed() const { return server_ != nullptr; }

private:
  std::unique_ptr<QLocalServer> server_;
  std::function<void()> on_reopen_;
};

} // namespace platform
