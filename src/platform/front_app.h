#pragma once
// The application in front: the owner of the active window.

#include <optional>
#include <string>
#include <sys/types.h>

namespace platform {

struct FrontApp {
  pid_t pid = 0;               // 0 when the window does not say
  std::optional<std::string> name;
};

// Main thread. The active window (_NET_ACTIVE_WINDOW) → its process (_NET_WM_PID) → its name
// (WM_CLASS's class, else the process's command name). Nothing without an X display or an active
// window.
std::optional<FrontApp> front_application();

} // namespace platform
