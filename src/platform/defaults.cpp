/*
 * Keeps settings as one JSON object in memory and mirrors it to a file. Typed readers take a
 * copied value from get and convert it, while typed setters go through set, which changes values_
 * and calls persist_locked under the same lock. The outcome of load at construction steers later
 * saves: a damaged file is renamed aside before the first write, and an unreadable one is read
 * again and merged. Problems queue up under the lock and reach the listener from deliver_problems
 * once it is released.
 */
#include "platform/defaults.h"

#include "platform/files.h"

#include <QByteArray>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <pwd.h>
#include <string_view>
#include <unistd.h>

namespace platform {
namespace {

using nlohmann::json;

// Binary values are stored as {"$data": "<base64>"} so the file stays plain JSON.
constexpr const char *kDataTag = "$data";

bool is_data(const json &v) { return v.is_object() && v.size() == 1 && v.contains(kDataTag) && v[kDataTag].is_string(); }

// Reads the number at the start of the text and ignores what follows: "12px" gives 12, while "px"
// and the overflowing "1e999" give nothing.
std::optional<double> number_from_string(const std::string &text) {
  const char *begin = text.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  char *end = nullptr;
  errno = 0;
  const double parsed = std::strtod(begin, &end);
  if (end == begin || errno == ERANGE) return std::nullopt;
  return parsed;
}

// Brackets nested deeper than `limit` outside strings. Counted before parsing, because parsing and
// copying a value are recursive and a hostile file could otherwise exhaust the stack.
bool nested_deeper_than(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      // A backslash shields just the next character, so an escaped quote does not end the string
      // and brackets after it stay uncounted.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With limit 2, "[[[" stops at the third bracket, while {"a":"[[["} only reaches depth 1.
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

std::string system_error(const std::filesystem::path &file, int error) {
  return file.string() + ": " + std::strerror(error);
}

// The account's home folder from the password database: unlike a folder in the shared /tmp, no
// other user can make it first.
std::optional<std::filesystem::path> account_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size_t(size > 0 ? size : 16384));
  passwd entry{};
  passwd *found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
      found->pw_dir[0] != '/')
    return std::nullopt;
  // pw_dir points into buffer, so the path has to be copied out before buffer is destroyed.
  return std::filesystem::path(found->pw_dir);
}

} // namespace

std::optional<std::filesystem::path> Defaults::standard_file() {
  if (const char *dir = std::getenv("TOVRANE_CONFIG_DIR"); dir && *dir)
    return std::filesystem::path(dir) / "defaults.json";
  std::filesystem::path base;
  // A relative XDG_CONFIG_HOME or HOME is passed over for the next candidate; otherwise the file's
  // place would shift with the current directory.
  if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') base = xdg;
  else if (const char *home = std::getenv("HOME"); home && home[0] == '/') base = std::filesystem::path(home) / ".config";
  else if (const auto home = account_home()) base = *home / ".config";
  else return std::nullopt;
  return base / "tovrane-capture" / "defaults.json";
}

Defaults::Loaded Defaults::load(const std::filesystem::path &file) {
  Loaded result;
  const auto unreadable = [&](int error) {
    result.outcome = Load::Unreadable;
    result.problem = "Settings file could not be read and was left as it is: " + system_error(file, error);
    return result;
  };
  const auto damaged = [&](const std::string &why) {
    result.outcome = Load::Damaged;
    result.problem = "Settings file is damaged (" + why + ") and was set aside: " + file.string();
    return result;
  };
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // ENOTDIR means that part of the path is not a directory, so the settings file cannot exist
    // either.
    if (errno == ENOENT || errno == ENOTDIR) return result; // no file there
    return unreadable(errno);
  }
  std::string text;
  int error = 0;
  char chunk[65536];
  // Reading goes on at exactly 1048576 bytes, so that a file of that size is accepted and one byte
  // more is noticed; at most one chunk beyond the limit is held.
  while (text.size() <= kMaxFileBytes) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    text.append(chunk, size_t(n));
  }
  ::close(fd);
  // Checked before the content, because a half-read file would look damaged and be renamed away.
  if (error != 0) return unreadable(error);
  if (text.size() > kMaxFileBytes) return damaged("larger than " + std::to_string(kMaxFileBytes) + " bytes");
  if (nested_deeper_than(text, kMaxDepth)) return damaged("nested deeper than " + std::to_string(kMaxDepth) + " levels");
  json parsed;
  try {
    parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
  } catch (const std::bad_alloc &) {
    // Running out of memory says nothing about the content, so the file is not classed as damaged.
    return unreadable(ENOMEM);
  }
  // An empty file also ends here, since empty text is not valid JSON.
  if (parsed.is_discarded() || !parsed.is_object()) return damaged("not a JSON object");
  result.outcome = Load::Loaded;
  result.values = std::move(parsed);
  return result;
}

