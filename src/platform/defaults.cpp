#include "platform/defaults.h"

#include <QByteArray>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace platform {
namespace {

using nlohmann::json;

// Binary values are stored as {"$data": "<base64>"} so the file stays plain JSON.
constexpr const char *kDataTag = "$data";

bool is_data(const json &v) { return v.is_object() && v.size() == 1 && v.contains(kDataTag) && v[kDataTag].is_string(); }

std::optional<double> number_from_string(const std::string &text) {
  const char *begin = text.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  char *end = nullptr;
  errno = 0;
  const double parsed = std::strtod(begin, &end);
  if (end == begin || errno == ERANGE) return std::nullopt;
  return parsed;
}

std::filesystem::path standard_file() {
  if (const char *dir = std::getenv("TOVRANE_CONFIG_DIR"); dir && *dir)
    return std::filesystem::path(dir) / "defaults.json";
  std::filesystem::path base;
  if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && xdg[0] == '/') base = xdg;
  else if (const char *home = std::getenv("HOME"); home && *home) base = std::filesystem::path(home) / ".config";
  else base = "/tmp";
  return base / "tovrane-capture" / "defaults.json";
}

} // namespace

Defaults::Defaults(std::filesystem::path file) : file_(std::move(file)) {
  std::ifstream in(file_, std::ios::binary);
  if (!in) {
    if (errno != ENOENT && std::filesystem::exists(file_)) {
      load_problem_ = "Settings file could not be read: " + file_.string() + ": " + std::strerror(errno);
      keep_damaged_copy_ = true;
    }
    return;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  json parsed = json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    load_problem_ = "Settings file is damaged and was set aside: " + file_.string();
    keep_damaged_copy_ = true;
    return;
  }
  values_ = std::move(parsed);
}

Defaults &Defaults::standard() {
  static Defaults instance(standard_file());
  return instance;
}

std::optional<json> Defaults::get(const std::string &key) const {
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

void Defaults::set_data(const std::string &key, const std::vector<uint8_t> &value) {
  const QByteArray raw(reinterpret_cast<const char *>(value.data()), qsizetype(value.size()));
  set(key, json{{kDataTag, raw.toBase64().toStdString()}});
}

void Defaults::remove(const std::string &key) {
  std::lock_guard lock(mutex_);
  if (values_.erase(key) > 0) persist_locked();
}

void Defaults::set(const std::string &key, json value) {
  std::lock_guard lock(mutex_);
  values_[key] = std::move(value);
  persist_locked();
}

std::optional<std::string> Defaults::take_load_problem() {
  std::lock_guard lock(mutex_);
  return std::exchange(load_problem_, std::nullopt);
}

// Write to a temporary file beside the target, flush it to disk, then rename over the target: a
// crash at any point leaves either the old file or the new one, never a mixture.
void Defaults::persist_locked() {
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  if (keep_damaged_copy_) {
    // The user's damaged file is kept for inspection instead of being silently replaced.
    std::filesystem::rename(file_, file_.string() + ".damaged", ec);
    keep_damaged_copy_ = false;
  }
  const std::string text = values_.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  std::string tmp = (file_.parent_path() / ".defaults.json.XXXXXX").string();
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return;
  ::fchmod(fd, 0600);
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += size_t(n);
  }
  const bool complete = written == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!complete || ::rename(tmp.c_str(), file_.c_str()) != 0) ::unlink(tmp.c_str());
}

} // namespace platform
