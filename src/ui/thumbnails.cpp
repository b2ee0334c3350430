#include "ui/thumbnails.h"

#include "base/memory.h"
#include "base/threads.h"
#include "platform/thumbnail_cache.h"
#include "prefs/capture_folder.h"
#include "prefs/prefs.h"

#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QStringDecoder>

#include <cassert>
#include <condition_variable>
#include <mutex>
#include <ctime>
#include <set>

#include <sys/stat.h>

namespace ui::thumbnails {

std::map<std::string, Entry> ENTRIES;

namespace {

std::string key_of(const std::string &path) {
  std::string key;
  for (const std::string &part : prefs::components(path)) {
    if (!key.empty() && key != "/") key += '/';
    key += part;
  }
  return key;
}

std::optional<Time> modification_time(const std::string &path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return Time(std::chrono::duration_cast<Time::duration>(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                         std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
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

void answer(const std::shared_ptr<Request> &request, QImage image, std::optional<Time> modified) {
  const auto it = ENTRIES.find(key_of(request->path));
  // Dropped, or replaced by a newer request for the same file.
  if (it == ENTRIES.end() || it->second.request != request) return;
  Entry &entry = it->second;
  entry.modified = modified;
  if (entry.caption) entry.caption->setText(QString::fromStdString(details(request->path, modified)));
  if (!image.isNull()) {
    show(entry.view, image);
    entry.image = std::move(image);
  }
}

// The picture fitted into `pixels`, never enlarged.
QImage fitted(const QImage &image, QSize pixels) {
  if (image.isNull() || (image.width() <= pixels.width() && image.height() <= pixels.height())) return image;
  return image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The desktop's stored thumbnail when it is current, else one made from the file and stored.
QImage thumbnail(const std::string &path, std::optional<Time> modified) {
  const int64_t seconds =
      modified ? int64_t(std::chrono::floor<std::chrono::seconds>(modified->time_since_epoch()).count()) : 0;
  QImage image;
  if (modified) image = platform::thumbnail_cache::find(path, seconds);
  if (image.isNull()) {
    image = decode(path, QSize(platform::thumbnail_cache::kNormal, platform::thumbnail_cache::kNormal));
    if (!image.isNull() && modified) (void)platform::thumbnail_cache::store(path, seconds, image);
  }
  return fitted(image, QSize(int(kWidth * kScale), int(kHeight * kScale)));
}

// Jobs under way, for the wait before the process ends.
std::mutex JOBS_MUTEX;
std::condition_variable JOBS_DONE;
size_t JOBS = 0;

struct JobCount {
  JobCount() {
    std::lock_guard lock(JOBS_MUTEX);
    ++JOBS;
  }
  ~JobCount() {
    std::lock_guard lock(JOBS_MUTEX);
    if (--JOBS == 0) JOBS_DONE.notify_all();
  }
};

void issue(const std::shared_ptr<Request> &request) {
  auto counted = std::make_shared<JobCount>();
  base::spawn_detached([request, counted = std::move(counted)]() mutable {
    const std::shared_ptr<JobCount> job = std::move(counted);
    if (request->cancelled.load()) return;
    const std::optional<Time> modified = modification_time(request->path);
    QImage image = thumbnail(request->path, modified);
    if (request->cancelled.load()) return;
    base::post_main([request, image = std::move(image), modified]() mutable { answer(request, std::move(image), modified); });
    base::trim_soon(); // the decoder's buffers live in this thread's allocator arena
  });
}

} // namespace

bool wait_for_jobs(std::chrono::milliseconds timeout) {
  std::unique_lock lock(JOBS_MUTEX);
  return JOBS_DONE.wait_for(lock, timeout, [] { return JOBS == 0; });
}

QImage decode(const std::string &path, QSize pixels) {
  QImageReader reader(QString::fromStdString(path));
  reader.setAutoTransform(true);
  QSize natural = reader.size();
  const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
  if (turned) natural.transpose();
  // Decoders that can scale while decoding (JPEG) do so; the others decode whole pictures.
  if (natural.isValid() && !natural.isEmpty() && reader.supportsOption(QImageIOHandler::ScaledSize) &&
      (natural.width() > pixels.width() || natural.height() > pixels.height())) {
    QSize size = natural.scaled(pixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (turned) size.transpose();
    reader.setScaledSize(size);
  }
  QImage image = reader.read();
  if (image.isNull()) return {};
  // A quick shrink to a few times the size first: smoothing a whole screen for a thumbnail would
  // cost more than decoding it.
  const QSize target = image.size().scaled(pixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
  if (image.width() > 4 * target.width() && image.height() > 4 * target.height())
    image = image.scaled(target * 4, Qt::KeepAspectRatio, Qt::FastTransformation);
  if (image.width() > pixels.width() || image.height() > pixels.height())
    image = image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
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
