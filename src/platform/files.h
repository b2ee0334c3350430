#pragma once
// Whole-file reads with the system's error text.

#include "base/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The file's bytes, or the system's description of the error met opening or reading it.
base::Result<std::vector<uint8_t>> read_file(const std::string &path);

} // namespace platform
