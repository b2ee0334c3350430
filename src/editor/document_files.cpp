// Reading a document's image from a file, and writing a rendered image to one.

#include "editor/document.h"

#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QString>

#include <array>
#include <memory>

namespace editor::document {

namespace {

bool is_document_format(const QByteArray &format) {
  static const std::array<QByteArray, 7> accepted = {"png", "jpeg", "jpg", "gif", "tiff", "tif", "bmp"};
  return std::find(accepted.begin(), accepted.end(), format.toLower()) != accepted.end();
}

} // namespace

base::Result<Document> Document::open(const std::string &path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return base::message(file.errorString().toStdString());

  // The name may lie about the content (a PNG saved as .jpg), so only the bytes decide.
  QImageReader reader(&file);
  reader.setDecideFormatFromContent(true);
  const QByteArray format = reader.format();
  if (format.isEmpty() || !is_document_format(format)) return base::message("Unsupported image format");

  const QImage decoded = reader.read();
  if (decoded.isNull()) return base::message(reader.errorString().toStdString());
  auto rgba = std::make_shared<const raster::RgbaImage>(raster::RgbaImage::from_qimage(decoded));
  return Document(std::move(rgba));
}

} // namespace editor::document
