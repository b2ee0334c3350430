#pragma once
// The desktop's services: opening files and folders, showing a file in the file manager, moving a
// file to the trash, and handing a mail draft to the user's mail program.

#include "base/result.h"

#include <functional>
#include <optional>
#include <string>

namespace platform::desktop {

// Opens a file or folder with its default application through xdg-open, without waiting for it;
// `done` (may be empty) runs later on the main thread with whether something took it. The opener's
// end decides: missing, unable to start, or ending with an error (xdg-open's answer when no
// application handles the type) is a failure; ending cleanly, or still running once the
// application it started has had time to come up (some openers stay until it closes), is success.
// Main thread.
void open_path(const std::string &path, std::function<void(bool opened)> done = {});

// Shows the file selected in the file manager (org.freedesktop.FileManager1), else opens its
// folder; `done` (may be empty) runs later on the main thread with whether either worked. Nothing
// here waits for the file manager. Main thread.
void reveal(const std::string &path, std::function<void(bool shown)> done = {});

// Moves a file (or folder) into the desktops' shared freedesktop.org Trash: the home trash
// ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash, created when missing) when it lies on the same
// file system, else its own volume's trash ($topdir/.Trash/$uid when that is a sticky folder and no
// link, else $topdir/.Trash-$uid). Never a trash relative to the working directory. The path the
// file has in the trash now; on failure the file stays where it was and the message says why
// (the system's wording, in English).
base::Result<std::string> move_to_trash(const std::string &path);

// Hands a mail draft to xdg-email without waiting for it: some desktops keep the mail program in
// the foreground until the draft is closed. The draft counts as handed over once the command has
// started; `refused` runs later on the main thread only when xdg-email is missing, cannot start
// or ends with a failure.
void compose_email(const std::string &address, const std::string &subject, const std::string &body,
                   const std::optional<std::string> &attachment, std::function<void()> refused);

} // namespace platform::desktop
