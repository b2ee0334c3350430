#pragma once
// The desktop's shared thumbnail store (the freedesktop thumbnail cache, which file managers and
// image viewers read and fill too): small pictures of files keyed by their address, valid while
// the file's modification time is the one recorded. Any thread.

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform::thumbnail_cache {

// The largest side of a thumbnail in the "normal" size this program reads and writes.
inline constexpr int kNormal = 128;

// $XDG_CACHE_HOME/thumbnails/normal, or ~/.cache/thumbnails/normal.
std::filesystem::path folder();

// The stored thumbnail of the file at `path`, when there is one made from the file as it was at
// `modified` (seconds since 1970); a null image otherwise.
QImage find(const std::string &path, int64_t modified);

// Stores `thumbnail` (at most kNormal on its larger side) for the file as it was at `modified`.
// Failures leave the store as it was; nothing is reported.
void store(const std::string &path, int64_t modified, const QImage &thumbnail);

} // namespace platform::thumbnail_cache
