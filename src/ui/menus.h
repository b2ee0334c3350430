#pragma once
// The command menu (tray icon and the panel's More button) and the file menu of one recent capture,
// with the two small file operations the panel shares with them. Main thread.

#include <QString>

#include <memory>
#include <string>

class QMenu;

namespace ui {

// Captures, settings, updates, the capture folder, a problem report and Quit. Built afresh each
// time it is shown.
std::unique_ptr<QMenu> commands_menu();

// Open, Show in file manager, the image items (edit, recognise text, pin) and Move to Trash.
std::unique_ptr<QMenu> recent_menu(const std::string &path);

// True for the image extensions the editor reads: png, jpg, jpeg, gif, bmp, tif, tiff, heic, webp
// (letters in any case).
bool is_image(const std::string &path);

// Opens the file with its default application; failures are not reported.
void open_url(const std::string &path);

// Moves the file to the trash while a capture-folder lease covers it; the list is rescanned on
// success, and a failure is shown as a notice.
void move_to_trash(const std::string &path);

// A path as text, invalid UTF-8 replaced.
QString path_text(const std::string &path);

} // namespace ui
