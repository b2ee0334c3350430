/*
 * Keeps the folder captures are saved to and hands out shared handles to it. A choice flows from
 * the dialog through a bookmark, which is resolved back into a checked folder before it is saved
 * and becomes the selection. Replaced folders are remembered weakly, so a file in one can still be
 * given a handle while someone else holds it. The selection, the list of earlier folders and the
 * dialog flag are unlocked globals, which is why the functions using them check for the main
 * thread.
 */
#include "prefs/capture_folder.h"

#include "prefs/bookmark_record.h"

#include "base/threads.h"
#include "platform/os_error.h"
#include "prefs/prefs.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace prefs {

// May be set and yet unusable, for example after the folder was deleted; read it through
// current(), which checks it each time.
FolderHandle SELECTED;
// Weak, so that this list does not itself keep the access of a replaced folder open.
std::vector<std::weak_ptr<CaptureFolder>> PREVIOUS;
// The dialog runs its own event loop, from which a second request to choose could arrive; this
// flag turns it away.
bool CHOOSING = false;

namespace {

// The folder access a handle holds. Every folder the user can reach is open to this program, so
// opening always succeeds; the pair still marks where a sandboxed build would open and close it.
bool start_access(const std::string &) { return true; }
void stop_access(const std::string &) {}

std::string folder_error(const std::string &path, int error) {
  return "The folder \xE2\x80\x9C" + path + "\xE2\x80\x9D could not be opened: " + platform::os_error_text(error);
}

std::optional<std::string> canonical(const std::string &path) {
  if (path.empty()) return std::nullopt;
  char resolved[PATH_MAX];
  // Resolves symbolic links and fails when a part of the path does not exist.
  if (!::realpath(path.c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
}

bool mode_allows_read_and_write(mode_t mode) {
  // One class of users having each bit is enough: 0700 passes, 0555 fails for want of a write bit.
  return (mode & (S_IRUSR | S_IRGRP | S_IROTH)) && (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) &&
         (mode & (S_IXUSR | S_IXGRP | S_IXOTH));
}

// The directory holding `file_path` as written (trailing separators do not count as a level).
std::optional<std::string> parent_of(std::string file_path) {
  while (file_path.size() > 1 && file_path.back() == '/') file_path.pop_back();
  // The separators had to go first: the parent of "/a/b/" would be "/a/b", while that of "/a/b" is
  // "/a". A bare file name gives an empty parent.
  const std::filesystem::path path(file_path);
  if (!path.has_relative_path()) return std::nullopt; // "" or "/"
  return path.parent_path().string();
}

std::optional<std::string> run_chooser() {
  QFileDialog dialog(nullptr, QString::fromStdString(text("Choose a Capture Folder", "캡처 저장 폴더 선택")));
  // The platform dialog has no place for the explanation, so ours is used.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(text("Choose", "선택")));
  // Relies on Qt's own dialog being laid out as a grid; with another layout the explanation is
  // left out and the dialog still works.
  if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
    auto *message = new QLabel(QString::fromStdString(
        text("Choose a folder for your screenshots and scrolling captures.", "스크린샷과 스크롤 캡처를 저장할 폴더를 선택하세요.")));
    message->setObjectName(QStringLiteral("captureFolderMessage"));
    message->setWordWrap(true);
    // Takes a new row below the existing ones across all columns. Adding the label also makes the
    // dialog its owner.
    grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
  }
  if (const FolderHandle now = current()) dialog.setDirectory(QString::fromStdString(now->path()));
  // A tray program is rarely the active one: bring the chooser to the front once it is shown.
  QTimer::singleShot(0, &dialog, [&dialog] {
    dialog.raise();
    dialog.activateWindow();
  });
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  return chosen.front().toStdString();
}

} // namespace

// Runs when the last handle goes, so jobs still holding the folder keep its access open.
CaptureFolder::~CaptureFolder() { stop_access(path_); }

base::Result<std::vector<uint8_t>> bookmark(const std::string &folder_path) {
  std::error_code ignored;
  // Relative paths are completed from the working directory and ".." is folded by text alone:
  // "/home/u/../v/" becomes "/home/v/", and the loop below drops the last slash.
  std::filesystem::path absolute = std::filesystem::absolute(folder_path, ignored).lexically_normal();
  std::string path = absolute.string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat status{};
  if (path.empty() || ::stat(path.c_str(), &status) != 0) return base::message(folder_error(folder_path, errno));
  auto out = encode_bookmark({uint64_t(status.st_dev), uint64_t(status.st_ino), path});
  // Encoding fails only for a path too long for the record, hence this error code.
  if (!out) return base::message(folder_error(folder_path, ENAMETOOLONG));
  return *out;
}

base::Result<CaptureFolder::Resolved> CaptureFolder::resolve(const std::vector<uint8_t> &data) {
  const auto record = decode_bookmark(data);
  if (!record) return base::message("The capture folder bookmark is damaged.");
  // Decoding checks only the record's form. A relative path would depend on the working directory,
  // and a NUL would make the system calls see a shorter path than the one stored.
  if (record->path.empty() || record->path.front() != '/' || record->path.find('\0') != std::string::npos)
    return base::message(text("Cannot read the folder location.", "폴더 위치를 읽을 수 없습니다."));
  struct stat status{};
  if (::stat(record->path.c_str(), &status) != 0) return base::message(folder_error(record->path, errno));
  // The path still exists but leads to another object, such as a folder deleted and made again.
  // That is reported to the caller and is not a failure.
  const bool stale = uint64_t(status.st_dev) != record->device || uint64_t(status.st_ino) != record->inode;

  if (!start_access(record->path))
    return base::message(text("Access to the selected folder is unavailable.", "선택한 폴더의 접근 권한이 없습니다."));
  // The handle exists before the check below, so its destructor closes the access again when the
  // folder is refused.
  FolderHandle folder(new CaptureFolder(record->path));
  if (!usable(*folder)) return base::message(text("Choose a folder you can read and write.", "읽고 쓸 수 있는 폴더를 선택하세요."));
  return Resolved{std::move(folder), stale};
}

bool CaptureFolder::usable(const CaptureFolder &folder) {
  const std::string &path = folder.path();
  struct stat status{};
  if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  // Search permission is needed too: without it the entries inside the folder cannot be reached.
  if (::access(path.c_str(), R_OK | W_OK | X_OK) != 0) return false;
  // The super-user passes every permission test, so a folder that its owner made read-only for
  // everybody would still look writable; honour the bits themselves.
  if (::geteuid() == 0 && !mode_allows_read_and_write(status.st_mode)) return false;
  return true;
}

FolderHandle current() {
  assert(base::is_main_thread());
  // The selection is kept even when it fails the check, so a folder that becomes usable again is
  // returned again.
  if (SELECTED && CaptureFolder::usable(*SELECTED)) return SELECTED;
  return {};
}

std::optional<std::string> folder() {
  if (const FolderHandle now = current()) return now->path();
  return std::nullopt;
}

base::Result<FolderHandle> choose() {
  // An empty handle is a success that means nothing was chosen, the same answer as for a cancelled
  // dialog.
  if (!base::is_main_thread() || CHOOSING) return FolderHandle{};
  CHOOSING = true;
  // Clears the flag on every way out, including an exception from the dialog.
  struct Reset {
    ~Reset() { CHOOSING = false; }
  } reset;
  const auto chosen = run_chooser();
  if (!chosen) return FolderHandle{};
  return adopt(*chosen);
}

base::Result<FolderHandle> adopt(const std::string &chosen_path) {
  assert(base::is_main_thread());
  // Everything that can be refused comes before the save, so a failure leaves both the saved
  // bookmark and the selection as they were.
  auto bytes = bookmark(chosen_path);
  if (!bytes) return bytes.failure();
  auto resolved = CaptureFolder::resolve(*bytes);
  if (!resolved) return resolved.failure();
  save(*bytes);

  FolderHandle replaced = std::exchange(SELECTED, resolved->folder);
  // Folders nobody holds any more are dropped here, which keeps the list from growing with each
  // change.
  std::erase_if(PREVIOUS, [](const std::weak_ptr<CaptureFolder> &earlier) { return earlier.expired(); });
  if (replaced) PREVIOUS.push_back(replaced);
  replaced.reset(); // closes its access unless a job or window still holds it
  return resolved->folder;
}

FolderHandle lease_for_file(const std::string &file_path) {
  assert(base::is_main_thread());
  const auto parent = parent_of(file_path);
  if (!parent) return {};
  // The current folder is tried first; earlier ones count only while a handle to them is alive.
  // The handle returned keeps the access open for as long as the caller holds it.
  if (FolderHandle now = current(); now && same_directory(*parent, now->path())) return now;
  for (const auto &earlier : PREVIOUS)
    if (FolderHandle held = earlier.lock(); held && same_directory(*parent, held->path())) return held;
  return {};
}

std::vector<std::string> components(const std::string &path) {
  std::vector<std::string> out;
  // The root is a component of its own, so "/a" and "a" differ.
  if (!path.empty() && path.front() == '/') out.emplace_back("/");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    // Empty parts and "." are dropped: "/a//./b/" gives "/", "a", "b". A ".." stays, because after
    // a symbolic link it need not lead back to the part before it.
    if (!part.empty() && part != ".") out.push_back(part);
    start = end + 1;
  }
  return out;
}

bool same_directory(const std::string &a, const std::string &b) {
  // Comparing the text first also matches folders that no longer exist, which cannot be resolved.
  if (components(a) == components(b)) return true;
  const auto canonical_a = canonical(a), canonical_b = canonical(b);
  // Both must resolve: two paths that fail are not taken for the same folder.
  return canonical_a && canonical_b && components(*canonical_a) == components(*canonical_b);
}

} // namespace prefs
