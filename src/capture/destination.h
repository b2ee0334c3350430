#pragma once
// Where a capture goes and whose it is: the capture folder (asking for one when there is none) and
// the application a capture is named after. Main thread.

#include "prefs/capture_folder.h"

#include <optional>
#include <string>

namespace capture {

// Main-thread storage: the name of the application that was in front when the panel or the launch
// window opened.
extern std::optional<std::string> PANEL_OWNER;

// Runs the folder chooser; nothing when cancelled or failed (a failure is shown as a notice).
prefs::FolderHandle choose_folder();

// Shows the capture folder in the file manager, asking for one first; "Cannot open the folder."
// when nothing opens it.
void open_folder();

// Remembers the application in front, unless it is this program.
void remember_front_app();

// The application name for a capture's file name: the front application's, or PANEL_OWNER when
// this program is in front.
std::optional<std::string> capture_owner();

} // namespace capture
