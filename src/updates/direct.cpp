/*
 * Checks the published release against the installed version and, if the user agrees, downloads
 * the installer, verifies it and opens it. `begin` starts a fetch whose file goes through
 * `read_manifest` to `checked`; `start_download` starts a second one that goes through
 * `prepare_installer` to `downloaded`. STATE ties the steps together: it leaves Idle before a
 * fetch, and both final steps set it back before they do anything else that can return or show an
 * alert. An interactive check reports failures and "no updates" too, while a silent one speaks up
 * only for a newer release.
 */
#include "updates/direct.h"

#include "base/threads.h"
#include "platform/bundle.h"
#include "platform/defaults.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/place_names.h"
#include "prefs/prefs.h"
#include "toast/toast.h"
#include "updates/staging.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace updates::direct {

State STATE = State::Idle;

namespace {

std::string release_unreadable_text() {
  return prefs::text("The Linux release information could not be read.", "Linux용 배포 정보를 읽을 수 없습니다.");
}

std::string ok_text() { return prefs::text("OK", "확인"); }

// Qt widgets may be used only on the GUI thread, so both functions that build a QMessageBox call
// this first.
void require_main_thread() {
  if (!base::is_main_thread()) base::fatal("update alerts must run on the main thread");
}

// The alert for a newer release; true when the user chose to download it.
bool ask_to_download(const release::Release &published, const std::string &installed_version,
                     const std::string &installed_build) {
  require_main_thread();
  QMessageBox alert;
  alert.setIcon(QMessageBox::Information);
  alert.setWindowTitle(QApplication::applicationDisplayName());
  alert.setText(QString::fromStdString("Tovrane Capture " + published.version + " (" + published.build + ")"));
  // The installer is a package that the desktop's package installer opens; there is nothing to drag.
  const std::string hint = prefs::text("After the package installer opens, choose Install.",
                                       "패키지 설치 프로그램이 열리면 설치를 선택하세요.");
  alert.setInformativeText(QString::fromStdString(prefs::text("Installed", "설치된 버전") + " " + installed_version + " (" +
                                                  installed_build + ").\n" + hint));
  QPushButton *download = alert.addButton(QString::fromStdString(prefs::text("Download Installer", "설치 파일 받기")),
                                          QMessageBox::AcceptRole);
  QPushButton *later = alert.addButton(QString::fromStdString(prefs::text("Later", "나중에")), QMessageBox::RejectRole);
  alert.setDefaultButton(download);
  // Pressing Escape or closing the box counts as Later, so a download starts only when the
  // download button itself is activated.
  alert.setEscapeButton(later);
  alert.activateWindow();
  alert.exec();
  return alert.clickedButton() == download;
}

void start_download(const release::Release &published) {
  // Set before the fetch, so that a `begin` during the download shows at most a toast and starts
  // no check.
  STATE = State::Downloading;
  toast::show(prefs::text("Downloading installer…", "설치 파일 다운로드 중…"));
  // The lambda keeps its own copy of the release, because the caller's object is gone by the time
  // a later answer arrives. The published size takes the place that MAX_MANIFEST_BYTES has in the
  // manifest fetch.
  fetch<std::string>(
      published.downloadUrl, [published](const std::filesystem::path &file) { return prepare_installer(published, file); },
      downloaded, published.fileSizeBytes);
}

std::string mismatch_text() {
  return prefs::text("The installer size or SHA-256 does not match the published release.",
                     "설치 파일의 크기 또는 SHA-256이 공식 배포 정보와 다릅니다.");
}

// Removes a staging folder that did not get its installer, unless it was handed on.
struct PendingFolder {
  // Null once the installer has its final name; until then an early return leaves it set and the
  // destructor removes the folder.
  const staging::Folder *folder;
  ~PendingFolder() {
    if (folder) staging::remove_folder(*folder);
  }
};

// Copies from the current offset to the end of the file in blocks of 1 MiB, so a large installer
// is never held in memory whole. A read interrupted by a signal is repeated, and a read of 0 bytes
// means the end.
base::Status copy_contents(int from, int to) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::message(platform::os_error_text(errno));
    if (n == 0) break;
    if (const int error = platform::write_all(to, std::span(reinterpret_cast<const uint8_t *>(buffer.data()), size_t(n))))
      return base::message(platform::os_error_text(error));
  }
  // Flushing here brings out a delayed write error before the copy is checked and renamed.
  if (::fsync(to) != 0) return base::message(platform::os_error_text(errno));
  return {};
}

} // namespace

