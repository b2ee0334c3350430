#include "updates/release.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <charconv>
#include <memory>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updates::release {

namespace {

// Decimal digits only (no sign, no blanks, not empty), parsed into T when it fits.
template <typename T>
std::optional<T> parse_digits(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// The manifest's fields by their position in the array form.
enum Field : int { Channel, VersionText, Build, DownloadUrl, AssetName, FileSizeBytes, ChecksumSha256, FieldCount };

constexpr std::array<std::string_view, FieldCount> KEYS{
    "channel", "version", "build", "downloadUrl", "assetName", "fileSizeBytes", "checksumSha256",
};

constexpr int UNKNOWN_KEY = -1;

// Fills a Release from SAX events. A DOM would lose what the rules need: a repeated key collapses
// into one entry and 1.0 looks the same as 1. Any event that breaks a rule stops the parse.
class ManifestReader {
public:
  using json = nlohmann::json;

  bool null() { return scalar(Kind::Other); }
  bool boolean(bool) { return scalar(Kind::Other); }
  bool number_integer(json::number_integer_t) { return scalar(Kind::Other); }
  bool number_unsigned(json::number_unsigned_t value) {
    if (!scalar(Kind::Unsigned))
      return false;
    if (target_ == FileSizeBytes)
      release_.fileSizeBytes = value;
    return true;
  }
  bool number_float(json::number_float_t, const json::string_t &) { return scalar(Kind::Other); }
  bool string(json::string_t &value) {
    if (!scalar(Kind::String))
      return false;
    if (target_ >= 0)
      *text_field(static_cast<Field>(target_)) = std::move(value);
    return true;
  }
  bool binary(json::binary_t &) { return false; } // never produced by the JSON text format

  bool start_object(std::size_t) { return open(Form::Object); }
  bool start_array(std::size_t) { return open(Form::Array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(json::string_t &name) {
    if (depth_ != 1)
      return true; // inside a skipped value
    const auto found = std::find(KEYS.begin(), KEYS.end(), name);
    pending_ = found == KEYS.end() ? UNKNOWN_KEY : static_cast<int>(found - KEYS.begin());
    if (pending_ != UNKNOWN_KEY) {
      if (seen_.test(pending_))
        return false;
      seen_.set(pending_);
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

  // The filled record once the whole document has been read.
  std::optional<Release> result() && {
    if (!complete_)
      return std::nullopt;
    return std::move(release_);
  }

private:
  enum class Form { None, Object, Array };
  enum class Kind { String, Unsigned, Other };

  static Kind kind_of(Field field) { return field == FileSizeBytes ? Kind::Unsigned : Kind::String; }

  std::string *text_field(Field field) {
    switch (field) {
    case Channel: return &release_.channel;
    case VersionText: return &release_.version;
    case Build: return &release_.build;
    case DownloadUrl: return &release_.downloadUrl;
    case AssetName: return &release_.assetName;
    case ChecksumSha256: return &release_.checksumSha256;
    default: return nullptr;
    }
  }

  // Decides which field a value at the top level of the document fills; sets target_.
  bool take_target() {
    if (form_ == Form::Object) {
      target_ = pending_;
    } else {
      if (next_element_ >= FieldCount)
        return false;
      target_ = next_element_++;
    }
    return true;
  }

  bool scalar(Kind kind) {
    target_ = UNKNOWN_KEY;
    if (depth_ == 0)
      return false; // the document itself must be an object or an array
    if (depth_ > 1)
      return true;
    if (!take_target())
      return false;
    return target_ == UNKNOWN_KEY || kind_of(static_cast<Field>(target_)) == kind;
  }

  bool open(Form form) {
    if (depth_ == 0) {
      form_ = form;
    } else if (depth_ == 1) {
      // A container may only stand in for the value of a key this reader does not know.
      if (!take_target() || target_ != UNKNOWN_KEY)
        return false;
    }
    ++depth_;
    return true;
  }

  bool close() {
    if (--depth_ == 0) {
      complete_ = form_ == Form::Object ? seen_.all() : next_element_ == FieldCount;
      return complete_;
    }
    return true;
  }

  Release release_;
  Form form_ = Form::None;
  std::size_t depth_ = 0;
  std::bitset<FieldCount> seen_;
  int pending_ = UNKNOWN_KEY;
  int next_element_ = 0;
  int target_ = UNKNOWN_KEY;
  bool complete_ = false;
};

std::optional<Release> read_manifest(std::string_view bytes) {
  // The reader forgives a leading byte-order mark and stops quietly at a NUL byte, which would let
  // anything after one through; neither can be part of a JSON text, so both refuse the manifest.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF" || bytes.find('\0') != std::string_view::npos)
    return std::nullopt;
  ManifestReader reader;
  try {
    // Strict: after the value only whitespace (space, tab, line feed, carriage return) may follow.
    if (!nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &reader, nlohmann::json::input_format_t::json,
                                   /*strict=*/true, /*ignore_comments=*/false))
      return std::nullopt;
  } catch (const nlohmann::json::exception &) {
    return std::nullopt;
  }
  return std::move(reader).result();
}

bool is_download_address(std::string_view url, std::string_view asset) {
  return std::any_of(DOWNLOAD_BASES.begin(), DOWNLOAD_BASES.end(), [&](std::string_view base) {
    return url.size() == base.size() + asset.size() && url.substr(0, base.size()) == base &&
           url.substr(base.size()) == asset;
  });
}

base::Message io_error(int code) { return base::message(std::generic_category().message(code)); }

// Closes the descriptor on every way out.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

struct DigestContextFree {
  void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

// Lower-case hex SHA-256 of everything left to read from `fd`.
base::Result<std::string> sha256_hex(int fd) {
  const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    return base::message("SHA-256 is not available");

  // Large enough that system calls cost little next to hashing, small enough to stay in L2.
  std::vector<unsigned char> buffer(256 * 1024);
  for (;;) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR)
        continue;
      return io_error(errno);
    }
    if (count == 0)
      break;
    if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(count)) != 1)
      return base::message("SHA-256 is not available");
  }

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
    return base::message("SHA-256 is not available");

  static constexpr char HEX[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(HEX[digest[i] >> 4]);
    text.push_back(HEX[digest[i] & 0x0f]);
  }
  return text;
}

} // namespace

