#pragma once
// The settings store: typed reads with the user-defaults rules the program relies on (presence,
// integer 0 when not a number, string arrays only when every element is a string, ...), safe from
// any thread, persisted atomically as compact JSON.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

class Defaults {
public:
  // A settings file larger than this, or nested deeper, is treated as damaged without being parsed:
  // the program's own settings are a few flat values and arrays.
  static constexpr size_t kMaxFileBytes = size_t(1) << 20;
  static constexpr int kMaxDepth = 32;

  // A store persisted at `file` (loaded now; a missing file is an empty store). An empty path is a
  // store that lives in memory only.
  explicit Defaults(std::filesystem::path file);

  // The program's own store: $XDG_CONFIG_HOME/tovrane-capture/defaults.json, else the same under
  // the account's home folder (or $TOVRANE_CONFIG_DIR/defaults.json when that is set).
  static Defaults &standard();
  // Where `standard` keeps its file; nothing when no home folder is known.
  static std::optional<std::filesystem::path> standard_file();

  bool has(const std::string &key) const;                                // objectForKey != nil
  int64_t integer(const std::string &key) const;                         // integerForKey
  bool boolean(const std::string &key) const;                            // boolForKey
  double real(const std::string &key) const;                             // doubleForKey
  std::optional<std::string> string(const std::string &key) const;       // stringForKey
  std::optional<std::vector<std::string>> string_array(const std::string &key) const; // stringArrayForKey
  std::optional<std::vector<uint8_t>> data(const std::string &key) const; // dataForKey

  void set_integer(const std::string &key, int64_t value);
  void set_boolean(const std::string &key, bool value);
  void set_real(const std::string &key, double value);
  void set_string(const std::string &key, const std::string &value);
  void set_string_array(const std::string &key, const std::vector<std::string> &value);
  void set_data(const std::string &key, const std::vector<uint8_t> &value);
  void remove(const std::string &key);

  // Receives every problem met with the file (damaged and set aside, unreadable, not saved), on
  // the thread that met it; problems met before a listener was set are handed to it at once.
  void set_problem_listener(std::function<void(const std::string &)> listener);

  const std::filesystem::path &file() const { return file_; }

private:
  enum class Load { Loaded, Missing, Damaged, Unreadable };
  struct Loaded {
    Load outcome = Load::Missing;
    nlohmann::json values;
    std::string problem;
  };
  static Loaded load(const std::filesystem::path &file);

  void set(const std::string &key, nlohmann::json value);
  std::optional<nlohmann::json> get(const std::string &key) const;
  void persist_locked();
  bool set_damaged_file_aside_locked();
  void deliver_problems();

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  nlohmann::json values_ = nlohmann::json::object();
  bool keep_damaged_copy_ = false;
  // While the file exists but could not be read, what this session changed (null = removed), so
  // that the file is never replaced by a store that lacks what it holds.
  std::optional<nlohmann::json> unread_changes_;
  std::vector<std::string> problems_;
  std::function<void(const std::string &)> listener_;
};

} // namespace platform
