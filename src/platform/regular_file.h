#pragma once
// Opening files that may not be what their names promise. Only regular files are opened: a FIFO
// at the path would hold the reading thread in open() until some writer came, and a device may do
// anything when opened. The open itself never waits, so a file swapped for a FIFO between the look
// and the open is refused too. Any thread.

#include "base/result.h"

#include <QByteArray>

#include <cstdint>
#include <string>

#include <sys/stat.h>

namespace platform {

class RegularFile {
public:
  // The regular file at `path` (links followed), open for reading; or why not: the system's
  // error text, or "Not a regular file".
  static base::Result<RegularFile> open(const std::string &path);

  RegularFile(RegularFile &&other) noexcept;
  RegularFile &operator=(RegularFile &&other) noexcept;
  RegularFile(const RegularFile &) = delete;
  RegularFile &operator=(const RegularFile &) = delete;
  ~RegularFile();

  int descriptor() const { return fd_; }
  // The file's status as opened.
  const struct stat &status() const { return status_; }

  // Hands the descriptor over: the caller closes it.
  int release();

  // The whole content, refused ("File too large") above `limit` bytes.
  base::Result<QByteArray> read_all(int64_t limit);

private:
  RegularFile(int fd, const struct stat &status) : fd_(fd), status_(status) {}
  int fd_ = -1;
  struct stat status_ {};
};

} // namespace platform
