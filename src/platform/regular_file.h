#pragma once
// A regular file opened as `open_regular` opens it (platform/files.h: never a FIFO, a device or a
// socket, and never waiting), with its status as opened and a bounded read of its whole content,
// for readers that must know a file's size before they take it in. Any thread.

#include "base/result.h"

#include <QByteArray>

#include <cstdint>
#include <string>

#include <sys/stat.h>

namespace platform {

class RegularFile {
public:
  // The regular file at `path` (links followed), open for reading; or why not, as `open_regular`
  // says.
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
