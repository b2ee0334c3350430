#include "platform/desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace platform::desktop {

bool open_path(const std::string &path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

bool reveal(const std::string &path) {
  const QString file = QString::fromStdString(path);
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
  const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
  if (answer.type() == QDBusMessage::ReplyMessage) return true;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
}

bool compose_email(const std::string &address, const std::string &subject, const std::string &body,
                   const std::optional<std::string> &attachment) {
  const QString program = QStandardPaths::findExecutable("xdg-email");
  if (program.isEmpty()) return false;
  // Arguments go straight to the program, never through a shell.
  QStringList arguments{"--utf8", "--subject", QString::fromStdString(subject), "--body", QString::fromStdString(body)};
  if (attachment) arguments << "--attach" << QString::fromStdString(*attachment);
  arguments << QString::fromStdString(address);
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(30000)) {
    process.kill();
    return false;
  }
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace platform::desktop
