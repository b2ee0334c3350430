#pragma once
// The recent-captures list shown in the panel: the newest capture files of the capture folder,
// found by a scan on a worker and kept in main-thread storage. Overlapping scans are told apart by
// a process-wide request number; only the newest one's result is applied.

#include "base/result.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace recent {

// Incremented by every refresh; a scan whose number is no longer current stops at its next entry
// and its result is dropped. Shared with the scan workers.
extern std::atomic<uint64_t> REQUEST;

struct Store {
  std::vector<std::string> entries;  // newest first, at most kKept
  std::optional<std::string> folder; // the capture folder the last refresh saw
  std::optional<std::string> error;  // the text of the last failed scan
  bool loading = false;              // a scan of `folder` is under way
};

// Main-thread storage: what the panel shows.
extern Store STORE;

inline constexpr size_t kKept = 24;

// Starts a new scan of the capture folder when there is one and brings the interface up to date.
// Main thread.
void refresh();

// The capture files of `folder`, newest first (equal times by the smaller path), at most kKept.
// Stops with an interrupted-operation failure as soon as REQUEST differs from `generation`. Any
// thread.
base::Result<std::vector<std::string>> scan(const std::string &folder, uint64_t generation);

// Whether a file name (already lower-cased) has a capture prefix and an accepted extension.
bool is_capture_name(std::string_view lower_name);

} // namespace recent
