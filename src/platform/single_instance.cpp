#include "platform/single_instance.h"

#include "platform/defaults.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {
constexpr int kAnswerWaitMs = 2000;
constexpr const char *kReopen = "reopen\n";
constexpr const char *kAnswer = "reopening\n";
} // namespace

std::string display_key(const std::string &display) {
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return display;
  std::string host = display.substr(0, colon);
  std::string number = display.substr(colon + 1);
  // The screen number names a screen of the same server.
  if (const size_t dot = number.find('.'); dot != std::string::npos) number.resize(dot);
  if (host == "unix") host.clear();
  std::string key = host + ":" + number;
  for (char &c : key)
    if (c == '/') c = '_';
  return key;
}

std::optional<std::string> instance_socket_path(const std::string &display) {
  std::filesystem::path folder;
  if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    folder = runtime;
  } else if (const auto settings = Defaults::standard_file()) {
    folder = settings->parent_path();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    ::chmod(folder.c_str(), 0700);
  } else {
    return std::nullopt;
  }
  return (folder / ("tovrane-capture-" + display_key(display) + ".socket")).string();
}

SingleInstance::SingleInstance(std::function<void()> on_reopen) : on_reopen_(std::move(on_reopen)) {
  const char *display = std::getenv("DISPLAY");
  const auto path = instance_socket_path(display ? display : "");
  if (!path) {
    problem_ = "No private runtime folder for the single-instance socket: later launches start another copy";
    return;
  }
  const QString name = QString::fromStdString(*path);
  {
    // Only a copy that answers counts: a socket left by a copy that crashed, or anything else at
    // that name, does not stop this launch.
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(500)) {
      probe.write(kReopen);
      probe.waitForBytesWritten(500);
      while (probe.bytesAvailable() < qint64(std::strlen(kAnswer)) && probe.waitForReadyRead(kAnswerWaitMs)) {
      }
      if (probe.readAll().startsWith(kAnswer)) {
        answered_ = true;
        return;
      }
    }
  }
  QLocalServer::removeServer(name);
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(name)) {
    problem_ = "Later launches cannot reach this copy: " + path.value() + ": " + server->errorString().toStdString();
    return;
  }
  QObject::connect(server.get(), &QLocalServer::newConnection, server.get(), [this] {
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (!socket->readAll().startsWith("reopen")) {
          socket->disconnectFromServer();
          return;
        }
        socket->write(kAnswer);
        socket->flush();
        socket->disconnectFromServer();
        if (on_reopen_) on_reopen_();
      });
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
  server_ = std::move(server);
}

SingleInstance::~SingleInstance() = default;

} // namespace platform
