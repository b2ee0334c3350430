#pragma once
// Thumbnails and detail lines of the recent-capture rows. Pictures are decoded at the row's size by
// a few workers (whatever the number of rows) within a fixed memory budget each, and handed to the
// main thread; a cache keyed by file path lets a panel rebuild show them at once, moves late
// answers to the row that shows the file now, and cancels requests for files that left the list.
// A file that gives no thumbnail is remembered as it was, and not read again until it changes.
// Main thread unless said otherwise.

#include <QImage>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace ui::thumbnails {

using Time = std::chrono::system_clock::time_point;

// A file's content as far as its status tells: a change to it changes one of these.
struct Stamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;
  bool operator==(const Stamp &) const = default;
};

// One thumbnail job; its identity tells a current answer from a stale one.
struct Request {
  std::string path;
  std::atomic<bool> cancelled{false};
  std::optional<Stamp> failed; // the file as it was when it last gave no thumbnail
};

struct Entry {
  std::optional<QImage> image;       // once it has arrived
  std::shared_ptr<Request> request;  // the job issued for the file
  QPointer<QLabel> view;             // the thumbnail view of the row that shows the file now
  QPointer<QLabel> caption;          // that row's detail caption
  std::optional<Time> modified;      // known once the answer has arrived
};

// Main-thread storage: the cache, by file path (spellings that differ only in redundant
// separators are one key).
extern std::map<std::string, Entry> ENTRIES;

// Main-thread storage: the files that gave no thumbnail, as they were then, by the same keys. Kept
// across openings of the panel (which empty the cache), so that such a file is not decoded again
// each time.
extern std::map<std::string, Stamp> FAILED;

// How many thumbnails are made at once: each may hold its decode budget.
inline constexpr size_t kParallel = 2;

// The size thumbnails are decoded at, in points, and the pixels per point.
inline constexpr int kWidth = 52;
inline constexpr int kHeight = 38;
inline constexpr double kScale = 2.0;

// Binds the row's thumbnail view and detail caption to the file's entry, showing what it holds, or
// requests a thumbnail.
void load(const std::string &path, QLabel *view, QLabel *caption);

// Drops every entry whose path is not listed, cancelling its request first. A listing that names
// files also forgets the failures of files it no longer lists.
void retain_visible(const std::vector<std::string> &paths);

// "PNG · Today 09:05", "PNG · 2024-03-04 17:40", or the extension alone without a time.
std::string details(const std::string &path, std::optional<Time> modified);

// The same for a given moment as "now" (local time), so the rule can be checked on any day.
std::string details_at(const std::string &path, std::optional<Time> modified, Time now);

// The upper-cased extension of the file name; empty when it has none or it is not UTF-8.
std::string extension_text(const std::string &path);

// Waits until no thumbnail job runs or waits any more, at most `timeout`; true when none does. A
// job still decoding while the process ends would meet the image codecs' state as it is torn down.
// At quit the waiting jobs are dropped, so only those already decoding are waited for. Any thread.
bool wait_for_jobs(std::chrono::milliseconds timeout);

// The picture at `path` decoded to fit `pixels`, never larger than it is, as premultiplied ARGB; a
// null image when it is not a regular file, cannot be read, or would take more than the decode
// budget for `pixels`. Any thread.
QImage decode(const std::string &path, QSize pixels);

} // namespace ui::thumbnails