std::string https_required_text() { return prefs::text("An HTTPS release URL is required.", "HTTPS 배포 주소가 필요합니다."); }

std::optional<std::string> bundle_value(const std::string &key) { return platform::bundle::info(key); }

std::string manifest_address(const std::optional<std::string> &bundle_override) {
  if (bundle_override && !bundle_override->empty()) return *bundle_override;
  return std::string(DEFAULT_MANIFEST_URL);
}

// With an error code passed in, a failed lookup gives an empty path instead of an exception.
std::filesystem::path temporary_directory() {
  std::error_code ignored;
  return std::filesystem::temp_directory_path(ignored);
}

std::string versions_text(const std::string &installed_version, const std::string &installed_build,
                          const std::string &published_version, const std::string &published_build) {
  return prefs::text("Installed", "설치된 버전") + " " + installed_version + " (" + installed_build + ")\n" +
         prefs::text("Published", "공개 버전") + " " + published_version + " (" + published_build + ")";
}

void begin(bool interactive) {
  switch (STATE) {
  case State::Idle: {
    STATE = interactive ? State::CheckingInteractive : State::Checking;
    if (interactive) toast::show(prefs::text("Checking for updates…", "업데이트 확인 중…"));
    fetch<Checked>(manifest_address(bundle_value("TovraneUpdateManifestURL")), read_manifest, checked,
                   MAX_MANIFEST_BYTES);
    return;
  }
  case State::Checking:
  case State::CheckingInteractive:
    // The user's request joins the silent check already running: the raised state makes `checked`
    // report the outcome without a second fetch. A silent request never lowers it again.
    if (interactive) STATE = State::CheckingInteractive;
    return;
  case State::Downloading:
    if (interactive) toast::show(prefs::text("Downloading the installer…", "설치 파일을 다운로드하고 있습니다."));
    return;
  }
}

base::Result<Checked> read_manifest(const std::filesystem::path &path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return base::message(platform::os_error_text(error.value()));
  // Tested before the read, so that an oversized file is not loaded into memory; a file of exactly
  // MAX_MANIFEST_BYTES still passes.
  if (size > MAX_MANIFEST_BYTES) return base::message(release_unreadable_text());
  auto bytes = platform::read_file(path.string());
  if (!bytes) return bytes.failure();
  auto accepted = release::Release::parse(std::string_view(reinterpret_cast<const char *>(bytes->data()), bytes->size()));
  if (!accepted) return base::message(release_unreadable_text());
  return std::move(*accepted);
}

void checked(base::Result<Checked> result) {
  // Read before the reset below, which would lose whether the user had asked. The reset precedes
  // the early returns, so each of them leaves `begin` able to start a new check.
  const bool interactive = STATE == State::CheckingInteractive;
  STATE = State::Idle;

  const std::string installed_version = bundle_value("CFBundleShortVersionString").value_or("");
  const std::string installed_build = bundle_value("CFBundleVersion").value_or("");
  const auto installed = release::version(installed_version, installed_build);
  // Tested before the fetch result: if both went wrong, the user hears only about the installed
  // version.
  if (!installed) {
    if (interactive) message(prefs::text("Could not read the installed version.", "설치 버전을 확인할 수 없습니다."), "");
    return;
  }
  if (!result) {
    if (interactive) message(prefs::text("Could not check for updates.", "업데이트를 확인할 수 없습니다."), result.error());
    return;
  }
  // Reached only with a manifest that was fetched and parsed, so a failed check keeps the earlier
  // time. The value is in seconds since 1970, and a clock set before that is stored as 0.
  const auto seconds = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  platform::Defaults::standard().set_real("capture.lastSuccessfulUpdateCheck", seconds > 0 ? seconds : 0.0);

  const auto &[published, published_version] = result.value();
  if (published_version <= *installed) {
    if (interactive)
      message(prefs::text("No updates available.", "설치할 업데이트가 없습니다."),
              versions_text(installed_version, installed_build, published.version, published.build));
    return;
  }
  if (!interactive) {
    toast::show(prefs::text("An update is available. Choose Check for Updates from the More menu.",
                            "새 버전이 있습니다. 더보기 메뉴에서 ‘업데이트 확인’을 선택하세요."));
    return;
  }
  const release::Release chosen = published; // the alert runs a nested loop; keep our own copy
  if (ask_to_download(chosen, installed_version, installed_build)) start_download(chosen);
}

