#pragma once
// The desktop's shared thumbnail store (the freedesktop thumbnail cache, which file managers and
// image viewers read and fill too): small pictures of files keyed by their address, valid while
// the file's modification time is the one recorded, and the record of files this program could
// not make a thumbnail of. Any thread.

#include "base/result.h"

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform::thumbnail_cache {

// The largest side of a thumbnail in the "normal" size this program reads and writes.
inline constexpr int kNormal = 128;

// $XDG_CACHE_HOME/thumbnails/normal, or ~/.cache/thumbnails/normal.
std::filesystem::path folder();

// Where this program records the files it failed on: the store's fail folder under its own name
// and version (a newer version tries again).
std::filesystem::path failures_folder();

// The stored thumbnail of the file at `path`, when there is one made from the file as it was at
// `modified` (seconds since 1970), as premultiplied ARGB; a null image otherwise. Only a regular
// file is read there.
QImage find(const std::string &path, int64_t modified);

// Stores `thumbnail` (at most kNormal on its larger side) for the file as it was at `modified`.
// The file appears under its name only once written whole; a failure (a full disk) leaves
// nothing behind and says why.
base::Status store(const std::string &path, int64_t modified, const QImage &thumbnail);

// Whether this program recorded that it cannot make a thumbnail of the file as it was at
// `modified`.
bool failed(const std::string &path, int64_t modified);

// Records that: later openings then leave the file alone until it changes.
base::Status store_failure(const std::string &path, int64_t modified);

} // namespace platform::thumbnail_cache
