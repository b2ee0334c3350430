/*
 * Places an inserted picture within the base image and asks the user which file to insert. The two
 * functions share no state: the placement is plain arithmetic on four sizes, while the chooser
 * blocks in a modal dialog until the user answers.
 */
#include "editor/ui/insert_image.h"

#include "prefs/prefs.h"

#include <QFileDialog>
#include <QImageReader>
#include <QStringList>

#include <algorithm>

namespace editor::ui {

std::pair<editor::document::Point, editor::document::Point> insert_points(float base_width, float base_height,
                                                                          float width, float height) {
  // The tighter axis sets one scale for both, which keeps the aspect. A 4000 × 1000 picture in a
  // 1000 × 800 image gives min(0.125, 0.4, 1) = 0.125, so 500 × 125 from (250, 337.5) to (750,
  // 462.5).
  const float scale = std::min({base_width / (2 * width), base_height / (2 * height), 1.0f});
  const editor::document::Point first{(base_width - scale * width) / 2, (base_height - scale * height) / 2};
  return {first, {first.x + scale * width, first.y + scale * height}};
}

std::optional<base::Result<std::string>> choose_insert_image() {
  QStringList patterns;
  for (const QByteArray &format : QImageReader::supportedImageFormats()) patterns << "*." + QString::fromLatin1(format);
  QFileDialog panel;
  panel.setOption(QFileDialog::DontUseNativeDialog);
  panel.setAcceptMode(QFileDialog::AcceptOpen);
  panel.setFileMode(QFileDialog::ExistingFile);
  panel.setWindowModality(Qt::ApplicationModal);
  panel.setWindowTitle(QString::fromStdString(prefs::text("Insert Image", "이미지 삽입")));
  panel.setNameFilter(QString::fromStdString(prefs::text("Images", "이미지")) + " (" + patterns.join(' ') + ")");
  if (panel.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = panel.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return base::Result<std::string>(base::message("Missing input image"));
  return base::Result<std::string>(chosen.front().toStdString());
}

} // namespace editor::ui