Defaults::Defaults(std::filesystem::path file) : file_(std::move(file)) {
  if (file_.empty()) return;
  Loaded loaded = load(file_);
  switch (loaded.outcome) {
  case Load::Loaded:
    values_ = std::move(loaded.values);
    break;
  case Load::Missing:
    break;
  case Load::Damaged:
    // Only a flag is set here; the rename waits for the first save, so a session that changes
    // nothing leaves the file in place.
    keep_damaged_copy_ = true;
    problems_.push_back(std::move(loaded.problem));
    break;
  case Load::Unreadable:
    // Having a value here, even an empty object, is what tells persist_locked to read the file
    // again before writing.
    unread_changes_ = json::object();
    problems_.push_back(std::move(loaded.problem));
    break;
  }
}

Defaults &Defaults::standard() {
  // The path is worked out on the first call, so later changes to the environment have no effect;
  // with no path found, the store lives in memory.
  static Defaults instance(standard_file().value_or(std::filesystem::path()));
  return instance;
}

std::optional<json> Defaults::get(const std::string &key) const {
  // The copy is made under the lock, so callers convert it after the lock is gone. A stored null
  // counts as absent.
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end() || it->is_null()) return std::nullopt;
  return *it;
}

bool Defaults::has(const std::string &key) const { return get(key).has_value(); }

int64_t Defaults::integer(const std::string &key) const {
  const auto v = get(key);
  if (!v) return 0;
  if (v->is_number_integer()) return v->get<int64_t>();
  if (v->is_number_unsigned()) return int64_t(v->get<uint64_t>());
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  std::optional<double> d;
  if (v->is_number_float()) d = v->get<double>();
  else if (v->is_string()) d = number_from_string(v->get<std::string>());
  if (!d || !std::isfinite(*d)) return 0;
  // Converting a double beyond the int64_t range is undefined, so values near its end, about
  // 9.22e18, already read as 0. Others lose their fraction: 3.9 gives 3 and -2.7 gives -2.
  if (*d >= 9.2e18 || *d <= -9.2e18) return 0;
  return int64_t(*d);
}

bool Defaults::boolean(const std::string &key) const {
  const auto v = get(key);
  if (!v) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0.0;
  if (v->is_string()) {
    const std::string s = v->get<std::string>();
    // Text outside this list counts as true only through a nonzero leading number: "1" is true,
    // "0" and "on" are false.
    if (s == "YES" || s == "yes" || s == "true" || s == "TRUE" || s == "True" || s == "Y" || s == "y") return true;
    const auto d = number_from_string(s);
    return d && *d != 0.0;
  }
  return false;
}

double Defaults::real(const std::string &key) const {
  const auto v = get(key);
  if (!v) return 0.0;
  if (v->is_number()) return v->get<double>();
  if (v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
  if (v->is_string()) return number_from_string(v->get<std::string>()).value_or(0.0);
  return 0.0;
}

std::optional<std::string> Defaults::string(const std::string &key) const {
  const auto v = get(key);
  if (!v) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_integer()) return std::to_string(v->get<int64_t>());
  if (v->is_number_unsigned()) return std::to_string(v->get<uint64_t>());
  if (v->is_number_float()) {
    char text[64];
    // Seventeen significant digits are enough to restore the same double, so 0.1 comes out as
    // 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", v->get<double>());
    return std::string(text);
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> Defaults::string_array(const std::string &key) const {
  const auto v = get(key);
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const json &element : *v) {
    if (!element.is_string()) return std::nullopt;
    out.push_back(element.get<std::string>());
  }
  return out;
}

std::optional<std::vector<uint8_t>> Defaults::data(const std::string &key) const {
  const auto v = get(key);
  if (!v || !is_data(*v)) return std::nullopt;
  const std::string encoded = (*v)[kDataTag].get<std::string>();
  const QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(encoded));
  return std::vector<uint8_t>(decoded.begin(), decoded.end());
}

void Defaults::set_integer(const std::string &key, int64_t value) { set(key, value); }
void Defaults::set_boolean(const std::string &key, bool value) { set(key, value); }
void Defaults::set_real(const std::string &key, double value) { set(key, value); }
void Defaults::set_string(const std::string &key, const std::string &value) { set(key, value); }
void Defaults::set_string_array(const std::string &key, const std::vector<std::string> &value) { set(key, value); }

