/*
 * Finds the folder captures are saved in and the application name they carry. The name has to be
 * noted before this program comes to the front, because from then on the front application is this
 * program itself.
 */
#include "capture/destination.h"

#include "base/changed.h"
#include "base/threads.h"
#include "platform/desktop.h"
#include "platform/front_app.h"
#include "prefs/prefs.h"
#include "recent/recent.h"
#include "toast/toast.h"

#include <unistd.h>

namespace capture {

std::optional<std::string> PANEL_OWNER;

prefs::FolderHandle choose_folder() {
  if (!base::is_main_thread()) return {};
  auto chosen = prefs::choose();
  if (!chosen) {
    toast::show(chosen.error());
    return {};
  }
  // An empty handle inside a successful result means the choice was cancelled, so it ends without
  // a notice or a refresh.
  if (!*chosen) return {};
  recent::refresh();
  base::changed();
  return *chosen;
}

void open_folder() {
  prefs::FolderHandle folder = prefs::current();
  if (!folder) folder = choose_folder();
  if (!folder) return;
  // The answer comes when the opener has ended (or has had the file manager up for a while).
  platform::desktop::open_path(folder->path(), [](bool opened) {
    if (!opened) toast::show(prefs::text("Cannot open the folder.", "폴더를 열 수 없습니다."));
  });
}

void remember_front_app() {
  const auto front = platform::front_application();
  // Keeps the earlier name, since capture_owner falls back on it while this program is in front.
  if (!front || front->pid == ::getpid()) return;
  PANEL_OWNER = front->name;
}

std::optional<std::string> capture_owner() {
  const auto front = platform::front_application();
  if (!front) return std::nullopt;
  if (front->pid == ::getpid()) return PANEL_OWNER;
  return front->name;
}

} // namespace capture
