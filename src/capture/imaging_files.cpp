// Capture naming and saving.

#include "capture/imaging.h"

#include "base/threads.h"
#include "platform/os_error.h"
#include "raster/png.h"
#include "raster/writer.h"

#include <QString>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace capture::imaging {
namespace {

constexpr size_t kMaxApplicationChars = 80;
// File names on Linux file systems hold at most 255 bytes.
constexpr size_t kMaxFileNameBytes = 255;
constexpr std::string_view kApplicationPrefix = "Tovrane Shot - ";
constexpr std::string_view kApplicationSeparator = " - ";
// What `file_name` may add to a base name: the largest number part and the extension.
constexpr size_t kMaxSuffixBytes = std::string_view(" - 18446744073709551615").size() + std::string_view(".png").size();

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The longest start of `text` that fits in `budget` UTF-8 bytes and ends between two user-perceived
// characters, so that neither a code point nor a letter with its combining marks or an emoji
// sequence is split.
std::string cut_to_bytes(const QString &text, size_t budget) {
  if (size_t(text.toUtf8().size()) <= budget) return text.toStdString();
  QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
  qsizetype kept = 0;
  for (qsizetype next = boundaries.toNextBoundary(); next > 0; next = boundaries.toNextBoundary()) {
    if (size_t(QStringView(text).first(next).toUtf8().size()) > budget) break;
    kept = next;
  }
  return text.first(kept).toStdString();
}

// The cleaned application name, or nothing when none is left. It is cut to at most 80 characters
// and to `budget` bytes, since Hangul, emoji and other scripts take up to four bytes each.
std::optional<std::string> clean_application(const std::string &raw, size_t budget) {
  const QList<uint> all = QString::fromUtf8(raw.data(), qsizetype(raw.size())).toUcs4();
  size_t begin = 0, end = size_t(all.size());
  while (begin < end && is_white_space(all[qsizetype(begin)])) ++begin;
  while (end > begin && is_white_space(all[qsizetype(end - 1)])) --end;
  end = std::min(end, begin + kMaxApplicationChars);
  std::u32string kept;
  for (size_t i = begin; i < end; ++i) kept.push_back(sanitize_name_char(char32_t(all[qsizetype(i)])));
  std::string cleaned = cut_to_bytes(QString::fromUcs4(kept.data(), qsizetype(kept.size())), budget);
  if (cleaned.empty()) return std::nullopt;
  return cleaned;
}

std::string timestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto since_epoch = floor<milliseconds>(when.time_since_epoch());
  const auto seconds_part = floor<seconds>(since_epoch);
  const std::time_t whole = std::time_t(seconds_part.count());
  std::tm local{};
  ::localtime_r(&whole, &local);
  char text[64];
  const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S", &local);
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03d", int((since_epoch - seconds_part).count()));
  return std::string(text, length) + millis;
}

std::string file_name(const std::string &base_name, uint64_t attempt) {
  if (attempt == 0) return base_name + ".png";
  return base_name + " - " + std::to_string(attempt) + ".png";
}

// The hidden temporary files of saves in progress. A quit that cannot wait for a save removes
// them, so no half-written capture is left in the folder; the lock is also held while a finished
// file is moved to its name, so the removal never meets a move half done.
struct Unfinished {
  std::mutex mutex;
  std::set<std::string> paths;
};

Unfinished &unfinished() {
  static Unfinished *const instance = [] {
    auto *u = new Unfinished; // never destroyed: saves may outlive the exit handlers
    base::on_abandon([u] {
      u->mutex.lock(); // held until the process ends: no save moves or creates a file after this
      for (const std::string &path : u->paths) ::unlink(path.c_str());
    });
    return u;
  }();
  return *instance;
}

