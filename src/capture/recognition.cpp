#include "capture/recognition.h"

#include "platform/files.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace capture::imaging {
namespace {

// Both models together, so that a line mixing the scripts reads as one.
constexpr const char *kLanguages = "kor+eng";

bool has_language_data(const std::filesystem::path &dir) {
  std::error_code ec;
  return std::filesystem::is_regular_file(dir / "kor.traineddata", ec) &&
         std::filesystem::is_regular_file(dir / "eng.traineddata", ec);
}

// The folder holding the Korean and English models: TESSDATA_PREFIX (the folder itself or its parent,
// both conventions are in use) when it has them, else the distribution's own locations.
std::optional<std::filesystem::path> language_data_dir() {
  std::vector<std::filesystem::path> candidates;
  if (const char *prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) {
    candidates.emplace_back(prefix);
    candidates.emplace_back(std::filesystem::path(prefix) / "tessdata");
  }
  for (const char *dir : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                          "/usr/share/tessdata", "/usr/local/share/tessdata"})
    candidates.emplace_back(dir);
  for (const auto &dir : candidates)
    if (has_language_data(dir)) return dir;
  return std::nullopt;
}

// Transparent pixels would otherwise read as black; text is laid on light backgrounds far more often.
QImage opaque_rgb(const QImage &decoded) {
  if (!decoded.hasAlphaChannel()) return decoded.convertToFormat(QImage::Format_RGB888);
  QImage flat(decoded.size(), QImage::Format_RGB888);
  flat.fill(Qt::white);
  QPainter painter(&flat);
  painter.drawImage(0, 0, decoded);
  painter.end();
  return flat;
}

struct TesseractDeleter {
  void operator()(tesseract::TessBaseAPI *api) const {
    api->End();
    delete api;
  }
};
using Recogniser = std::unique_ptr<tesseract::TessBaseAPI, TesseractDeleter>;

base::Result<Recogniser> make_recogniser() {
  const auto data_dir = language_data_dir();
  if (!data_dir) return base::message("Text recognition data for Korean and English is not installed.");
  // The engine's progress and warning lines would otherwise land on our standard error. Where they go
  // is one setting for the whole process, so it is set once rather than by every concurrent job.
  static std::once_flag quiet;
  std::call_once(quiet, [] { tesseract::TessBaseAPI().SetVariable("debug_file", "/dev/null"); });
  Recogniser api(new tesseract::TessBaseAPI());
  // A model that fails to load is skipped without an error; reading on with one script missing would
  // turn that script's text into noise.
  std::vector<std::string> loaded;
  if (api->Init(data_dir->c_str(), kLanguages, tesseract::OEM_DEFAULT) == 0) api->GetLoadedLanguagesAsVector(&loaded);
  std::sort(loaded.begin(), loaded.end());
  if (loaded != std::vector<std::string>{"eng", "kor"})
    return base::message("Text recognition could not load its language data.");
  // Automatic page layout finds no blocks at all in some Korean-only images; screenshots of text are
  // laid out plainly enough to read as one block.
  api->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
  return api;
}

// The engine keeps coordinates in 16 bits and refuses any image taller than this outright; a long
// scrolling capture is read in bands of at most this many rows.
constexpr int kMaxBandRows = 32767;
// How far above that limit a band may end, so that it ends in the blank space between two lines.
constexpr int kBandEndSearchRows = 2048;

// Pixels of row `y` that stand out from its first pixel: 0 for plain background (with the little
// noise a JPEG leaves in it).
int row_ink(const QImage &image, int y) {
  const uchar *row = image.constScanLine(y);
  int ink = 0;
  for (int x = 1; x < image.width(); ++x)
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(row[3 * x + c]) - int(row[c])) > 24) {
        ++ink;
        break;
      }
  return ink;
}

