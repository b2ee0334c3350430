#pragma once
// The capture folder: the bookmark that finds it again at the next launch, the shared handle whose
// lifetime holds the folder's access open, the current choice and the earlier folders that
// something still holds, and the folder chooser.

#include "base/result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace prefs {

class CaptureFolder;
using FolderHandle = std::shared_ptr<CaptureFolder>; // empty = no folder

class CaptureFolder {
public:
  struct Resolved {
    FolderHandle folder;
    bool stale = false; // the path now holds another folder than the one bookmarked
  };

  // Turns bookmark bytes back into a usable folder, opening its access. Main thread.
  static base::Result<Resolved> resolve(const std::vector<uint8_t> &bookmark);

  // The folder still exists as a directory (links followed) and can be read and written.
  static bool usable(const CaptureFolder &folder);

  ~CaptureFolder(); // closes the access this handle opened
  CaptureFolder(const CaptureFolder &) = delete;
  CaptureFolder &operator=(const CaptureFolder &) = delete;

  const std::string &path() const { return path_; }

private:
  explicit CaptureFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// Main-thread storage. The current folder (never cleared here, even when it stops being usable);
// earlier folders, oldest first, alive only while something else holds them; whether the chooser
// is open.
extern FolderHandle SELECTED;
extern std::vector<std::weak_ptr<CaptureFolder>> PREVIOUS;
extern bool CHOOSING;

// The bookmark bytes of a folder: a versioned record of its absolute path and its device and inode
// numbers. Fails with the system's text when the folder cannot be examined.
base::Result<std::vector<uint8_t>> bookmark(const std::string &folder_path);

// A new reference to SELECTED when it is filled and still usable. Main thread.
FolderHandle current();

// The path of `current`. Main thread.
std::optional<std::string> folder();

// Runs the folder chooser and adopts its answer. Empty handle: cancelled, or the chooser was
// already open. Main thread.
base::Result<FolderHandle> choose();

// The steps after the chooser: bookmark `chosen_path`, resolve that bookmark, store it and make the
// folder current, keeping the replaced folder reachable while something still holds it.
base::Result<FolderHandle> adopt(const std::string &chosen_path);

// The folder, current or earlier, that holds `file_path`; empty when none does. Main thread.
FolderHandle lease_for_file(const std::string &file_path);

// The components of a path: empty and "." components left out, the leading "/" kept as one. Two
// spellings that differ only in redundant separators have the same components.
std::vector<std::string> components(const std::string &path);

// Whether two paths name the same directory: equal component by component, or else after both are
// made canonical (false when either cannot be).
bool same_directory(const std::string &a, const std::string &b);

} // namespace prefs
