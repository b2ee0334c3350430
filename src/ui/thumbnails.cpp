#include "ui/thumbnails.h"

#include "base/memory.h"
#include "base/threads.h"
#include "platform/regular_file.h"
#include "platform/thumbnail_cache.h"
#include "prefs/capture_folder.h"
#include "prefs/prefs.h"
#include "raster/thumbnail_decoder.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QStringDecoder>

#include <cassert>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <set>

#include <sys/stat.h>

namespace ui::thumbnails {

std::map<std::string, Entry> ENTRIES;
std::map<std::string, Stamp> FAILED;

namespace {

std::string key_of(const std::string &path) {
  std::string key;
  for (const std::string &part : prefs::components(path)) {
    if (!key.empty() && key != "/") key += '/';
    key += part;
  }
  return key;
}

// The picture scaled proportionally into the view, sharp at the screen's pixel ratio.
void show(QLabel *view, const QImage &image) {
  if (!view || image.isNull()) return;
  const qreal ratio = view->devicePixelRatioF();
  QSize fitted = image.size();
  fitted.scale(view->size() * ratio, Qt::KeepAspectRatio);
  QPixmap pixmap = QPixmap::fromImage(image.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  pixmap.setDevicePixelRatio(ratio);
  view->setPixmap(pixmap);
}

// What a job found out about a file.
struct Outcome {
  QImage image;
  std::optional<Time> modified;
  std::optional<Stamp> failed; // the file gave no thumbnail as it is now
};

void answer(const std::shared_ptr<Request> &request, Outcome outcome) {
  const std::string key = key_of(request->path);
  // What was learnt about the file holds even when its row is gone.
  if (outcome.failed) FAILED[key] = *outcome.failed;
  else if (!outcome.image.isNull()) FAILED.erase(key);
  const auto it = ENTRIES.find(key);
  // Dropped, or replaced by a newer request for the same file.
  if (it == ENTRIES.end() || it->second.request != request) return;
  Entry &entry = it->second;
  entry.modified = outcome.modified;
  if (entry.caption) entry.caption->setText(QString::fromStdString(details(request->path, outcome.modified)));
  if (!outcome.image.isNull()) {
    show(entry.view, outcome.image);
    entry.image = std::move(outcome.image);
  }
}

// The picture fitted into `pixels`, never enlarged.
QImage fitted(const QImage &image, QSize pixels) {
  if (image.isNull() || (image.width() <= pixels.width() && image.height() <= pixels.height())) return image;
  return image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

Stamp stamp_of(const struct stat &info) {
  return Stamp{uint64_t(info.st_dev), uint64_t(info.st_ino), int64_t(info.st_size),
               int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

base::Result<QImage> decode_file(platform::RegularFile opened, QSize pixels) {
  QFile file;
  if (!file.open(opened.release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    return base::message(file.errorString().toStdString());
  return raster::thumbnail_decoder::decode(file, pixels);
}

// The desktop's stored thumbnail when it is current, else one made from the file and stored. Only
// a regular file is opened; a file that failed before, as it is now, is not read again.
Outcome make(const Request &request) {
  Outcome out;
  struct stat info {};
  if (::stat(request.path.c_str(), &info) != 0) return out;
  out.modified = Time(std::chrono::duration_cast<Time::duration>(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                                 std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
  if (!S_ISREG(info.st_mode)) return out;
  const Stamp stamp = stamp_of(info);
  if (request.failed == stamp) {
    out.failed = stamp;
    return out;
  }
  const int64_t seconds = int64_t(info.st_mtim.tv_sec);
  QImage image = platform::thumbnail_cache::find(request.path, seconds);
  if (image.isNull()) {
    if (platform::thumbnail_cache::failed(request.path, seconds)) {
      out.failed = stamp;
      return out;
    }
    auto file = platform::RegularFile::open(request.path);
    // Unopenable for now, or changed since it was looked at: the next opening looks again.
    if (!file || stamp_of(file->status()) != stamp) return out;
    const QSize normal(platform::thumbnail_cache::kNormal, platform::thumbnail_cache::kNormal);
    auto decoded = decode_file(std::move(*file), normal);
    if (!decoded) {
      // A want of memory passes; the file's content stays what it is.
      if (decoded.error() != raster::thumbnail_decoder::kOutOfMemory) {
        out.failed = stamp;
        (void)platform::thumbnail_cache::store_failure(request.path, seconds);
      }
      return out;
    }
    image = std::move(*decoded);
    // A thumbnail that cannot be stored (a full disk) is still shown.
    (void)platform::thumbnail_cache::store(request.path, seconds, image);
  }
  out.image = fitted(image, QSize(int(kWidth * kScale), int(kHeight * kScale)));
  return out;
}

// The jobs waiting for a worker and the workers running. Never destroyed: a worker may still end
// while the process does.
struct Queue {
  std::mutex mutex;
  std::condition_variable idle;
  std::deque<std::shared_ptr<Request>> waiting;
  size_t workers = 0;
  bool quitting = false;
};

Queue &queue() {
  static Queue *const instance = new Queue;
  return *instance;
}

// A worker's place among the kParallel; given back by the worker when it finds nothing left to
// do, or here when the job never ran (the program was already quitting).
struct Slot {
  bool held = true;
  ~Slot() {
    if (!held) return;
    Queue &q = queue();
    std::lock_guard lock(q.mutex);
    if (--q.workers == 0) q.idle.notify_all();
  }
};

void work(Slot &slot) {
  Queue &q = queue();
  for (;;) {
    std::shared_ptr<Request> request;
    {
      std::lock_guard lock(q.mutex);
      if (q.waiting.empty()) {
        // Given back under the same lock that saw the queue empty, so that a job queued now
        // finds a free place and starts a worker.
        slot.held = false;
        if (--q.workers == 0) q.idle.notify_all();
        return;
      }
      request = std::move(q.waiting.front());
      q.waiting.pop_front();
    }
    if (request->cancelled.load()) continue;
    Outcome outcome = make(*request);
    // A failure is worth learning even when its row is gone.
    if (request->cancelled.load() && !outcome.failed) continue;
    base::post_main([request, outcome = std::move(outcome)]() mutable { answer(request, std::move(outcome)); });
  }
}

// At quit the jobs not yet begun are dropped, so that the quit waits for the running ones only.
void drop_waiting_at_quit() {
  static bool connected = false;
  QCoreApplication *app = QCoreApplication::instance();
  if (connected || !app) return;
  connected = true;
  QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] {
    Queue &q = queue();
    std::lock_guard lock(q.mutex);
    q.quitting = true;
    q.waiting.clear();
  });
}

void issue(const std::shared_ptr<Request> &request) {
  drop_waiting_at_quit();
  Queue &q = queue();
  bool start = false;
  {
    std::lock_guard lock(q.mutex);
    if (q.quitting) return;
    q.waiting.push_back(request);
    if (q.workers < kParallel) {
      ++q.workers;
      start = true;
    }
  }
  if (!start) return;
  auto slot = std::make_shared<Slot>();
  base::spawn_detached([slot] {
    work(*slot);
    base::trim_soon(); // the decoders' buffers live in the workers' allocator arenas
  });
}

} // namespace

bool wait_for_jobs(std::chrono::milliseconds timeout) {
  Queue &q = queue();
  std::unique_lock lock(q.mutex);
  return q.idle.wait_for(lock, timeout, [&q] { return q.workers == 0; });
}

QImage decode(const std::string &path, QSize pixels) {
  auto file = platform::RegularFile::open(path);
  if (!file) return {};
  auto decoded = decode_file(std::move(*file), pixels);
  return decoded ? std::move(*decoded) : QImage();
}

void load(const std::string &path, QLabel *view, QLabel *caption) {
  assert(base::is_main_thread());
  const std::string key = key_of(path);
  if (auto it = ENTRIES.find(key); it != ENTRIES.end()) {
    Entry &entry = it->second;
    entry.view = view;
    entry.caption = caption;
    if (entry.image) show(view, *entry.image);
    if (caption) caption->setText(QString::fromStdString(details(path, entry.modified)));
    return;
  }
  auto request = std::make_shared<Request>();
  request->path = path;
  if (auto failed = FAILED.find(key); failed != FAILED.end()) request->failed = failed->second;
  ENTRIES[key] = Entry{std::nullopt, request, view, caption, std::nullopt};
  issue(request);
}

void retain_visible(const std::vector<std::string> &paths) {
  assert(base::is_main_thread());
  std::set<std::string> kept;
  for (const auto &p : paths) kept.insert(key_of(p));
  for (auto it = ENTRIES.begin(); it != ENTRIES.end();) {
    if (kept.count(it->first)) {
      ++it;
      continue;
    }
    if (it->second.request) it->second.request->cancelled.store(true);
    it = ENTRIES.erase(it);
  }
  if (!paths.empty()) std::erase_if(FAILED, [&kept](const auto &failed) { return !kept.count(failed.first); });
}

std::string extension_text(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // A name that only begins with "." has no extension.
  if (dot == std::string::npos || dot == 0) return {};
  const std::string extension = name.substr(dot + 1);
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(QByteArrayView(extension.data(), qsizetype(extension.size())));
  if (decoder.hasError()) return {};
  return text.toUpper().toStdString();
}

std::string details_at(const std::string &path, std::optional<Time> modified, Time now) {
  const std::string extension = extension_text(path);
  if (!modified) return extension;
  const std::time_t when = Time::clock::to_time_t(std::chrono::floor<std::chrono::seconds>(*modified));
  const std::time_t today = Time::clock::to_time_t(std::chrono::floor<std::chrono::seconds>(now));
  std::tm local{}, now_local{};
  // A time that no local date can express keeps the extension alone.
  if (!::localtime_r(&when, &local) || !::localtime_r(&today, &now_local)) return extension;
  char buffer[64];
  std::string date;
  if (local.tm_year == now_local.tm_year && local.tm_yday == now_local.tm_yday) {
    if (!std::strftime(buffer, sizeof buffer, "%H:%M", &local)) return extension;
    date = prefs::text("Today", "오늘") + " " + buffer;
  } else {
    if (!std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &local)) return extension;
    date = buffer;
  }
  return extension + " · " + date;
}

std::string details(const std::string &path, std::optional<Time> modified) {
  return details_at(path, modified, Time::clock::now());
}

} // namespace ui::thumbnails
