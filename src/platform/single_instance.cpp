#include "platform/single_instance.h"

#include "platform/defaults.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>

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
// What a launch's message begins with.
constexpr const char *kRequest = "reopen";
// Set on a connection once its launch has been answered.
constexpr const char *kAnsweredProperty = "tovraneAnswered";

// Closes a connection and gives its descriptor back at once.
void close_now(QLocalSocket *socket) {
  socket->abort();
  socket->deleteLater();
}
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
  QObject::connect(server.get(), &QLocalServer::newConnection, server.get(), [this] { accept_pending(); });
  server_ = std::move(server);
}

void SingleInstance::accept_pending() {
  while (QLocalSocket *socket = server_->nextPendingConnection()) {
    std::erase_if(open_, [](const QPointer<QLocalSocket> &open) { return open.isNull(); });
    // The oldest go first: a launch that is asking now is the newest connection, so a crowd of
    // connections that never say anything cannot keep it out.
    while (open_.size() >= kMaxOpen) {
      if (QLocalSocket *oldest = open_.front()) {
        // A launch may have asked already without its words having been read yet: read what is
        // there (which answers it), and close only a connection that still has nothing to say.
        oldest->waitForReadyRead(0);
        if (!oldest->property(kAnsweredProperty).toBool()) close_now(oldest);
      }
      open_.pop_front();
    }
    open_.emplace_back(socket);
    serve(socket);
  }
}

void SingleInstance::serve(QLocalSocket *socket) {
  auto *deadline = new QTimer(socket);
  deadline->setSingleShot(true);
  QObject::connect(deadline, &QTimer::timeout, socket, [socket] { close_now(socket); });
  deadline->start(kRequestWaitMs);
  QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, deadline] {
    // The request may come in pieces; wait for the whole word (within the deadline).
    if (socket->bytesAvailable() < qint64(std::strlen(kRequest))) return;
    deadline->stop();
    if (!socket->readAll().startsWith(kRequest)) {
      close_now(socket);
      return;
    }
    socket->setProperty(kAnsweredProperty, true);
    socket->write(kAnswer);
    socket->flush();
    socket->disconnectFromServer();
    if (on_reopen_) on_reopen_();
  });
  QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
}

SingleInstance::~SingleInstance() = default;

} // namespace platform
