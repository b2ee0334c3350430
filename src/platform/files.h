#pragma once
// Opening and reading files without ever waiting on something that is not a file: a FIFO, a
// device or a socket planted where a picture is expected would otherwise hold the caller in
// open() or read() for good.

#include "base/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An open file descriptor, closed when dropped.
class FileHandle {
public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle();
  FileHandle(FileHandle &&other) noexcept : fd_(other.release()) {}
  FileHandle &operator=(FileHandle &&other) noexcept;
  FileHandle(const FileHandle &) = delete;
  FileHandle &operator=(const FileHandle &) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Hands the descriptor over; this handle no longer closes it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

private:
  int fd_ = -1;
};

// The text for something at a path that is not a regular file.
std::string not_a_regular_file_text();

// Opens `path` (following symbolic links) for reading when, and only when, it is a regular file.
// The open itself never waits: anything else is refused, with the system's text or
// `not_a_regular_file_text()`, before a byte is read.
base::Result<FileHandle> open_regular(const std::string &path);

// The file's bytes, or the system's description of the error met opening or reading it. Only a
// regular file is read.
base::Result<std::vector<uint8_t>> read_file(const std::string &path);

// Writes all of `bytes` to `fd`, going on after interrupted or partial writes. 0, or the errno of
// the failure (EIO for a write that took nothing).
int write_all(int fd, std::span<const uint8_t> bytes);
inline int write_all(int fd, std::string_view text) {
  return write_all(fd, std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
}

// Replaces the file at `path` whole: `bytes` go into a new file beside it (mode 0600), which is
// flushed to the disk when `durable` and then renamed onto `path`, so that a reader sees the old
// file or the new one and never half of one. 0, or the errno of the failure; nothing is left
// behind then.
int replace_file(const std::string &path, std::span<const uint8_t> bytes, bool durable);

} // namespace platform
