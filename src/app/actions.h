#pragma once
// Application-level actions shared by the panel, the menus, the settings window, the shortcut
// handler, the capture flow and the editor. Main thread.

#include "capture/capture_kind.h"
#include "base/result.h"
#include "prefs/capture_folder.h"
#include "raster/rgba_image.h"

#include <optional>
#include <string>

namespace app {

// Main-thread storage: the name of the application that was in front when the panel or the launch
// window opened.
extern std::optional<std::string> PANEL_OWNER;

// Records the request, dismisses the panel and starts a capture of `kind`.
void start(CaptureKind kind);

// A capture asked for by a global shortcut: a modal dialog of this program is raised instead; Full
// takes the display under the pointer without asking.
void start_shortcut(CaptureKind kind);

// Shows the capture folder in the file manager, asking for one first.
void open_folder();

// Runs the folder chooser; nothing when cancelled or failed (a failure is shown as a notice).
prefs::FolderHandle choose_folder();

// An image was saved: log, recent list, notice.
void saved();

// Shows a file in the file manager.
void reveal(const std::string &path);

// Puts plain text on the clipboard, or "Could not copy to the clipboard.".
base::Status copy_text(const std::string &text);

// Remembers the application in front, unless it is this program.
void remember_front_app();

// The application name for a capture's file name: the front application's, or PANEL_OWNER when
// this program is in front.
std::optional<std::string> capture_owner();

// Text recognition of an image file, or of an image in memory, on a worker; the text is copied.
void ocr(const std::string &path);
void ocr_image(raster::SharedImage image);

// The end of a recognition job on the main thread: notice and copy.
void finish_recognition(const base::Result<std::string> &result);

} // namespace app
