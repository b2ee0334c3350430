/*
 * Owns a descriptor together with the status read from it at opening. The recorded size lets
 * read_all refuse a large file before allocating and sizes its first buffer; reading then starts
 * at the descriptor's current position. Moving or releasing leaves -1 behind, which the destructor
 * skips.
 */
#include "platform/regular_file.h"

#include "platform/files.h"
#include "platform/os_error.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <unistd.h>

namespace platform {

base::Result<RegularFile> RegularFile::open(const std::string &path) {
  auto file = open_regular(path);
  if (!file) return file.failure();
  struct stat opened {};
  if (::fstat(file->get(), &opened) != 0) return base::message(os_error_text(errno));
  return RegularFile(file->release(), opened);
}

RegularFile::RegularFile(RegularFile &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)), status_(other.status_) {}

RegularFile &RegularFile::operator=(RegularFile &&other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    status_ = other.status_;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

int RegularFile::release() { return std::exchange(fd_, -1); }

base::Result<QByteArray> RegularFile::read_all(int64_t limit) {
  if (status_.st_size > limit) return base::message("File too large");
  QByteArray bytes;
  bytes.resize(qsizetype(status_.st_size));
  qsizetype filled = 0;
  // The file may have grown since: one byte more than the limit is asked for to notice it.
  while (true) {
    if (filled == bytes.size()) {
      if (bytes.size() > limit) return base::message("File too large");
      // Doubles from at least 4096 bytes up to limit + 1: with a limit of 10000, an empty buffer
      // grows to 4096, 8192, then 10001, and filling that last one proves the file too large.
      bytes.resize(std::min<qsizetype>(qsizetype(limit) + 1, std::max<qsizetype>(bytes.size() * 2, 4096)));
    }
    const ssize_t n = ::read(fd_, bytes.data() + filled, size_t(bytes.size() - filled));
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::message(os_error_text(errno));
    }
    // End of file may come before the recorded size if the file shrank; truncate drops the
    // unfilled tail.
    if (n == 0) break;
    filled += n;
  }
  if (filled > limit) return base::message("File too large");
  bytes.truncate(filled);
  return bytes;
}

} // namespace platform
