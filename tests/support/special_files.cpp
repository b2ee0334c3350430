/*
 * Creates paths that are not regular files and checks whether a call on them returns by itself.
 * The check runs the call on the calling thread beside a watchdog thread; the two share a pair of
 * flags guarded by one mutex.
 */
#include "support/special_files.h"

#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace testing_support {

std::vector<SpecialFile> make_special_files(const std::filesystem::path &folder) {
  std::vector<SpecialFile> made;
  const auto fifo = folder / "fifo.png";
  if (::mkfifo(fifo.c_str(), 0600) == 0) made.push_back({"a FIFO", fifo});
  const auto link = folder / "link-to-fifo.png";
  std::error_code ignored;
  std::filesystem::create_symlink(fifo, link, ignored);
  if (!ignored) made.push_back({"a link to a FIFO", link});
  const auto directory = folder / "folder.png";
  // True only when the directory was newly created, so one that already existed is not listed.
  if (std::filesystem::create_directory(directory, ignored)) made.push_back({"a directory", directory});
  const auto socket_path = folder / "socket.png";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The strict comparison leaves room for the closing NUL that strcpy writes; with a longer folder
  // path the socket is left out of the list.
  if (socket_path.native().size() < sizeof address.sun_path) {
    std::strcpy(address.sun_path, socket_path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // The socket file stays after its descriptor is closed: a path nobody answers at.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
      made.push_back({"a socket", socket_path});
    if (fd >= 0) ::close(fd);
  }
  made.push_back({"a device that never ends", "/dev/zero"});
  return made;
}

bool returns_without_help(const std::function<void()> &call, const std::filesystem::path &folder,
                          std::chrono::milliseconds patience) {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false, helped = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (changed.wait_for(lock, patience, [&] { return done; })) return;
    helped = true;
    lock.unlock();
    // Writers for every FIFO until the call returns: each open lets a blocked reader through.
    for (;;) {
      for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
          // Without O_NONBLOCK the watchdog would itself block on a FIFO that has no reader. With
          // it such an open fails at once, and the next round comes 50 ms later.
          const int fd = ::open(entry.path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (fd >= 0) ::close(fd);
        }
      }
      lock.lock();
      if (changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) return;
      lock.unlock();
    }
  });
  call();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  changed.notify_all();
  // After the join the watchdog can no longer write to helped, so it is read without the lock.
  watchdog.join();
  return !helped;
}

} // namespace testing_support
