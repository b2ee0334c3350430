#pragma once
// The program itself, for the end-to-end suites (only they are given TOVRANE_PROGRAM_PATH).

#include "prefs/capture_folder.h"
#include "support/test_support.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

namespace testing_support {

// Starts the program with its settings kept in `config` instead of the user's, its output going to
// the test's own.
inline void start_program(QProcess &program, const std::filesystem::path &config, const QStringList &arguments = {}) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TOVRANE_CONFIG_DIR", QString::fromStdString(config.string()));
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(TOVRANE_PROGRAM_PATH, arguments);
}

// The same in another environment (another display and session bus).
inline void start_program(QProcess &program, QProcessEnvironment env, const std::filesystem::path &config) {
  env.insert("TOVRANE_CONFIG_DIR", QString::fromStdString(config.string()));
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(TOVRANE_PROGRAM_PATH, {});
}

// The program started in `env` (another display and session bus) with its settings in `config`,
// ended with the test.
class RunningProgram {
public:
  RunningProgram(const QProcessEnvironment &env, const std::filesystem::path &config) { start_program(process_, env, config); }
  ~RunningProgram() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
  }
  RunningProgram(const RunningProgram &) = delete;
  RunningProgram &operator=(const RunningProgram &) = delete;
  bool running() { return process_.state() == QProcess::Running || process_.waitForStarted(5000); }

private:
  QProcess process_;
};

// The settings of a user who chose `folder` as the capture folder long ago and reads English, for a
// test to add its own keys to. Nothing when the folder cannot be bookmarked.
inline std::optional<nlohmann::json> settings_with_folder(const std::filesystem::path &folder) {
  const auto bookmark = prefs::bookmark(folder.string());
  if (!bookmark.ok()) return std::nullopt;
  const QByteArray bytes(reinterpret_cast<const char *>(bookmark->data()), qsizetype(bookmark->size()));
  return nlohmann::json{
      {"AppleLanguages", {"en"}},
      {"capture.didIntroduceMenu", true},
      {"capture.outputFolderBookmark", {{"$data", bytes.toBase64().toStdString()}}},
  };
}

// Writes `settings_with_folder(folder)` as the settings in `config`; false when the folder cannot
// be bookmarked.
inline bool write_settings_with_folder(const std::filesystem::path &config, const std::filesystem::path &folder) {
  const auto settings = settings_with_folder(folder);
  if (!settings) return false;
  std::ofstream(config / "defaults.json") << settings->dump();
  return true;
}

// Waits until a program started with its settings in `config` has finished launching: it records
// that it gave its introduction once its shortcuts are registered, so the settings written for it
// must not say so already. False on time-out.
inline bool wait_until_launched(const std::filesystem::path &config, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  return pump_until(
      [&] {
        std::ifstream file(config / "defaults.json");
        const auto settings = nlohmann::json::parse(file, nullptr, false);
        return settings.is_object() && settings.value("capture.didIntroduceMenu", false);
      },
      limit);
}

} // namespace testing_support
