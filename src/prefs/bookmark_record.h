#pragma once
// The bytes of a capture-folder bookmark: magic "TVBK", version 1, device and inode numbers (8 bytes
// each), the path's length (4 bytes) and the path; integers little-endian. Bookmarks come back from
// the settings file, so reading one trusts nothing in it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace prefs {

struct BookmarkRecord {
  uint64_t device = 0;
  uint64_t inode = 0;
  std::string path;

  friend bool operator==(const BookmarkRecord &, const BookmarkRecord &) = default;
};

// Nothing for a path longer than the record's 4-byte length can say.
std::optional<std::vector<uint8_t>> encode_bookmark(const BookmarkRecord &record);

// Nothing unless `data` is exactly one record of this version.
std::optional<BookmarkRecord> decode_bookmark(const std::vector<uint8_t> &data);

} // namespace prefs
