#pragma once
// The program itself, for the end-to-end suites (only they are given TOVRANE_PROGRAM_PATH).

#include <QProcess>
#include <QStringList>

#include <filesystem>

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

} // namespace testing_support
