#pragma once
// A file system of its own for a test: a fresh tmpfs or ramfs mounted on a folder, seen only by
// the calling process. It lives in a new user and mount namespace, so it needs no privileges, and
// it goes away with the process: call it in a child made by `in_child`, which has one thread
// (a new user namespace refuses a process with several).

#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

// "tmpfs" (a volume like a USB stick) or "ramfs" (a file system without user attributes).
// Nothing on success, else why it could not be made.
std::optional<std::string> mount_private(const std::filesystem::path &folder, const std::string &type);

} // namespace testing_support
