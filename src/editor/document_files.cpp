// Reading a document's image from a file, and writing a rendered image to one.

#include "editor/document.h"

#include "platform/files.h"
#include "platform/os_error.h"
#include "raster/write.h"
#include "raster/writer.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>

namespace editor::document {

namespace {

bool is_document_format(const QByteArray &format) {
  static const std::array<QByteArray, 7> accepted = {"png", "jpeg", "jpg", "gif", "tiff", "tif", "bmp"};
  return std::find(accepted.begin(), accepted.end(), format.toLower()) != accepted.end();
}

// What an extension names: one of the writable formats, a known image format that we do not
// write, or nothing at all.
struct Named {
  std::optional<raster::Format> writable;
  bool known = false;
};

Named format_for_extension(const QString &extension) {
  const QString e = extension.toLower();
  if (e == "png") return {raster::Format::Png, true};
  if (e == "jpg" || e == "jpeg" || e == "jpe" || e == "jfif") return {raster::Format::Jpeg, true};
  if (e == "gif") return {raster::Format::Gif, true};
  if (e == "tif" || e == "tiff") return {raster::Format::Tiff, true};
  if (e == "bmp" || e == "dib") return {raster::Format::Bmp, true};
  static const std::array<const char *, 18> others = {"webp", "avif", "heic", "heif", "ico", "cur", "icns", "tga",
                                                      "dds", "hdr", "exr", "qoi", "ppm", "pgm", "pbm", "pnm",
                                                      "xpm", "xbm"};
  const QByteArray bytes = e.toLatin1();
  const bool known = std::any_of(others.begin(), others.end(), [&](const char *name) { return bytes == name; }) ||
                     QImageReader::supportedImageFormats().contains(bytes);
  return {std::nullopt, known};
}

// Qt turns away any picture that decodes to more than 128 MiB, which is less than the tall
// scrolling captures this program saves itself (up to 384 MiB) and than a picture resized to the
// largest size the editor allows (256 MiB). The bar is raised once, before the first decode, and
// stays low enough that a header claiming absurd dimensions is still refused.
constexpr int decode_limit_mib = 512;

void allow_large_pictures() {
  [[maybe_unused]] static const bool raised = [] {
    const int current = QImageReader::allocationLimit();
    if (current != 0 && current < decode_limit_mib) QImageReader::setAllocationLimit(decode_limit_mib);
    return true;
  }();
}

constexpr const char *kOutOfMemory = "Out of memory";

// The decoders report a picture they could not allocate as unreadable data; when a picture of that
// size cannot be allocated now either, memory is what ran out.
bool no_room_for(const QSize &size) {
  if (!size.isValid() || size.isEmpty()) return false;
  return QImage(size, QImage::Format_ARGB32).isNull();
}

bool exceeds_decode_bound(const QSize &size) {
  const int limit_mib = QImageReader::allocationLimit();
  if (limit_mib <= 0 || !size.isValid()) return false;
  return uint64_t(size.width()) * uint64_t(size.height()) * 4 > uint64_t(limit_mib) << 20;
}

// Qt describes some failed writes only as "Unknown error" (a short write, a failed flush); the
// system's own error says why.
std::string write_failure(const QSaveFile &file, int error_number) {
  if (error_number != 0) return platform::os_error_text(error_number);
  return file.errorString().toStdString();
}

} // namespace

base::Result<Document> Document::open(const std::string &path) {
  allow_large_pictures();
  // Only a regular file, opened without waiting: this runs on the main thread too (Insert Image),
  // where a FIFO or a device would otherwise hold the whole program in open() or read().
  auto opened = platform::open_regular(path);
  if (!opened) return opened.failure();
  QFile file;
  if (!file.open(opened->get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    return base::message(file.errorString().toStdString());
  opened->release();

  // The name may lie about the content (a PNG saved as .jpg), so only the bytes decide.
  QImageReader reader(&file);
  reader.setDecideFormatFromContent(true);
  const QByteArray format = reader.format();
  if (format.isEmpty() || !is_document_format(format)) return base::message("Unsupported image format");

  auto image = decode_rgba(reader);
  if (!image) return image.failure();
  return Document(std::move(*image));
}

base::Result<raster::SharedImage> decode_rgba(QImageReader &reader) {
  // A small file may promise a huge picture: running out of memory anywhere here is a message,
  // never the end of the program and never an empty document.
  try {
    const QSize size = reader.size();
    // Not every decoder holds to the reader's allocation bound (GIF allocates its whole logical
    // screen first), so a header promising more is refused before decoding.
    if (exceeds_decode_bound(size)) return base::message("Image dimensions exceed the supported range");
    const QImage decoded = reader.read();
    if (decoded.isNull()) {
      if (no_room_for(size)) return base::message(kOutOfMemory);
      return base::message(reader.errorString().toStdString());
    }
    auto rgba = std::make_shared<const raster::RgbaImage>(raster::RgbaImage::from_qimage(decoded));
    if (rgba->empty()) return base::message(kOutOfMemory);
    return raster::SharedImage(std::move(rgba));
  } catch (const std::bad_alloc &) {
    return base::message(kOutOfMemory);
  }
}


base::Status export_image(const raster::RgbaImage &image, const std::string &path) {
  const QString file_path = QString::fromStdString(path);
  const QString extension = QFileInfo(file_path).suffix();
  if (extension.isEmpty()) return base::message("The file name has no extension to choose an image format by");
  const Named named = format_for_extension(extension);
  if (!named.known) return base::message("The image format of extension \"" + extension.toStdString() + "\" is unknown");
  if (!named.writable) return base::message("Unsupported image format");

  raster::MemoryWriter encoded;
  if (auto written = raster::write(image, encoded, *named.writable); !written) return written;

  if (file_path.isEmpty() || QFileInfo(file_path).fileName().isEmpty()) return base::message("Invalid output path");
  // The bytes go to a temporary file beside the target and replace it only when complete, so a
  // failed export never leaves a truncated picture under the user's name. The explicit flush
  // matters: QSaveFile's commit reports success even when its own final flush fails (a full disk),
  // and then moves the cut-short file into place.
  QSaveFile file(file_path);
  if (!file.open(QIODevice::WriteOnly)) return base::message(file.errorString().toStdString());
  const std::vector<uint8_t> &bytes = encoded.bytes();
  errno = 0;
  const bool written = file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) ==
                           qint64(bytes.size()) &&
                       file.flush();
  if (!written) {
    const std::string failure = write_failure(file, errno);
    file.cancelWriting();
    return base::message(failure);
  }
  errno = 0;
  if (!file.commit() || file.error() != QFileDevice::NoError) return base::message(write_failure(file, errno));
  return {};
}

} // namespace editor::document
