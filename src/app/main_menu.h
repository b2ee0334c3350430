#pragma once
// The main menu: the application, File, Edit and Window menus in the current language. Items other
// than Settings and Check for Updates go to the focused widget and up its parents, the way a
// responder chain does.

#include <QMenuBar>

#include <memory>

namespace app {

class AppDelegate;

std::unique_ptr<QMenuBar> build_main_menu(AppDelegate *delegate);

// Sends an action ("undo:", "copy:", "saveDocument:", "performClose:", ...) to the first object
// from the focus widget up through its parents that handles it. Returns whether one did.
bool send_action(const char *selector);

} // namespace app
