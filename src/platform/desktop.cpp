#include "platform/desktop.h"

#include "base/threads.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QApplication>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <utility>

namespace platform::desktop {
namespace {
constexpr int kOpenerGraceMs = 3000;
} // namespace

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

void compose_email(const std::string &address, const std::string &subject, const std::string &body,
                   const std::optional<std::string> &attachment, std::function<void()> refused) {
  const QString program = QStandardPaths::findExecutable("xdg-email");
  if (program.isEmpty()) {
    base::post_main(std::move(refused));
    return;
  }
  // Arguments go straight to the program, never through a shell.
  QStringList arguments{"--utf8", "--subject", QString::fromStdString(subject), "--body", QString::fromStdString(body)};
  if (attachment) arguments << "--attach" << QString::fromStdString(*attachment);
  arguments << QString::fromStdString(address);
  // Nobody owns the process object: it deletes itself when the command ends, and a mail program
  // still open when this program quits is left running rather than killed.
  auto *process = new QProcess;
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->setInputChannelMode(QProcess::ForwardedInputChannel);
  auto reported = std::make_shared<bool>(false);
  const auto refuse = [reported, refused] {
    if (std::exchange(*reported, true)) return;
    refused();
  };
  QObject::connect(process, &QProcess::errorOccurred, process, [process, refuse](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    refuse();
    process->deleteLater();
  });
  QObject::connect(process, &QProcess::finished, process, [process, refuse](int code, QProcess::ExitStatus status) {
    if (status != QProcess::NormalExit || code != 0) refuse();
    process->deleteLater();
  });
  process->start(program, arguments);
}

void open_path_reporting(const std::string &path, std::function<void(bool opened)> done) {
  const QString program = QStandardPaths::findExecutable("xdg-open");
  if (program.isEmpty()) {
    done(false);
    return;
  }
  auto *process = new QProcess(qApp);
  auto reported = std::make_shared<bool>(false);
  auto report = [done = std::move(done), reported](bool opened) {
    if (std::exchange(*reported, true)) return;
    done(opened);
  };
  QObject::connect(process, &QProcess::errorOccurred, process, [process, report](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    report(false);
    process->deleteLater();
  });
  QObject::connect(process, &QProcess::finished, process, [process, report](int code, QProcess::ExitStatus status) {
    report(status == QProcess::NormalExit && code == 0);
    process->deleteLater();
  });
  // Some desktops keep the opener running as long as the application it started: by then the
  // file is open.
  QTimer::singleShot(kOpenerGraceMs, process, [report] { report(true); });
  process->start(program, {QString::fromStdString(path)});
}

} // namespace platform::desktop
