#pragma once
// Things at a path that are not regular files, for the tests that every road which opens a file
// refuses them without waiting: a FIFO (whose open() waits for a writer that never comes), a link
// to one, a directory, a socket and a device that never ends.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct SpecialFile {
  std::string name; // what it is, for the test's trace
  std::filesystem::path path;
};

// Makes each kind in `folder`, every one named like a picture ("*.png"); the device is /dev/zero.
std::vector<SpecialFile> make_special_files(const std::filesystem::path &folder);

// Runs `call` (on the calling thread) while a watchdog waits beside it: should the call still be
// running after `patience`, the watchdog opens every FIFO in `folder` for writing and closes it
// again, which ends a reader blocked on one, and the result says the call had to be freed. A
// watchdog, not a synchronisation: a call that does not block returns long before.
bool returns_without_help(const std::function<void()> &call, const std::filesystem::path &folder,
                          std::chrono::milliseconds patience = std::chrono::seconds(15));

} // namespace testing_support
