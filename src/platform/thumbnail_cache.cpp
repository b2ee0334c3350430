#include "platform/thumbnail_cache.h"

#include <QCryptographicHash>
#include <QImageReader>
#include <QImageWriter>
#include <QUrl>

#include <cstdlib>
#include <random>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace platform::thumbnail_cache {
namespace {

// The file's address as the store spells it: a file URL with the path percent-encoded.
QByteArray uri_of(const std::string &path) {
  return QUrl::fromLocalFile(QString::fromLocal8Bit(path.data(), qsizetype(path.size()))).toEncoded();
}

std::filesystem::path file_for(const QByteArray &uri) {
  return folder() / (QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex().toStdString() + ".png");
}

} // namespace

std::filesystem::path folder() {
  const char *cache = std::getenv("XDG_CACHE_HOME");
  std::filesystem::path base;
  if (cache && *cache == '/') base = cache;
  else if (const char *home = std::getenv("HOME"); home && *home) base = std::filesystem::path(home) / ".cache";
  else return {};
  return base / "thumbnails" / "normal";
}

QImage find(const std::string &path, int64_t modified) {
  const QByteArray uri = uri_of(path);
  const std::filesystem::path stored = file_for(uri);
  if (stored.empty()) return {};
  // Small enough to read whole; the reader's text keys stop at the first colon, the image's do not.
  QImage image = QImageReader(QString::fromStdString(stored.string()), "png").read();
  if (image.text("Thumb::URI").toUtf8() != uri || image.text("Thumb::MTime") != QString::number(modified)) return {};
  if (image.isNull() || std::max(image.width(), image.height()) > kNormal) return {};
  return image;
}

void store(const std::string &path, int64_t modified, const QImage &thumbnail) {
  if (thumbnail.isNull() || std::max(thumbnail.width(), thumbnail.height()) > kNormal) return;
  const std::filesystem::path dir = folder();
  if (dir.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return;
  // The store is private to the user.
  ::chmod(dir.parent_path().c_str(), 0700);
  ::chmod(dir.c_str(), 0700);
  const QByteArray uri = uri_of(path);
  QImage tagged = thumbnail;
  tagged.setText("Thumb::URI", QString::fromUtf8(uri));
  tagged.setText("Thumb::MTime", QString::number(modified));
  tagged.setText("Software", "Tovrane Capture");
  // Written beside its place and renamed into it, so that a reader never sees half a file.
  std::string temporary = (dir / ".tovrane-XXXXXX").string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return;
  ::close(fd); // mode 0600 stays with the file
  QImageWriter writer(QString::fromStdString(temporary), "png");
  if (!writer.write(tagged) || std::rename(temporary.c_str(), file_for(uri).c_str()) != 0) ::unlink(temporary.c_str());
}

} // namespace platform::thumbnail_cache
