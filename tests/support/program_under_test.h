#pragma once
// The program itself, for the end-to-end suites (only they are given TOVRANE_PROGRAM_PATH).

#include "prefs/capture_folder.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <fstream>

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

// The settings of a user who chose `folder` as the capture folder long ago and reads English.
// False when the folder cannot be bookmarked.
inline bool write_settings_with_folder(const std::filesystem::path &config, const std::filesystem::path &folder) {
  const auto bookmark = prefs::bookmark(folder.string());
  if (!bookmark.ok()) return false;
  const QByteArray bytes(reinterpret_cast<const char *>(bookmark->data()), qsizetype(bookmark->size()));
  const nlohmann::json settings = {
      {"AppleLanguages", {"en"}},
      {"capture.didIntroduceMenu", true},
      {"capture.outputFolderBookmark", {{"$data", bytes.toBase64().toStdString()}}},
  };
  std::ofstream(config / "defaults.json") << settings.dump();
  return true;
}

} // namespace testing_support
