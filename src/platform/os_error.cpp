#include "platform/os_error.h"

#include <cstring>

namespace platform {

std::string os_error_text(int error_number) {
  char buffer[256];
  // The GNU strerror_r may return a static text instead of filling the buffer.
  const char *description = ::strerror_r(error_number, buffer, sizeof buffer);
  return std::string(description) + " (os error " + std::to_string(error_number) + ")";
}

} // namespace platform
