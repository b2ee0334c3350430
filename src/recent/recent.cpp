/*
 * Finds the newest capture files of a folder on a worker and publishes them in a store on the main
 * thread. A refresh takes a new request number, resets the store and starts a scan; the result is
 * posted back and applied if its number is still current. Of the two globals the scan reads just
 * the atomic request number, which is why the store needs no lock.
 */
#include "recent/recent.h"

#include "base/changed.h"
#include "base/threads.h"
#include "platform/os_error.h"
#include "prefs/capture_folder.h"

#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <queue>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace recent {

std::atomic<uint64_t> REQUEST{0};
Store STORE;

namespace {

// Matched against lower-cased names and without the dot, so new entries must be written that way.
constexpr std::array<std::string_view, 14> kExtensions = {"jpeg", "tiff", "png", "jpg", "tif", "bmp", "gif",
                                                         "mp4",  "mov",  "m4v", "m4a", "aac", "wav", "mp3"};
constexpr std::array<std::string_view, 7> kPrefixes = {"tovrane shot", "tovrane voice",   "tovrane recording",
                                                       "vimmo shot",   "vimmo recording", "plonar shot",
                                                       "plonar recording"};

// Nanoseconds since 1970; files without usable times sort as the oldest possible.
using Stamp = int64_t;

struct Candidate {
  Stamp time;
  std::string path;
};

// "Greater" is older, and among equally old files the greater path: the heap's top is the one to
// drop first, and an ascending sort lists the newest first.
bool before(const Candidate &a, const Candidate &b) {
  if (a.time != b.time) return a.time > b.time;
  return prefs::components(a.path) < prefs::components(b.path);
}

bool same_path(const std::optional<std::string> &a, const std::optional<std::string> &b) {
  if (a.has_value() != b.has_value()) return false;
  // Two absent folders count as the same. Present ones are compared by components, not as raw
  // text.
  return !a || prefs::components(*a) == prefs::components(*b);
}

std::string lower_ascii(std::string_view name) {
  std::string out(name);
  // The bytes of a multi-byte UTF-8 character lie outside A to Z, so they pass unchanged.
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

bool valid_utf8(std::string_view bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // Qt decodes when the result is turned into a QString, so this otherwise unused variable is what
  // gives hasError() something to report. Being stateless, the decoder also counts a sequence cut
  // off at the end as an error.
  const QString decoded = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
  return !decoder.hasError();
}

// The modification time, else the creation time, else the epoch; nothing when the entry is no
// regular file or cannot be examined. Links are not followed.
std::optional<Stamp> regular_file_time(int directory, const char *name) {
  struct statx info {};
  // The name is looked up relative to the open directory, so the lookup does not depend on the
  // folder's path staying the same.
  if (::statx(directory, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MTIME | STATX_BTIME, &info) != 0)
    return std::nullopt;
  if (!(info.stx_mask & STATX_TYPE) || !S_ISREG(info.stx_mode)) return std::nullopt;
  // 2 seconds and 5 nanoseconds become 2,000,000,005.
  const auto stamp = [](const statx_timestamp &t) { return Stamp(t.tv_sec) * 1'000'000'000 + Stamp(t.tv_nsec); };
  // The mask tells which fields the file system filled in; an unset bit means the value must not
  // be used.
  if (info.stx_mask & STATX_MTIME) return stamp(info.stx_mtime);
  if (info.stx_mask & STATX_BTIME) return stamp(info.stx_btime);
  return Stamp(0);
}

// Closes the stream on every way out of a scan. The descriptor taken from it with dirfd belongs to
// the stream and must not be closed separately.
class Directory {
public:
  explicit Directory(const std::string &path) : dir_(::opendir(path.c_str())) {}
  ~Directory() {
    if (dir_) ::closedir(dir_);
  }
  Directory(const Directory &) = delete;
  Directory &operator=(const Directory &) = delete;
  DIR *get() const { return dir_; }

private:
  DIR *dir_;
};

void apply(uint64_t generation, base::Result<std::vector<std::string>> result) {
  if (REQUEST.load() != generation) return; // a newer refresh owns the store
  STORE.loading = false;
  if (!result) {
    // A failed scan also drops entries kept from an earlier one. The success branch need not clear
    // the error, because refresh did so before the scan began.
    STORE.entries.clear();
    STORE.error = result.error();
  } else {
    STORE.entries = std::move(*result);
  }
  base::changed();
}

} // namespace

bool is_capture_name(std::string_view lower) {
  // The last dot decides: "tovrane shot 1.png" is accepted, "tovrane shot 1.png.txt" is not.
  const size_t dot = lower.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = lower.substr(dot + 1);
  if (std::find(kExtensions.begin(), kExtensions.end(), extension) == kExtensions.end()) return false;
  return std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](std::string_view p) { return lower.starts_with(p); });
}

base::Result<std::vector<std::string>> scan(const std::string &folder, uint64_t generation) {
  std::priority_queue<Candidate, std::vector<Candidate>, decltype(&before)> heap(before);
  Directory directory(folder);
  if (!directory.get()) return base::message(platform::os_error_text(errno));
  const int fd = ::dirfd(directory.get());
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  for (;;) {
    if (REQUEST.load() != generation) return base::message(platform::os_error_text(EINTR));
    // readdir returns null both at the end and on failure, and leaves errno alone at the end, so
    // errno has to be zero beforehand to tell them apart.
    errno = 0;
    const dirent *entry = ::readdir(directory.get());
    if (!entry) {
      if (errno != 0) return base::message(platform::os_error_text(errno));
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (!valid_utf8(name)) continue;
    if (!is_capture_name(lower_ascii(name))) continue;
    // Asked after the name checks, so unrelated files cost no further system call.
    const auto time = regular_file_time(fd, entry->d_name);
    if (!time) continue;
    // The name is copied here because the next readdir may overwrite the entry it points into.
    heap.push({*time, prefix + std::string(name)});
    // The 25th candidate pushes out the oldest, so at most 24 stay in memory however large the
    // folder is.
    if (heap.size() > kKept) heap.pop();
  }
  std::vector<Candidate> kept;
  kept.reserve(heap.size());
  while (!heap.empty()) {
    kept.push_back(heap.top());
    heap.pop();
  }
  // The heap gives up its oldest first; sorting by the same rule turns that into newest first.
  std::sort(kept.begin(), kept.end(), before);
  std::vector<std::string> paths;
  paths.reserve(kept.size());
  for (auto &c : kept) paths.push_back(std::move(c.path));
  return paths;
}

void refresh() {
  assert(base::is_main_thread());
  // Raising the number makes a running scan stop at its next entry and voids a result already
  // posted.
  const uint64_t generation = ++REQUEST;
  prefs::FolderHandle folder = prefs::current();
  // The path is copied out now, since the handle itself moves to the worker below.
  const std::optional<std::string> path = folder ? std::optional(folder->path()) : std::nullopt;
  // Another folder empties the list at once; the same one keeps showing it while the scan runs.
  if (!same_path(path, STORE.folder)) STORE.entries.clear();
  STORE.folder = path;
  STORE.error.reset();
  // Without a folder no scan follows, and nothing would later set this back to false.
  STORE.loading = folder != nullptr;
  if (folder) {
    base::spawn_detached([folder = std::move(folder), generation]() mutable {
      auto result = scan(folder->path(), generation);
      folder.reset(); // the folder stays open exactly for the listing
      base::post_main([generation, result = std::move(result)]() mutable { apply(generation, std::move(result)); });
    });
  }
  base::changed();
}

} // namespace recent
