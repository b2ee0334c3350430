#include "app/actions.h"

#include "base/threads.h"
#include "capture/capture.h"
#include "capture/worker.h"
#include "capture/recognition.h"
#include "platform/clipboard.h"
#include "platform/desktop.h"
#include "platform/front_app.h"
#include "prefs/prefs.h"
#include "recent/recent.h"
#include "report/log.h"
#include "toast/toast.h"
#include "ui/ui.h"

#include <QApplication>
#include <QBuffer>
#include <QImageWriter>
#include <QString>
#include <QWidget>

#include <unistd.h>

namespace app {

std::optional<std::string> PANEL_OWNER;

void start(CaptureKind kind) {
  report::record("Capture requested: " + std::string(name(kind)));
  ui::dismiss_panel();
  capture::begin(kind);
}

void start_shortcut(CaptureKind kind) {
  if (!base::is_main_thread()) return;
  if (QWidget *modal = QApplication::activeModalWidget()) {
    modal->raise();
    modal->activateWindow();
    return;
  }
  if (kind == CaptureKind::Full) {
    report::record("Capture requested: Full");
    ui::dismiss_panel();
    capture::full_under_pointer();
    return;
  }
  start(kind);
}

void open_folder() {
  ui::dismiss_panel();
  prefs::FolderHandle folder = prefs::current();
  if (!folder) folder = choose_folder();
  if (!folder) return;
  // The answer comes when the opener has ended (or has had the file manager up for a while).
  platform::desktop::open_path(folder->path(), [](bool opened) {
    if (!opened) toast::show(prefs::text("Cannot open the folder.", "폴더를 열 수 없습니다."));
  });
}

prefs::FolderHandle choose_folder() {
  if (!base::is_main_thread()) return {};
  auto chosen = prefs::choose();
  if (!chosen) {
    toast::show(chosen.error());
    return {};
  }
  if (!*chosen) return {};
  recent::refresh();
  ui::refresh();
  return *chosen;
}

void saved() {
  report::record("Image saved");
  recent::refresh();
  toast::show(prefs::text("Capture saved", "캡처 저장됨"));
}

void reveal(const std::string &path) {
  if (path.empty()) return;
  platform::desktop::reveal(path);
}

base::Status copy_text(const std::string &text) {
  if (!platform::clipboard::write_text(text))
    return base::message(prefs::text("Could not copy to the clipboard.", "클립보드에 복사할 수 없습니다."));
  return {};
}

void remember_front_app() {
  const auto front = platform::front_application();
  if (!front || front->pid == ::getpid()) return;
  PANEL_OWNER = front->name;
}

std::optional<std::string> capture_owner() {
  const auto front = platform::front_application();
  if (!front) return std::nullopt;
  if (front->pid == ::getpid()) return PANEL_OWNER;
  return front->name;
}

void ocr(const std::string &path) {
  prefs::FolderHandle lease = prefs::lease_for_file(path);
  capture::worker(
      [path, lease = std::move(lease)]() mutable {
        auto text = capture::imaging::ocr(path);
        lease.reset(); // the folder stays open exactly for the reading
        return text;
      },
      [](base::Result<std::string> result) { finish_recognition(result); });
}

void ocr_image(raster::SharedImage image) {
  capture::worker(
      [image = std::move(image)]() mutable -> base::Result<std::string> {
        // A plain PNG with the codec's default settings: recognition needs no colour profile.
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        const bool written = writer.write(image->view());
        image.reset();
        if (!written) return base::message(writer.errorString().toStdString());
        return capture::imaging::ocr_bytes(std::vector<uint8_t>(encoded.begin(), encoded.end()));
      },
      [](base::Result<std::string> result) { finish_recognition(result); });
}

void finish_recognition(const base::Result<std::string> &result) {
  if (!result) {
    toast::show(result.error());
    return;
  }
  if (QString::fromStdString(*result).trimmed().isEmpty()) {
    toast::show(prefs::text("No text found.", "인식된 텍스트가 없습니다."));
    return;
  }
  if (const auto copied = copy_text(*result); !copied) {
    toast::show(copied.error());
    return;
  }
  toast::show(prefs::text("Text copied.", "텍스트를 복사했습니다."));
}

} // namespace app
