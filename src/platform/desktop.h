#pragma once
// The desktop's services: opening files and folders, showing a file in the file manager, and
// handing a mail draft to the user's mail program.

#include <functional>
#include <optional>
#include <string>

namespace platform::desktop {

// Opens a file or folder with its default application (xdg-open). False when nothing took it.
bool open_path(const std::string &path);

// Shows the file selected in the file manager (org.freedesktop.FileManager1), else opens its folder.
bool reveal(const std::string &path);

// Hands a mail draft to xdg-email without waiting for it: some desktops keep the mail program in
// the foreground until the draft is closed. The draft counts as handed over once the command has
// started; `refused` runs later on the main thread only when xdg-email is missing, cannot start
// or ends with a failure.
void compose_email(const std::string &address, const std::string &subject, const std::string &body,
                   const std::optional<std::string> &attachment, std::function<void()> refused);

} // namespace platform::desktop
