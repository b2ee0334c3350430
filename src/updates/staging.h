#pragma once
// Where a verified installer waits to be opened: a folder of this user's own, made afresh in the
// temporary directory for every download. The temporary directory is shared with every other user,
// so no name there is trusted: a folder planted under a predictable name (or a symbolic link in its
// place) could redirect the installer or let its owner swap it after verification.

#include "base/result.h"
#include "platform/files.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace updates::staging {

// Staging folders are named this followed by six random characters.
inline constexpr std::string_view FOLDER_PREFIX = "Tovrane Capture Updates-";

// A staging folder and a descriptor of it: files inside are made and renamed through the
// descriptor, never by a path that someone could redirect.
struct Folder {
  std::filesystem::path path;
  platform::FileHandle handle;
};

// Makes a new folder in `parent` with mode 0700 (mkdtemp) and checks, on the opened folder itself,
// that it is a directory owned by this user that no one else may enter.
base::Result<Folder> make_folder(const std::filesystem::path &parent);

// Makes a new, empty file (mode 0600) named ".tmp" and six random characters inside `folder`;
// its name goes to `name`.
base::Result<platform::FileHandle> make_file(const Folder &folder, std::string &name);

// Removes the folder with the files in it (a staging that failed).
void remove_folder(const Folder &folder);

// Removes earlier staging folders in `parent` except `keep`: only folders that this user owns and
// no one else may write to, so nothing of another user's is ever touched.
void remove_earlier(const std::filesystem::path &parent, const std::filesystem::path &keep);

} // namespace updates::staging