// Where the band starting at `top` ends (exclusive): the end of the image when it fits, otherwise the
// middle of the longest run of plain rows near the limit, or the least inked row when there is none.
int band_end(const QImage &image, int top) {
  const int limit = top + kMaxBandRows;
  if (limit >= image.height()) return image.height();
  int best_start = 0, best_length = 0, run_length = 0;
  int least_row = limit, least_ink = std::numeric_limits<int>::max();
  for (int y = limit; y > std::max(top, limit - kBandEndSearchRows); --y) {
    const int ink = row_ink(image, y);
    if (ink < least_ink) least_ink = ink, least_row = y;
    run_length = ink == 0 ? run_length + 1 : 0;
    if (run_length > best_length) best_length = run_length, best_start = y;
  }
  return best_length > 0 ? best_start + best_length / 2 : least_row;
}

std::string trimmed_line(const char *text) {
  std::string line = text ? text : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r')) line.pop_back();
  size_t start = 0;
  while (start < line.size() && line[start] == ' ') ++start;
  return line.substr(start);
}

} // namespace

base::Result<std::string> ocr(const std::filesystem::path &path) {
  auto bytes = platform::read_file(path.string());
  if (!bytes) return bytes.failure();
  return ocr_bytes(*bytes);
}

base::Result<std::string> ocr_bytes(const std::vector<uint8_t> &bytes) {
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  QImageReader reader(&buffer);
  const QImage decoded = reader.read();
  if (decoded.isNull()) return base::message(reader.errorString().toStdString());
  const QImage image = opaque_rgb(decoded);

  auto api = make_recogniser();
  if (!api.ok()) return api.failure();
  tesseract::TessBaseAPI &tess = **api;

  std::string text;
  for (int top = 0, bottom; top < image.height(); top = bottom) {
    bottom = band_end(image, top);
    tess.SetImage(image.constScanLine(top), image.width(), bottom - top, 3, int(image.bytesPerLine()));
    // Screen pixels carry no resolution; without one the engine guesses and says so.
    tess.SetSourceResolution(96);
    if (tess.Recognize(nullptr) != 0) return base::message("Text recognition failed.");

    std::unique_ptr<tesseract::ResultIterator> it(tess.GetIterator());
    if (!it) continue;
    do {
      std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
      const std::string line = trimmed_line(raw.get());
      if (line.empty()) continue;
      if (!text.empty()) text += '\n';
      text += line;
    } while (it->Next(tesseract::RIL_TEXTLINE));
  }
  return text;
}

base::Result<std::optional<std::string>> barcode(const raster::RgbaImage &image) {
  if (image.empty()) return std::optional<std::string>();
  if (image.pixels.size() < image.stride() * image.height)
    return base::message("The image holds fewer pixels than its size says.");
  const ZXing::ImageView view(image.pixels.data(), int(image.width), int(image.height), ZXing::ImageFormat::RGBX,
                              int(image.stride()));
  // Two passes: the library's multi-symbol search aborts the process when it compares two linear codes
  // (an assertion in its duplicate check), so linear codes are searched one symbol at a time.
  constexpr std::array<std::pair<ZXing::BarcodeFormats, int>, 2> passes = {{
      {ZXing::BarcodeFormat::QRCode | ZXing::BarcodeFormat::DataMatrix | ZXing::BarcodeFormat::PDF417 |
           ZXing::BarcodeFormat::Aztec,
       8},
      {ZXing::BarcodeFormat::EAN13 | ZXing::BarcodeFormat::EAN8 | ZXing::BarcodeFormat::Code128, 1},
  }};
  try {
    for (const auto &[formats, symbols] : passes) {
      ZXing::DecodeHints hints;
      hints.setFormats(formats).setTryHarder(true).setMaxNumberOfSymbols(uint8_t(symbols));
      for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints))
        if (result.isValid() && !result.text().empty()) return std::optional<std::string>(result.text());
    }
  } catch (const std::exception &e) {
    return base::message(e.what());
  }
  return std::optional<std::string>();
}

} // namespace capture::imaging
