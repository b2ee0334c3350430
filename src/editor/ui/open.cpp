/*
 * Loads an image on a background thread and shows it from the main thread. The folder lease is
 * taken before the thread starts and travels with the document through each step until the window
 * receives it. Failures to load or to open a window end in a toast, so the status returned to the
 * caller reports success.
 */
#include "editor/ui/open.h"

#include "base/threads.h"
#include "editor/native.h"
#include "editor/ui/windows.h"
#include "prefs/capture_folder.h"
#include "toast/toast.h"

#include <memory>
#include <optional>

namespace editor::ui {
namespace {

// What the loading thread hands to the main thread.
struct Loaded {
  base::Result<editor::document::Document> document;
  std::string path;
  prefs::FolderHandle lease;
  bool pinned = false;
};

void show_loaded_document(Loaded loaded) {
  if (!loaded.document) {
    toast::show(loaded.document.error());
    return;
  }
  if (const auto opened = open_window(Source::file(loaded.path), loaded.pinned, std::move(loaded.lease),
                                      std::move(loaded.document).value());
      !opened)
    toast::show(opened.error());
}

void load_on_thread(std::string path, prefs::FolderHandle lease, bool pinned) {
  auto document = editor::native::load_document(path);
  // The posted closure holds only a shared pointer, so copying it copies neither the document nor
  // the lease.
  auto loaded = std::make_shared<Loaded>(Loaded{std::move(document), std::move(path), std::move(lease), pinned});
  base::post_main([loaded] { show_loaded_document(std::move(*loaded)); });
}

} // namespace

base::Status open(const std::string &path, bool pinned) {
  prefs::FolderHandle lease = prefs::lease_for_file(path);
  // The path is captured by copy because the caller's string may be gone when the thread runs.
  base::spawn_detached([path, lease = std::move(lease), pinned]() mutable { load_on_thread(path, std::move(lease), pinned); });
  return {};
}

} // namespace editor::ui
