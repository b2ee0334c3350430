/*
 * Moves the calling process into new user and mount namespaces, maps its own user and group ids
 * onto themselves, and then mounts the requested file system, returning the first step that
 * failed.
 */
#include "support/private_mount.h"

#include "platform/os_error.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testing_support {
namespace {

// The text goes out in a single write, because the kernel accepts an id map only once and whole.
bool write_file(const char *path, const std::string &text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  ::close(fd);
  return written;
}

} // namespace

std::optional<std::string> mount_private(const std::filesystem::path &folder, const std::string &type) {
  // Read before unshare: until the maps are written, the new namespace would report the overflow
  // ids instead.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "unshare: " + platform::os_error_text(errno);
  // The same user and group inside as outside, so files made before keep their owner.
  if (!write_file("/proc/self/setgroups", "deny") ||
      !write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
      !write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
    return "identity map: " + platform::os_error_text(errno);
  if (::mount("none", folder.c_str(), type.c_str(), 0, nullptr) != 0) return "mount: " + platform::os_error_text(errno);
  return std::nullopt;
}

} // namespace testing_support
