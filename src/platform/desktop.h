#pragma once
// The desktop's services: opening files and folders, showing a file in the file manager, and
// handing a mail draft to the user's mail program.

#include <optional>
#include <string>

namespace platform::desktop {

// Opens a file or folder with its default application (xdg-open). False when nothing took it.
bool open_path(const std::string &path);

// Shows the file selected in the file manager (org.freedesktop.FileManager1), else opens its folder.
bool reveal(const std::string &path);

// Prepares a mail draft with xdg-email. False when no mail program could take it.
bool compose_email(const std::string &address, const std::string &subject, const std::string &body,
                   const std::optional<std::string> &attachment);

} // namespace platform::desktop
