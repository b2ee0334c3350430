#include "platform/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace platform {
namespace {
QString server_name() {
  std::string name = "tovrane-capture-" + std::to_string(::getuid());
  if (const char *display = std::getenv("DISPLAY")) name += std::string("-") + display;
  return QString::fromStdString(name);
}
} // namespace

SingleInstance::SingleInstance(std::function<void()> on_reopen) : on_reopen_(std::move(on_reopen)) {
  const QString name = server_name();
  {
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(500)) {
      probe.write("reopen\n");
      probe.waitForBytesWritten(500);
      probe.disconnectFromServer();
      return;
    }
  }
  // Nobody answered: a socket file left by a copy that crashed is stale.
  QLocalServer::removeServer(name);
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(name)) return;
  QObject::connect(server.get(), &QLocalServer::newConnection, server.get(), [this] {
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (socket->readAll().startsWith("reopen") && on_reopen_) on_reopen_();
        socket->disconnectFromServer();
      });
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
  server_ = std::move(server);
}

SingleInstance::~SingleInstance() = default;

} // namespace platform
