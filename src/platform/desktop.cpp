#include "platform/desktop.h"

#include "base/threads.h"
#include "platform/os_error.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace platform::desktop {
namespace {

// How long an opener may keep running before the application it started counts as open: xdg-open
// on a bare desktop runs the application in the foreground and only ends with it. Time alone does
// not tell: on a busy machine the opener can still be looking for an application after that long,
// so it must also have gone quiet (its processes using no processor time for a while), as it is
// while it waits on an application it started.
constexpr int kOpenerGraceMs = 3000;
constexpr int kOpenerQuietMs = 1000;
constexpr int kOpenerPollMs = 250;
// An application that stays busy counts as open after this long all the same.
constexpr int kOpenerLimitMs = 30000;

// The file manager's answer to "show this file" is awaited this long before its folder is opened
// instead.
constexpr int kFileManagerTimeoutMs = 3000;

// Runs `done` once, whichever of the opener's ends comes first. Not while the application goes
// away: an opener still running then is killed with it, which is no answer to report (and what
// `done` would show has no application left to show it in).
std::function<void(bool)> once(std::function<void(bool)> done) {
  auto reported = std::make_shared<bool>(false);
  return [done = std::move(done), reported](bool value) {
    if (std::exchange(*reported, true) || !done || QCoreApplication::closingDown()) return;
    done(value);
  };
}

// The processor time, in clock ticks, that the processes of group `group` have used, with that of
// the children they have waited for.
uint64_t group_cpu_ticks(pid_t group) {
  uint64_t ticks = 0;
  QDir proc("/proc");
  for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool numeric = false;
    entry.toInt(&numeric);
    if (!numeric) continue;
    QFile file("/proc/" + entry + "/stat");
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray stat = file.readAll();
    // The command name in parentheses may hold spaces; the fields after it are fixed.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) continue;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime cutime cstime
    if (fields.size() < 15 || fields[2].toLongLong() != group) continue;
    for (int i = 11; i <= 14; ++i) ticks += fields[i].toULongLong();
  }
  return ticks;
}

// ---- trash -------------------------------------------------------------------------------

base::Message os_failure(int error_number) { return base::message(os_error_text(error_number)); }

