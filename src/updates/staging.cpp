/*
 * Makes private folders and files for staging and clears them away, working through open directory
 * descriptors. make_folder yields the Folder whose descriptor make_file creates files through and
 * remove_folder empties; remove_earlier sweeps a parent for other folders of the same naming
 * pattern. Both ways of removing unlink plain entries only, so a folder holding a subfolder stays.
 * Making reports failures as system error text, while removing is best effort and reports nothing.
 */
#include "updates/staging.h"

#include "platform/os_error.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace updates::staging {
namespace {

base::Message os_failure(int error_number) { return base::message(platform::os_error_text(error_number)); }

// A directory of this user's that no one else can change: safe to make, rename and remove in.
bool is_private_folder(const struct stat &info) {
  // Mode 0700 passes, since 0700 & 077 is 0; mode 0750 leaves 050 and is refused.
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Removes every entry of the open folder `fd`; staging folders hold files only.
void empty_folder(int fd) {
  // closedir also closes the descriptor under the listing, so the listing gets a duplicate and
  // `fd` stays open for unlinkat and for the caller.
  const int listing_fd = ::dup(fd);
  if (listing_fd < 0) return;
  DIR *listing = ::fdopendir(listing_fd);
  if (!listing) {
    ::close(listing_fd);
    return;
  }
  while (const dirent *entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    ::unlinkat(fd, name.c_str(), 0);
  }
  ::closedir(listing);
}

} // namespace

base::Result<Folder> make_folder(const std::filesystem::path &parent) {
  std::string pattern = (parent / (std::string(FOLDER_PREFIX) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return os_failure(errno);
  Folder folder{pattern, platform::FileHandle(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))};
  if (!folder.handle) {
    // Saved first, because rmdir may overwrite errno.
    const int error = errno;
    ::rmdir(pattern.c_str());
    return os_failure(error);
  }
  struct stat info {};
  if (::fstat(folder.handle.get(), &info) != 0 || !is_private_folder(info)) {
    // mkdtemp makes exactly such a folder; anything else means the name was not ours to use.
    remove_folder(folder);
    return os_failure(EPERM);
  }
  return folder;
}

base::Result<platform::FileHandle> make_file(const Folder &folder, std::string &name) {
  static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  // Both bounds are included: sizeof gives 63 with the closing NUL, so 63 - 2 = 61 is the index of
  // '9', the last character.
  std::uniform_int_distribution<size_t> pick(0, sizeof LETTERS - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = ".tmp";
    for (int i = 0; i < 6; ++i) candidate += LETTERS[pick(device)];
    const int fd = ::openat(folder.handle.get(), candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      name = std::move(candidate);
      return platform::FileHandle(fd);
    }
    // O_EXCL turns a taken name into EEXIST, the one error that leads to another draw. `name`
    // changes only once a file exists.
    if (errno != EEXIST) return os_failure(errno);
  }
  return os_failure(EEXIST);
}

void remove_folder(const Folder &folder) {
  if (folder.handle) empty_folder(folder.handle.get());
  ::rmdir(folder.path.c_str());
}

void remove_earlier(const std::filesystem::path &parent, const std::filesystem::path &keep) {
  const platform::FileHandle parent_handle(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_handle) return;
  const int listing_fd = ::dup(parent_handle.get());
  if (listing_fd < 0) return;
  DIR *listing = ::fdopendir(listing_fd);
  if (!listing) {
    ::close(listing_fd);
    return;
  }
  while (const dirent *entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.size() != FOLDER_PREFIX.size() + 6 || !name.starts_with(FOLDER_PREFIX) || name == keep.filename().string())
      continue;
    // Opened without following a link, and judged on what was opened.
    const platform::FileHandle folder(
        ::openat(parent_handle.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!folder || ::fstat(folder.get(), &info) != 0 || !is_private_folder(info)) continue;
    // Emptied first, because AT_REMOVEDIR removes only an empty directory.
    empty_folder(folder.get());
    ::unlinkat(parent_handle.get(), name.c_str(), AT_REMOVEDIR);
  }
  ::closedir(listing);
}

} // namespace updates::staging
