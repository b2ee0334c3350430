// Fuzz target for the capture-folder bookmark bytes: any bytes read from the settings file either
// are one record, which is written back byte for byte, or are refused.
#include "prefs/bookmark_record.h"
#include "support/fuzz_invariant.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using testing_support::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const auto record = prefs::decode_bookmark(bytes);
  if (record) {
    const auto again = prefs::encode_bookmark(*record);
    require(again.has_value(), "a read record can be written");
    require(*again == bytes, "a record is written back byte for byte");
  }
  // Whatever path a record carries, it survives a round trip.
  if (size >= 16) {
    prefs::BookmarkRecord made;
    for (int i = 0; i < 8; ++i) made.device |= uint64_t(data[i]) << (8 * i);
    for (int i = 0; i < 8; ++i) made.inode |= uint64_t(data[8 + i]) << (8 * i);
    made.path.assign(reinterpret_cast<const char *>(data + 16), size - 16);
    const auto encoded = prefs::encode_bookmark(made);
    require(encoded.has_value(), "a record can be written");
    require(prefs::decode_bookmark(*encoded) == made, "a written record reads back");
  }
  return 0;
}
