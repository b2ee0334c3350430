#pragma once
// Thumbnails and detail lines of the recent-capture rows. Pictures are decoded at the row's size on
// a worker and handed to the main thread; a cache keyed by file path lets a panel rebuild show them
// at once, moves late answers to the row that shows the file now, and cancels requests for files
// that left the list. Main thread unless said otherwise.

#include <QImage>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace ui::thumbnails {

using Time = std::chrono::system_clock::time_point;

// One thumbnail job; its identity tells a current answer from a stale one.
struct Request {
  std::string path;
  std::atomic<bool> cancelled{false};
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

// The size thumbnails are decoded at, in points, and the pixels per point.
inline constexpr int kWidth = 52;
inline constexpr int kHeight = 38;
inline constexpr double kScale = 2.0;

// Binds the row's thumbnail view and detail caption to the file's entry, showing what it holds, or
// requests a thumbnail.
void load(const std::string &path, QLabel *view, QLabel *caption);

// Drops every entry whose path is not listed, cancelling its request first.
void retain_visible(const std::vector<std::string> &paths);

// "PNG · Today 09:05", "PNG · 2024-03-04 17:40", or the extension alone without a time.
std::string details(const std::string &path, std::optional<Time> modified);

// The same for a given moment as "now" (local time), so the rule can be checked on any day.
std::string details_at(const std::string &path, std::optional<Time> modified, Time now);

// The upper-cased extension of the file name; empty when it has none or it is not UTF-8.
std::string extension_text(const std::string &path);

// Waits until no thumbnail job runs any more, at most `timeout`; true when none does. A job still
// decoding while the process ends would meet the image codecs' state as it is torn down. Any
// thread.
bool wait_for_jobs(std::chrono::milliseconds timeout);

// The picture at `path` decoded to fit `pixels`, never larger than it is, or a null image when it
// cannot be read. Any thread.
QImage decode(const std::string &path, QSize pixels);

} // namespace ui::thumbnails
