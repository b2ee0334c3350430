/*
 * Packs a folder's path and its device and inode numbers into bytes, and unpacks them again.
 * Writer and reader use the same field order and widths, so a change to one needs the same change
 * in the other.
 */
#include "prefs/bookmark_record.h"

#include <algorithm>
#include <cstddef>

namespace prefs {
namespace {

constexpr uint8_t kMagic[4] = {'T', 'V', 'B', 'K'};
constexpr uint8_t kVersion = 1;
constexpr size_t kHeaderSize = 4 + 1 + 8 + 8 + 4;

void put(std::vector<uint8_t> &out, uint64_t value, int bytes) {
  // Shifting puts the lowest byte first on every machine: 0x0102 in 4 bytes is 02 01 00 00.
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

uint64_t get(const uint8_t *in, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= uint64_t(in[i]) << (8 * i);
  return value;
}

} // namespace

std::optional<std::vector<uint8_t>> encode_bookmark(const BookmarkRecord &record) {
  if (record.path.size() > UINT32_MAX) return std::nullopt;
  std::vector<uint8_t> out(kMagic, kMagic + 4);
  out.push_back(kVersion);
  put(out, record.device, 8);
  put(out, record.inode, 8);
  put(out, record.path.size(), 4);
  out.insert(out.end(), record.path.begin(), record.path.end());
  return out;
}

std::optional<BookmarkRecord> decode_bookmark(const std::vector<uint8_t> &data) {
  // The size test comes first because the fixed offsets below reach up to byte 24.
  if (data.size() < kHeaderSize || !std::equal(kMagic, kMagic + 4, data.begin()) || data[4] != kVersion)
    return std::nullopt;
  BookmarkRecord record;
  record.device = get(&data[5], 8);
  record.inode = get(&data[13], 8);
  const uint64_t length = get(&data[21], 4);
  // Both cut-off and trailing bytes are refused: a length of 5 needs exactly 30 bytes. The
  // subtraction cannot wrap after the size test above.
  if (data.size() - kHeaderSize != length) return std::nullopt;
  record.path.assign(data.begin() + kHeaderSize, data.end());
  return record;
}

} // namespace prefs
