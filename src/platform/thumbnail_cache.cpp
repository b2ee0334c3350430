#include "platform/thumbnail_cache.h"

#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/regular_file.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>
#include <QImageWriter>
#include <QUrl>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace platform::thumbnail_cache {
namespace {

// A stored thumbnail is a small PNG; anything larger at its name is not one.
constexpr int64_t kMaxStoredBytes = 4 << 20;

std::filesystem::path thumbnails_base() {
  const char *cache = std::getenv("XDG_CACHE_HOME");
  if (cache && *cache == '/') return std::filesystem::path(cache) / "thumbnails";
  if (const char *home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".cache" / "thumbnails";
  return {};
}

// The file's address as the store spells it: a file URL with the path percent-encoded.
QByteArray uri_of(const std::string &path) {
  return QUrl::fromLocalFile(QString::fromLocal8Bit(path.data(), qsizetype(path.size()))).toEncoded();
}

std::filesystem::path file_in(const std::filesystem::path &dir, const QByteArray &uri) {
  if (dir.empty()) return {};
  return dir / (QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex().toStdString() + ".png");
}

// The PNG at `stored` when it is a record of the file at `uri` as it was at `modified`.
QImage read_record(const std::filesystem::path &stored, const QByteArray &uri, int64_t modified) {
  if (stored.empty()) return {};
  auto file = RegularFile::open(stored.string());
  if (!file) return {};
  auto bytes = file->read_all(kMaxStoredBytes);
  if (!bytes) return {};
  QBuffer buffer(&*bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  reader.setAutoDetectImageFormat(false);
  // Only a picture of a thumbnail's size is decoded at all.
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty() || size.width() > kNormal || size.height() > kNormal) return {};
  // The reader's text keys stop at the first colon, the image's do not.
  const QImage image = reader.read();
  if (image.isNull() || image.text("Thumb::URI").toUtf8() != uri || image.text("Thumb::MTime") != QString::number(modified))
    return {};
  return image;
}

// Puts `record` (tagged with the file's address and time) into `dir` under the file's name.
base::Status put(const std::filesystem::path &dir, const std::string &path, int64_t modified, QImage record) {
  if (dir.empty()) return base::message("No folder for thumbnails");
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return base::message(os_error_text(error.value()));
  // The store is private to the user.
  for (std::filesystem::path p = dir; p != thumbnails_base().parent_path() && p.has_relative_path(); p = p.parent_path())
    ::chmod(p.c_str(), 0700);
  const QByteArray uri = uri_of(path);
  record.setText("Thumb::URI", QString::fromUtf8(uri));
  record.setText("Thumb::MTime", QString::number(modified));
  record.setText("Software", "Tovrane Capture");
  // Encoded in memory first: the file is then written with plain writes whose every failure is
  // seen, where an encoder writing through a buffered file reports a failed last flush nowhere.
  QByteArray encoded;
  {
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(record)) return base::message(writer.errorString().toStdString());
  }
  // Written beside its place and renamed into it, so that a reader never sees half a file.
  const int failed = replace_file(file_in(dir, uri).string(),
                                 std::span(reinterpret_cast<const uint8_t *>(encoded.constData()), size_t(encoded.size())),
                                 /*durable=*/false);
  if (failed != 0) return base::message(os_error_text(failed));
  return {};
}

} // namespace

std::filesystem::path folder() {
  const std::filesystem::path base = thumbnails_base();
  return base.empty() ? base : base / "normal";
}

std::filesystem::path failures_folder() {
  const std::filesystem::path base = thumbnails_base();
  return base.empty() ? base : base / "fail" / ("tovrane-capture-" TOVRANE_VERSION);
}

QImage find(const std::string &path, int64_t modified) {
  const QByteArray uri = uri_of(path);
  QImage image = read_record(file_in(folder(), uri), uri, modified);
  // Other programs store palettes and grey too; scaled in those, the picture would be dithered.
  if (!image.isNull()) image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return image;
}

base::Status store(const std::string &path, int64_t modified, const QImage &thumbnail) {
  if (thumbnail.isNull() || std::max(thumbnail.width(), thumbnail.height()) > kNormal)
    return base::message("Not a thumbnail");
  return put(folder(), path, modified, thumbnail);
}

bool failed(const std::string &path, int64_t modified) {
  const QByteArray uri = uri_of(path);
  return !read_record(file_in(failures_folder(), uri), uri, modified).isNull();
}

base::Status store_failure(const std::string &path, int64_t modified) {
  QImage mark(1, 1, QImage::Format_ARGB32);
  mark.fill(Qt::transparent);
  return put(failures_folder(), path, modified, mark);
}

} // namespace platform::thumbnail_cache
