#pragma once
// The desktop's services: opening files and folders, showing a file in the file manager, and
// handing a mail draft to the user's mail program.

#include <functional>
#include <optional>
#include <string>

namespace platform::desktop {

// Opens a file or folder with its default application (xdg-open). False when nothing took it.
bool open_path(const std::string &path);

// Opens a file with its default application and reports, on the main thread, whether something
// took it: the opener failed to start or ended with an error (no application for the file), or it
// is still running a while later or ended cleanly (opened). Main thread.
void open_path_reporting(const std::string &path, std::function<void(bool opened)> done);

// Shows the file selected in the file manager (org.freedesktop.FileManager1), else opens its folder.
bool reveal(const std::string &path);

// Hands a mail draft to xdg-email without waiting for it: some desktops keep the mail program in
// the foreground until the draft is closed. The draft counts as handed over once the command has
// started; `refused` runs later on the main thread only when xdg-email is missing, cannot start
// or ends with a failure.
void compose_email(const std::string &address, const std::string &subject, const std::string &body,
                   const std::optional<std::string> &attachment, std::function<void()> refused);

} // namespace platform::desktop
