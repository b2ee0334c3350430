#pragma once
// One HTTPS transfer to a temporary file, on a thread of its own. Used by the update checker.

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace updates::transfer {

// The outcome of a transfer: the path of the downloaded body (removed when `on_file` returns), or
// the failure text.
using OnFile = std::function<void(const base::Result<std::filesystem::path> &body)>;

// Checks the address (exactly "https" as its scheme), then downloads it on a thread of its own with
// no cache, no cookies kept and redirects refused, a 20-second idle limit and a 240-second limit
// for the whole transfer. `on_file` runs on that thread. False (and nothing runs) when the address
// is refused.
bool run(const std::string &address, std::uint64_t max_bytes, OnFile on_file);

// Certificates a test adds to the trusted authorities (a PEM file named by
// $TOVRANE_TEST_CA_CERTIFICATES); verification itself is never relaxed.
inline constexpr const char *kTestAuthoritiesVariable = "TOVRANE_TEST_CA_CERTIFICATES";

} // namespace updates::transfer
