/*
 * Gathers encoded bytes in memory, or passes them to a file descriptor through a fixed buffer. The
 * bytes left at the end reach the descriptor through flush, so the caller has to finish with it.
 */
#include "raster/writer.h"

#include "platform/files.h"
#include "platform/os_error.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace raster {

base::Status MemoryWriter::write(std::span<const uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return {};
}

// A capacity of 0 becomes 1.
BufferedFileWriter::BufferedFileWriter(int fd, size_t capacity) : fd_(fd), buffer_(std::max<size_t>(capacity, 1)) {}

base::Status BufferedFileWriter::write(std::span<const uint8_t> bytes) {
  // With 8192 bytes of capacity and 8000 used, 192 more still fit; 193 force a flush.
  if (used_ + bytes.size() <= buffer_.size()) {
    std::copy(bytes.begin(), bytes.end(), buffer_.begin() + std::ptrdiff_t(used_));
    used_ += bytes.size();
    return {};
  }
  // Older bytes go out first, which keeps the output in order.
  if (auto flushed = flush(); !flushed) return flushed;
  if (bytes.size() >= buffer_.size()) return write_through(bytes);
  std::copy(bytes.begin(), bytes.end(), buffer_.begin());
  used_ = bytes.size();
  return {};
}

base::Status BufferedFileWriter::flush() {
  const size_t pending = used_;
  // Cleared before the write, so a failed flush drops these bytes and a later one does not repeat
  // them.
  used_ = 0;
  return write_through({buffer_.data(), pending});
}

base::Status BufferedFileWriter::write_through(std::span<const uint8_t> bytes) {
  if (const int error = platform::write_all(fd_, bytes)) return base::message(platform::os_error_text(error));
  return {};
}

} // namespace raster