// Bytes 1, 2, 3 are stored as {"$data":"AQID"}, the form is_data recognises.
void Defaults::set_data(const std::string &key, const std::vector<uint8_t> &value) {
  const QByteArray raw(reinterpret_cast<const char *>(value.data()), qsizetype(value.size()));
  set(key, json{{kDataTag, raw.toBase64().toStdString()}});
}

void Defaults::remove(const std::string &key) {
  {
    std::lock_guard lock(mutex_);
    if (values_.erase(key) == 0) return;
    if (unread_changes_) (*unread_changes_)[key] = nullptr;
    persist_locked();
  }
  deliver_problems();
}

void Defaults::set(const std::string &key, json value) {
  {
    std::lock_guard lock(mutex_);
    // Recorded before the next line moves the value away.
    if (unread_changes_) (*unread_changes_)[key] = value;
    values_[key] = std::move(value);
    persist_locked();
  }
  // deliver_problems locks mutex_ itself, so calling it inside the block above would deadlock.
  deliver_problems();
}

void Defaults::set_problem_listener(std::function<void(const std::string &)> listener) {
  {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
  }
  deliver_problems();
}

// Outside the lock: a listener may read settings itself.
void Defaults::deliver_problems() {
  std::vector<std::string> problems;
  std::function<void(const std::string &)> listener;
  {
    std::lock_guard lock(mutex_);
    if (!listener_ || problems_.empty()) return;
    // Taking the queue under the lock hands each problem out once, even when two threads deliver
    // together.
    problems.swap(problems_);
    listener = listener_;
  }
  for (const std::string &problem : problems) listener(problem);
}

// The damaged file goes to the first free name "defaults.json.damaged", "….damaged-1", …, so an
// earlier damaged copy is never replaced.
bool Defaults::set_damaged_file_aside_locked() {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string aside = file_.string() + ".damaged" + (attempt ? "-" + std::to_string(attempt) : "");
    // The no-replace flag makes the test for a free name and the rename one step, so a file
    // created in between is not overwritten.
    if (::renameat2(AT_FDCWD, file_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) continue;
    if (errno == ENOENT) return true; // gone meanwhile: nothing left to keep
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
      // No exclusive rename on this file system: a hard link refuses to replace as well.
      if (::link(file_.c_str(), aside.c_str()) == 0) return ::unlink(file_.c_str()) == 0 || errno == ENOENT;
      if (errno == EEXIST) continue;
    }
    problems_.push_back("Settings were not saved: the damaged settings file could not be set aside: " +
                        system_error(file_, errno));
    return false;
  }
  problems_.push_back("Settings were not saved: too many damaged settings files beside " + file_.string());
  return false;
}

// Write to a temporary file beside the target, flush it to disk, then rename over the target: a
// crash at any point leaves either the old file or the new one, never a mixture.
void Defaults::persist_locked() {
  if (file_.empty()) return;
  if (unread_changes_) {
    // The file could not be read at start: read it now, and never replace what it holds with a
    // store that lacks it.
    Loaded loaded = load(file_);
    switch (loaded.outcome) {
    case Load::Unreadable:
      problems_.push_back("Settings were not saved: " + loaded.problem);
      // unread_changes_ is kept, so the next save tries the file again.
      return;
    case Load::Loaded:
      // A file of {"a":1,"b":2} with changes {"b":null,"c":3} becomes {"a":1,"c":3}.
      for (const auto &[key, value] : unread_changes_->items()) {
        if (value.is_null()) loaded.values.erase(key);
        else loaded.values[key] = value;
      }
      // Reads from here on also see the keys that only the file held.
      values_ = std::move(loaded.values);
      break;
    case Load::Damaged:
      keep_damaged_copy_ = true;
      problems_.push_back(std::move(loaded.problem));
      break;
    case Load::Missing:
      break;
    }
    unread_changes_.reset();
  }
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  if (keep_damaged_copy_) {
    // The user's damaged file is kept for inspection instead of being silently replaced.
    if (!set_damaged_file_aside_locked()) return;
    // Cleared only after the move, so a failed one is tried again on the next save.
    keep_damaged_copy_ = false;
  }
  std::string text;
  try {
    // The replace handler swaps invalid UTF-8 for U+FFFD; the default one would throw here.
    text = values_.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  } catch (const std::bad_alloc &) {
    problems_.push_back("Settings were not saved: " + system_error(file_, ENOMEM));
    return;
  }
  const int error = replace_file(file_.string(), std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()),
                                 /*durable=*/true);
  // The change stays in values_ even when the save fails, and the next successful save writes it.
  if (error != 0) problems_.push_back("Settings were not saved: " + system_error(file_, error));
}

} // namespace platform
