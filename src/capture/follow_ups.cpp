/*
 * Announces saved captures and runs text recognition on a saved file or an in-memory picture. Both
 * recognition entry points do the slow part on a worker and pass its result to finish_recognition,
 * which shows one notice per job: the error, no text found, a failed copy, or success.
 */
#include "capture/follow_ups.h"

#include "capture/imaging.h"
#include "capture/recognition.h"
#include "capture/worker.h"
#include "prefs/capture_folder.h"
#include "prefs/prefs.h"
#include "recent/recent.h"
#include "report/log.h"
#include "toast/toast.h"

#include <QBuffer>
#include <QImageWriter>
#include <QString>

namespace capture {

void saved() {
  report::record("Image saved");
  recent::refresh();
  toast::show(prefs::text("Capture saved", "캡처 저장됨"));
}

base::Status copy_text(const std::string &text) {
  // The same copy as the selector's, told to the user in their language.
  if (!imaging::copy_text(text))
    return base::message(prefs::text("Could not copy to the clipboard.", "클립보드에 복사할 수 없습니다."));
  return {};
}

void ocr(const std::string &path) {
  // Taken before the worker is started and moved into its job, so the lease outlives this call and
  // lasts until the file is read.
  prefs::FolderHandle lease = prefs::lease_for_file(path);
  worker(
      [path, lease = std::move(lease)]() mutable {
        auto text = imaging::ocr(path);
        lease.reset(); // the folder stays open exactly for the reading
        return text;
      },
      [](base::Result<std::string> result) { finish_recognition(result); });
}

void ocr_image(raster::SharedImage image) {
  worker(
      [image = std::move(image)]() mutable -> base::Result<std::string> {
        // A plain PNG with the codec's default settings: recognition needs no colour profile.
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        const bool written = writer.write(image->view());
        // Gives up this job's hold on the pixels before recognition starts, which needs only the
        // encoded PNG bytes.
        image.reset();
        if (!written) return base::message(writer.errorString().toStdString());
        return imaging::ocr_bytes(std::vector<uint8_t>(encoded.begin(), encoded.end()));
      },
      [](base::Result<std::string> result) { finish_recognition(result); });
}

void finish_recognition(const base::Result<std::string> &result) {
  if (!result) {
    toast::show(result.error());
    return;
  }
  // Trimming only decides whether there is text: a result of two spaces counts as none, while " Hi
  // " is copied with its spaces.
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

} // namespace capture