std::string asset_name(std::string_view version_text, std::string_view build_text) {
  std::string name = "Tovrane-Capture-";
  name.append(version_text).append("-build").append(build_text).append(".deb");
  return name;
}

std::optional<Version> version(std::string_view version_text, std::string_view build_text) {
  Version value;
  std::uint32_t *parts[] = {&value.major, &value.minor, &value.patch};
  std::size_t index = 0;
  std::size_t start = 0;
  for (;;) {
    if (index == std::size(parts))
      return std::nullopt;
    const std::size_t stop = version_text.find('.', start);
    const auto part = parse_digits<std::uint32_t>(version_text.substr(start, stop - start));
    if (!part)
      return std::nullopt;
    *parts[index++] = *part;
    if (stop == std::string_view::npos)
      break;
    start = stop + 1;
  }
  const auto build = parse_digits<std::uint64_t>(build_text);
  if (!build)
    return std::nullopt;
  value.build = *build;
  return value;
}

std::optional<std::pair<Release, Version>> Release::parse(std::string_view bytes) {
  auto release = read_manifest(bytes);
  if (!release)
    return std::nullopt;
  const auto value = updates::release::version(release->version, release->build);
  if (!value)
    return std::nullopt;
  if (release->channel != CHANNEL)
    return std::nullopt;
  if (release->assetName != asset_name(release->version, release->build))
    return std::nullopt;
  if (!is_download_address(release->downloadUrl, release->assetName))
    return std::nullopt;
  if (release->fileSizeBytes < 1 || release->fileSizeBytes > MAX_FILE_SIZE)
    return std::nullopt;
  if (release->checksumSha256.size() != 64 ||
      !std::all_of(release->checksumSha256.begin(), release->checksumSha256.end(), is_hex_digit))
    return std::nullopt;
  return std::pair{std::move(*release), *value};
}

base::Result<bool> Release::matches_file(const std::filesystem::path &path) const {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0)
    return io_error(errno);
  return matches_descriptor(file.get());
}

base::Result<bool> Release::matches_descriptor(int fd) const {
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return io_error(errno);
  if (static_cast<std::uint64_t>(info.st_size) != fileSizeBytes)
    return false;
  if (::lseek(fd, 0, SEEK_SET) != 0)
    return io_error(errno);

  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  auto digest = sha256_hex(fd);
  if (!digest)
    return digest.failure();
  return equal_ignoring_ascii_case(*digest, checksumSha256);
}

} // namespace updates::release
