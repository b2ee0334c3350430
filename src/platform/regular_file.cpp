#include "platform/regular_file.h"

#include "platform/os_error.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr const char *kNotRegular = "Not a regular file";
} // namespace

base::Result<RegularFile> RegularFile::open(const std::string &path) {
  // Looked at first, so that nothing but a regular file is ever opened in the usual case.
  struct stat seen {};
  if (::stat(path.c_str(), &seen) != 0) return base::message(os_error_text(errno));
  if (!S_ISREG(seen.st_mode)) return base::message(kNotRegular);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return base::message(os_error_text(errno));
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    const int error = errno;
    ::close(fd);
    return base::message(os_error_text(error));
  }
  if (!S_ISREG(opened.st_mode)) {
    ::close(fd);
    return base::message(kNotRegular);
  }
  // Reads of a regular file never wait for a writer; blocking mode keeps them plain.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return RegularFile(fd, opened);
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
      bytes.resize(std::min<qsizetype>(qsizetype(limit) + 1, std::max<qsizetype>(bytes.size() * 2, 4096)));
    }
    const ssize_t n = ::read(fd_, bytes.data() + filled, size_t(bytes.size() - filled));
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::message(os_error_text(errno));
    }
    if (n == 0) break;
    filled += n;
  }
  if (filled > limit) return base::message("File too large");
  bytes.truncate(filled);
  return bytes;
}

} // namespace platform