// The hidden temporary file a capture is written to; removed unless it was moved into place.
class TemporaryFile {
public:
  static base::Result<std::unique_ptr<TemporaryFile>> create(const std::string &folder) {
    std::string path = (std::filesystem::path(folder) / ".tmpXXXXXX").string();
    std::lock_guard lock(unfinished().mutex);
    const int fd = ::mkostemp(path.data(), O_CLOEXEC); // mode 0600
    if (fd < 0) return base::message(platform::os_error_text(errno));
    unfinished().paths.insert(path);
    return std::unique_ptr<TemporaryFile>(new TemporaryFile(fd, std::move(path)));
  }
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (moved_) return;
    std::lock_guard lock(unfinished().mutex);
    ::unlink(path_.c_str());
    unfinished().paths.erase(path_);
  }
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;

  int fd() const { return fd_; }
  const std::string &path() const { return path_; }
  // The bytes reach the disk before the file gets its name, so that a crash soon after a save
  // cannot leave an empty or cut-short capture under that name. Closing may be where a delayed
  // write error shows up (network file systems).
  base::Status close() {
    if (::fdatasync(fd_) != 0 && errno != EINVAL) {
      const int error = errno;
      ::close(fd_);
      fd_ = -1;
      return base::message(platform::os_error_text(error));
    }
    const int result = ::close(fd_);
    fd_ = -1;
    if (result != 0 && errno != EINTR) return base::message(platform::os_error_text(errno));
    return {};
  }
  // With the lock of `unfinished` held.
  void mark_moved() {
    moved_ = true;
    unfinished().paths.erase(path_);
  }

private:
  TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
  bool moved_ = false;
};

// File systems that cannot refuse to replace answer EINVAL or EOPNOTSUPP; a kernel or sandbox
// without the call at all answers ENOSYS, which is no reason to give up saving either.
bool cannot_move_without_replacing(int error) {
  return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

int rename_no_replace(const char *from, const char *to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int rename_replace(const char *from, const char *to) { return ::rename(from, to) == 0 ? 0 : errno; }

} // namespace

char32_t sanitize_name_char(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == U'/' || c == U':' || c == U'\\') return U'-';
  return c;
}

std::string capture_name_at(const std::optional<std::string> &application, bool scrolling,
                            std::chrono::system_clock::time_point when) {
  const std::string time = timestamp(when);
  if (scrolling) return "Tovrane Shot - Scroll - " + time;
  if (application) {
    const size_t fixed = kApplicationPrefix.size() + kApplicationSeparator.size() + time.size() + kMaxSuffixBytes;
    const size_t budget = fixed < kMaxFileNameBytes ? kMaxFileNameBytes - fixed : 0;
    if (const auto cleaned = clean_application(*application, budget))
      return std::string(kApplicationPrefix) + *cleaned + std::string(kApplicationSeparator) + time;
  }
  return "Tovrane Shot " + time;
}

std::string capture_name(const std::optional<std::string> &application, bool scrolling) {
  return capture_name_at(application, scrolling, std::chrono::system_clock::now());
}

Moves Moves::system() { return Moves{rename_no_replace, rename_replace}; }

base::Result<std::string> save_named(const raster::RgbaImage &image, const std::string &folder,
                                     const std::string &base_name) {
  return save_named(image, folder, base_name, Moves::system());
}

base::Result<std::string> save_named(const raster::RgbaImage &image, const std::string &folder,
                                     const std::string &base_name, const Moves &moves) {
  auto created = TemporaryFile::create(folder);
  if (!created) return created.failure();
  TemporaryFile &temporary = **created;
  {
    raster::BufferedFileWriter out(temporary.fd());
    if (auto encoded = raster::png(image, out); !encoded) return encoded.failure();
    if (auto flushed = out.flush(); !flushed) return flushed.failure();
  }
  if (auto closed = temporary.close(); !closed) return closed.failure();

  const std::lock_guard moving(unfinished().mutex);
  for (uint64_t attempt = 0;; ++attempt) {
    const std::string target = (std::filesystem::path(folder) / file_name(base_name, attempt)).string();
    const int error = moves.no_clobber(temporary.path().c_str(), target.c_str());
    if (error == 0) {
      temporary.mark_moved();
      return target;
    }
    if (error == EEXIST) continue;
    if (!cannot_move_without_replacing(error)) return base::message(platform::os_error_text(error));

    // The volume cannot refuse to replace, so claim the name with an empty file first and then
    // replace only that.
    const int placeholder = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (placeholder < 0) {
      if (errno == EEXIST) continue;
      return base::message(platform::os_error_text(errno));
    }
    const int replaced = moves.replace(temporary.path().c_str(), target.c_str());
    if (replaced == 0) {
      ::close(placeholder);
      temporary.mark_moved();
      return target;
    }
    struct stat ours{}, there{};
    if (::fstat(placeholder, &ours) == 0 && ::stat(target.c_str(), &there) == 0 && ours.st_dev == there.st_dev &&
        ours.st_ino == there.st_ino)
      ::unlink(target.c_str());
    ::close(placeholder);
    return base::message(platform::os_error_text(replaced));
  }
}

} // namespace capture::imaging
