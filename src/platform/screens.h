#pragma once
// The toolkit's screens as the capture engine names them. Main thread.

#include <QScreen>

#include <cstdint>
#include <optional>

namespace platform {

// The identifier the capture engine gives the screen's monitor (its RandR name atom); nothing
// without an X display or for a monitor the server does not know.
std::optional<uint32_t> display_id(const QScreen *screen);

} // namespace platform
