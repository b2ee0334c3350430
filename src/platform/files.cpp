#include "platform/files.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

FileHandle &FileHandle::operator=(FileHandle &&other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

std::string not_a_regular_file_text() { return "Not a regular file"; }

base::Result<FileHandle> open_regular(const std::string &path) {
  if (path.find('\0') != std::string::npos) return base::message(std::strerror(ENOENT));
  // Looked at first, so that in the usual case nothing but a regular file is ever opened: opening
  // some devices does something by itself.
  struct stat seen {};
  if (::stat(path.c_str(), &seen) != 0) return base::message(std::strerror(errno));
  if (S_ISDIR(seen.st_mode)) return base::message(std::strerror(EISDIR));
  if (!S_ISREG(seen.st_mode)) return base::message(not_a_regular_file_text());
  // Checked again on what was opened, since the path may have changed in between. O_NONBLOCK: opening a FIFO for reading otherwise waits for a writer that may never come, and
  // some devices wait for a carrier. No terminal becomes ours by being opened here either.
  FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file) return base::message(std::strerror(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return base::message(std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return base::message(std::strerror(EISDIR));
  if (!S_ISREG(info.st_mode)) return base::message(not_a_regular_file_text());
  // A regular file reads the same either way; blocking reads are what every reader here expects.
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

base::Result<std::vector<uint8_t>> read_file(const std::string &path) {
  auto file = open_regular(path);
  if (!file) return file.failure();
  std::vector<uint8_t> bytes;
  std::array<uint8_t, 64 * 1024> chunk;
  for (;;) {
    const ssize_t got = ::read(file->get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return base::message(std::strerror(errno));
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  }
  return bytes;
}

int write_all(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes = bytes.subspan(size_t(n));
  }
  return 0;
}

int replace_file(const std::string &path, std::span<const uint8_t> bytes, bool durable) {
  const std::filesystem::path target(path);
  std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // mode 0600
  if (fd < 0) return errno;
  int error = write_all(fd, bytes);
  if (error == 0 && durable && ::fsync(fd) != 0) error = errno;
  // A failed close can be the first word of a failed write on some file systems.
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  return error;
}

} // namespace platform
