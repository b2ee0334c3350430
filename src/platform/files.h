#pragma once
// Opening and reading files without ever waiting on something that is not a file: a FIFO, a
// device or a socket planted where a picture is expected would otherwise hold the caller in
// open() or read() for good.

#include "base/result.h"

#include <cstdint>
#include <string>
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

} // namespace platform
