#pragma once
// The settings store: typed reads with the user-defaults rules the program relies on (presence,
// integer 0 when not a number, string arrays only when every element is a string, ...), safe from
// any thread, persisted atomically as JSON.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

class Defaults {
public:
  // A store persisted at `file` (loaded now; a missing file is an empty store).
  explicit Defaults(std::filesystem::path file);

  // The program's own store: $XDG_CONFIG_HOME/tovrane-capture/defaults.json (or
  // $TOVRANE_CONFIG_DIR/defaults.json when that is set).
  static Defaults &standard();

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

  // The problem met while loading the file (unreadable or corrupt), once; nothing afterwards.
  std::optional<std::string> take_load_problem();

  const std::filesystem::path &file() const { return file_; }

private:
  void set(const std::string &key, nlohmann::json value);
  std::optional<nlohmann::json> get(const std::string &key) const;
  void persist_locked();

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  nlohmann::json values_ = nlohmann::json::object();
  std::optional<std::string> load_problem_;
  bool keep_damaged_copy_ = false;
};

} // namespace platform