// Copies the download into a new staging folder, checks the copy and returns its path under the
// published name. The rename comes after the check, so an installer that fails it never gets that
// name.
base::Result<std::string> prepare_installer(const release::Release &release, const std::filesystem::path &downloaded) {
  auto source = platform::open_regular(downloaded.string());
  if (!source) return source.failure();
  struct stat info {};
  if (::fstat(source->get(), &info) != 0) return base::message(platform::os_error_text(errno));
  // A download of the wrong size is turned away before anything is made for it.
  if (std::uint64_t(info.st_size) != release.fileSizeBytes) return base::message(mismatch_text());

  const std::filesystem::path parent = temporary_directory();
  auto folder = staging::make_folder(parent);
  if (!folder) return folder.failure();
  // Declared after `folder`, which it points into, and before `staged`: on an early return the
  // file is closed first, then the folder is removed, and only then does `folder` itself go.
  PendingFolder pending{&folder.value()};
  std::string temporary_name;
  auto staged = staging::make_file(*folder, temporary_name);
  if (!staged) return staged.failure();
  if (const auto copied = copy_contents(source->get(), staged->get()); !copied) return copied.failure();

  // The check reads the staged copy through the descriptor that wrote it, in a folder no one else
  // can enter: the file that is opened later is byte for byte the file that passed.
  const auto matches = release.matches_descriptor(staged->get());
  // A check that could not be carried out passes on its own error; the mismatch text is for one
  // that finished and said no.
  if (!matches) return matches.failure();
  if (!*matches) return base::message(mismatch_text());

  // The freedesktop mark of a downloaded file: where it came from. Best effort: file systems without
  // user attributes (and some tmpfs) refuse it, and the package is just as sound without the mark.
  (void)::fsetxattr(staged->get(), "user.xdg.origin.url", release.downloadUrl.data(), release.downloadUrl.size(), 0);
  // Both names are resolved against the open folder rather than its path, and a rename within one
  // directory is atomic: the final name never shows a partial file.
  const int folder_fd = folder->handle.get();
  if (::renameat(folder_fd, temporary_name.c_str(), folder_fd, release.assetName.c_str()) != 0)
    return base::message("failed to persist temporary file: " + platform::os_error_text(errno));
  // The returned path points into this folder, so from here on it must outlive the call.
  pending.folder = nullptr;
  // One staged installer at a time: the ones before this are out of date.
  staging::remove_earlier(parent, folder->path);
  return (folder->path / release.assetName).string();
}

void downloaded(base::Result<std::string> result) {
  STATE = State::Idle;
  if (!result) {
    message(prefs::text("Could not open the installer.", "설치 파일을 열 수 없습니다."), result.error());
    return;
  }
  const std::string path = result.value();
  // The path is captured by value, since the answer may come after this function has returned. If
  // opening fails, the message shows the path so the user can still find the file.
  platform::desktop::open_path(path, [path](bool opened) {
    if (opened) return;
    platform::desktop::reveal(path);
    message(platform::place_text(prefs::text("Open the installer in Finder.", "설치 파일을 Finder에서 여세요.")), path);
  });
}

// Blocks in a nested event loop until the box is closed, so other events, including a new `begin`,
// can run meanwhile; callers settle STATE beforehand.
void message(const std::string &title, const std::string &text) {
  require_main_thread();
  QMessageBox alert;
  alert.setWindowTitle(QApplication::applicationDisplayName());
  alert.setText(QString::fromStdString(title));
  alert.setInformativeText(QString::fromStdString(text));
  alert.addButton(QString::fromStdString(ok_text()), QMessageBox::AcceptRole);
  alert.activateWindow();
  alert.exec();
}

} // namespace updates::direct
