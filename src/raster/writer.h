#pragma once
// Where encoders put their bytes: a growing memory buffer, or a file behind a fixed-size buffer.

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace raster {

class Writer {
public:
  virtual ~Writer() = default;
  // Takes all of `bytes` or fails with a message; after a failure the output is incomplete.
  virtual base::Status write(std::span<const uint8_t> bytes) = 0;
};

class MemoryWriter final : public Writer {
public:
  base::Status write(std::span<const uint8_t> bytes) override;
  const std::vector<uint8_t> &bytes() const { return bytes_; }
  std::vector<uint8_t> take() { return std::move(bytes_); }

private:
  std::vector<uint8_t> bytes_;
};

// Collects writes in a buffer of `capacity` bytes and hands them to the descriptor when it is
// full; large writes go straight through. Does not own the descriptor. Failures carry the
// system's error text.
class BufferedFileWriter final : public Writer {
public:
  static constexpr size_t kDefaultCapacity = 8192;

  explicit BufferedFileWriter(int fd, size_t capacity = kDefaultCapacity);
  BufferedFileWriter(const BufferedFileWriter &) = delete;
  BufferedFileWriter &operator=(const BufferedFileWriter &) = delete;

  base::Status write(std::span<const uint8_t> bytes) override;
  // Hands the buffered bytes to the descriptor.
  base::Status flush();

private:
  base::Status write_through(std::span<const uint8_t> bytes);

  int fd_;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
};

} // namespace raster