// An environment value that names an absolute path; relative values are ignored, as the XDG base
// directory rules ask.
std::optional<std::string> absolute_variable(const char *name) {
  const char *value = std::getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> home_folder() {
  if (auto home = absolute_variable("HOME")) return home;
  if (const passwd *entry = ::getpwuid(::getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
    return std::string(entry->pw_dir);
  return std::nullopt;
}

std::optional<std::string> home_trash() {
  if (auto data = absolute_variable("XDG_DATA_HOME")) return *data + "/Trash";
  if (auto home = home_folder()) return *home + "/.local/share/Trash";
  return std::nullopt;
}

std::string parent_of(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The device of `path`, or of its nearest ancestor that exists: the file system a trash that is not
// made yet will live on.
std::optional<dev_t> device_where(std::string path) {
  for (;;) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return st.st_dev;
    if (path == "/" || path.empty()) return std::nullopt;
    path = parent_of(path);
  }
}

// The top folder of the file system that holds `folder` (a canonical path on device `device`).
std::string mount_top(std::string folder, dev_t device) {
  while (folder != "/") {
    const std::string up = parent_of(folder);
    struct stat st;
    if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
    folder = up;
  }
  return folder;
}

// Makes `path` and every missing folder above it, each private to the user.
base::Status make_private_folders(const std::string &path) {
  // Links are followed: ~/.local is often one.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? base::Status() : os_failure(ENOTDIR);
  if (path != "/" && errno == ENOENT) {
    if (auto made = make_private_folders(parent_of(path)); !made) return made;
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return {};
  }
  return os_failure(errno);
}

// A trash folder: its own folder is made when missing, and `files` and `info` in it.
base::Status prepare_trash(const std::string &trash) {
  for (const char *part : {"", "/files", "/info"})
    if (auto made = make_private_folders(trash + part); !made) return made;
  return {};
}

bool is_private_folder(const std::string &path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// The trash of the volume whose top folder is `top`, made when missing.
base::Result<std::string> volume_trash(const std::string &top) {
  const std::string uid = std::to_string(::getuid());
  const std::string base = top == "/" ? "" : top;
  // An administrator's shared trash counts only as a sticky folder that is no link.
  struct stat shared;
  if (::lstat((base + "/.Trash").c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
    const std::string trash = base + "/.Trash/" + uid;
    if (prepare_trash(trash) && is_private_folder(trash)) return trash;
  }
  const std::string trash = base + "/.Trash-" + uid;
  if (auto made = prepare_trash(trash); !made) return made.failure();
  if (!is_private_folder(trash)) return os_failure(EPERM);
  return trash;
}

// The original location as the trash info file spells it: URL escaping of everything but the
// unreserved characters and "/".
std::string escaped(const std::string &path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) out += char(c);
    else out += {'%', kHex[c >> 4], kHex[c & 15]};
  }
  return out;
}

std::string deletion_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// "Shot.png", "Shot.2.png", "Shot.3.png", ...: the extension stays last, so the trash still shows
// the file's type.
std::string candidate_name(const std::string &name, int n) {
  if (n == 1) return name;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + "." + std::to_string(n);
  return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

bool write_all(int fd, const std::string &text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

} // namespace

base::Result<std::string> move_to_trash(const std::string &path) {
  if (path.empty() || path.find('\0') != std::string::npos) return os_failure(ENOENT);
  // The folder is resolved, the file itself is not: a link is trashed as the link.
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return os_failure(EINVAL);
  char resolved[PATH_MAX];
  if (!::realpath(slash == std::string::npos ? "." : parent_of(path).c_str(), resolved)) return os_failure(errno);
  const std::string folder = resolved;
  const std::string file = (folder == "/" ? "" : folder) + "/" + name;
  struct stat st;
  if (::lstat(file.c_str(), &st) != 0) return os_failure(errno);

  // The home trash takes what lies on its own file system; everything else goes to its volume's.
  std::string trash;
  std::string original = file;
  const std::optional<std::string> home = home_trash();
  if (home && device_where(*home) == st.st_dev) {
    if (auto made = prepare_trash(*home); !made) return made.failure();
    trash = *home;
  } else {
    const std::string top = mount_top(folder, st.st_dev);
    auto found = volume_trash(top);
    if (!found) return found.failure();
    trash = *found;
    // Relative to the volume's top, so the entry still restores when the volume is mounted elsewhere.
    original = top == "/" ? file.substr(1) : file.substr(top.size() + 1);
  }

  const std::string info = "[Trash Info]\nPath=" + escaped(original) + "\nDeletionDate=" + deletion_date() + "\n";
  for (int n = 1; n < 10000; ++n) {
    const std::string entry = candidate_name(name, n);
    const std::string info_path = trash + "/info/" + entry + ".trashinfo";
    // The info file reserves the name: made exclusively, it cannot collide with another trashing.
    const int fd = ::open(info_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return os_failure(errno);
    }
    const std::string target = trash + "/files/" + entry;
    struct stat taken;
    if (::lstat(target.c_str(), &taken) == 0) {
      ::close(fd);
      ::unlink(info_path.c_str());
      continue;
    }
    const bool written = write_all(fd, info) && ::fsync(fd) == 0;
    const int write_error = errno;
    ::close(fd);
    if (!written) {
      ::unlink(info_path.c_str());
      return os_failure(write_error);
    }
    if (::rename(file.c_str(), target.c_str()) != 0) {
      const int error = errno;
      ::unlink(info_path.c_str());
      return os_failure(error);
    }
    return target;
  }
  return os_failure(EEXIST);
}

// ---- opening -----------------------------------------------------------------------------

void open_path(const std::string &path, std::function<void(bool opened)> done) {
  const auto report = once(std::move(done));
  const QString program = QStandardPaths::findExecutable("xdg-open");
  if (program.isEmpty()) {
    base::post_main([report] { report(false); });
    return;
  }
  auto *process = new QProcess(qApp);
  // The opener's own chatter ("no method available for opening …") is of no use to the user.
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::errorOccurred, process, [process, report](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    report(false);
    process->deleteLater();
  });
  QObject::connect(process, &QProcess::finished, process, [process, report](int code, QProcess::ExitStatus status) {
    report(status == QProcess::NormalExit && code == 0);
    process->deleteLater();
  });
  // A group of its own, so what the opener starts can be told from the rest of the system.
  process->setChildProcessModifier([] { ::setpgid(0, 0); });
  auto *watch = new QTimer(process);
  watch->setInterval(kOpenerPollMs);
  QObject::connect(watch, &QTimer::timeout, process,
                   [process, watch, report, started = std::chrono::steady_clock::now(),
                    quiet_since = std::chrono::steady_clock::now(), last = uint64_t(0)]() mutable {
                     const auto now = std::chrono::steady_clock::now();
                     const uint64_t ticks = group_cpu_ticks(pid_t(process->processId()));
                     if (ticks != last) {
                       last = ticks;
                       quiet_since = now;
                     }
                     const bool quiet = now - started >= std::chrono::milliseconds(kOpenerGraceMs) &&
                                        now - quiet_since >= std::chrono::milliseconds(kOpenerQuietMs);
                     if (!quiet && now - started < std::chrono::milliseconds(kOpenerLimitMs)) return;
                     watch->stop();
                     report(true);
                   });
  QObject::connect(process, &QProcess::started, watch, qOverload<>(&QTimer::start));
  process->start(program, {QString::fromStdString(path)});
}

void reveal(const std::string &path, std::function<void(bool shown)> done) {
  const QString file = QString::fromStdString(path);
  const std::string folder = QFileInfo(file).absolutePath().toStdString();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    open_path(folder, std::move(done));
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
  auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kFileManagerTimeoutMs), qApp);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [watcher, folder, done = std::move(done)]() mutable {
                     watcher->deleteLater();
                     if (!watcher->isError()) {
                       if (done) done(true);
                       return;
                     }
                     open_path(folder, std::move(done));
                   });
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

} // namespace platform::desktop
