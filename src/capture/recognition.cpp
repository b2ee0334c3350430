#include "capture/recognition.h"

#include "capture/text_layout.h"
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
#include <atomic>
#include <functional>
#include <latch>
#include <cmath>
#include <system_error>
#include <thread>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace capture::imaging {
namespace {

// Both models together, so that a line mixing the scripts reads as one.
constexpr const char *kLanguages = "kor+eng";
// Letters are scaled to about this height before reading: the models read small screen text badly.
constexpr double kTargetLetterHeight = 26.0;
// A line read with less confidence than this is read again with letters this much larger, then
// at its own size.
constexpr double kSureConfidence = 80.0;
constexpr double kRetryEnlargement = 1.4;
constexpr int kMargin = 10;
// How far from a crop's typical border colour a border pixel lies when the ground is a picture or a
// gradient rather than a plain fill.
constexpr int kBusyGround = 24;
constexpr int kSourceResolution = 300;
// The confidence a line needs to count as text: more for a few letters, which a textured picture
// easily passes for, than for a longer line.
constexpr int kShortLine = 3;
constexpr float kShortLineConfidence = 60.0f;
constexpr float kLineConfidence = 35.0f;
constexpr float kSymbolsConfidence = 85.0f;
constexpr size_t kMaxEngines = 8;
// Images of at least this many pixels per engine load their engines while their lines are found.
constexpr size_t kPixelsPerEngine = 200'000;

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

// Lines are read on several threads already, each with its own engine; the engine's own OpenMP
// teams on top of that oversubscribe the cores and spin (five times slower here). Where the engine
// was built with OpenMP, its parallel regions are switched off for the calling thread (the setting
// belongs to each thread).
void engine_runs_single_threaded() {
  using SetLevels = void (*)(int);
  static const auto set_levels = reinterpret_cast<SetLevels>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
  if (set_levels) set_levels(0);
}

base::Result<Recogniser> make_recogniser() {
  engine_runs_single_threaded();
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
  if (api->Init(data_dir->c_str(), kLanguages, tesseract::OEM_LSTM_ONLY) == 0) api->GetLoadedLanguagesAsVector(&loaded);
  std::sort(loaded.begin(), loaded.end());
  if (loaded != std::vector<std::string>{"eng", "kor"})
    return base::message("Text recognition could not load its language data.");
  // The engine reads one line at a time: finding the lines is done beforehand, since its own page
  // layout loses Korean paragraphs and interleaves windows that stand side by side.
  api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  // Every line arrives dark on white already; the engine's own inversion test only costs time.
  api->SetVariable("tessedit_do_invert", "0");
  return api;
}

// The distance from the ground that the strongest fifth of a line's marks reach.
int strongest_fifth(const std::array<int, 256> &histogram) {
  int marks = 0;
  for (int d = 25; d < 256; ++d) marks += histogram[size_t(d)];
  for (int d = 255, seen = 0; d >= 25; --d)
    if ((seen += histogram[size_t(d)]) * 5 >= marks) return d;
  return 255;
}

// Dark marks on white from a crop's distances to its background (0 for the background), stretched
// so the line's strongest fifth of marks comes out black, scaled so letters are `scale` times taller,
// with a white margin: the engine finds a line's ends more reliably with room around it.
QImage dark_on_white(QImage distances, double scale) {
  std::array<int, 256> histogram{};
  for (int y = 0; y < distances.height(); ++y) {
    const uchar *q = distances.constScanLine(y);
    for (int x = 0; x < distances.width(); ++x) ++histogram[q[x]];
  }
  const int full = std::max(strongest_fifth(histogram), 48);
  for (int y = 0; y < distances.height(); ++y) {
    uchar *q = distances.scanLine(y);
    for (int x = 0; x < distances.width(); ++x) q[x] = uchar(255 - std::min(255, int(q[x]) * 255 / full));
  }
  if (scale > 1.05)
    distances = distances.scaled(int(std::lround(distances.width() * scale)), int(std::lround(distances.height() * scale)),
                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QImage framed(distances.width() + 2 * kMargin, distances.height() + 2 * kMargin, QImage::Format_Grayscale8);
  framed.fill(255);
  for (int y = 0; y < distances.height(); ++y)
    std::memcpy(framed.scanLine(y + kMargin) + kMargin, distances.constScanLine(y), size_t(distances.width()));
  return framed;
}

// One line of the screen as the engine reads best: dark marks on white, whatever the line's own
// colours (light on dark, white on a coloured button), and letters tall enough for the model. On a
// busy ground (a picture, a gradient) there is a second rendering, measured along the way from the
// ground to the letters' own colour, in which what varies in other directions fades out; which of
// the two reads better is left to the engine's confidence.
std::vector<QImage> normalised_line(const QImage &image, const text_layout::Line &line, double letter_height) {
  const int th = std::max(line.text_height, 1);
  const int pad_x = std::max(4, th / 2), pad_y = std::max(3, th * 2 / 5);
  QRect crop = line.box.adjusted(-pad_x, -pad_y, pad_x, pad_y) & image.rect();
  // Within the line's frame, clear of its rounded ends too: pieces of a button's or a badge's edge
  // read as strokes.
  if (!line.frame.isNull()) {
    const int end = std::max(3, line.frame.height() / 2);
    crop = (crop & line.frame.adjusted(end, 3, -end, -3)) | line.box;
  }
  const double scale = std::clamp(letter_height / double(th), 1.0, 4.0);
  // The background is what the border of the crop mostly shows.
  std::array<std::vector<int>, 3> border;
  const auto sample = [&](int x, int y) {
    const uchar *p = image.constScanLine(y) + 3 * x;
    for (int c = 0; c < 3; ++c) border[size_t(c)].push_back(p[c]);
  };
  for (int x = crop.left(); x <= crop.right(); ++x) sample(x, crop.top()), sample(x, crop.bottom());
  for (int y = crop.top() + 1; y < crop.bottom(); ++y) sample(crop.left(), y), sample(crop.right(), y);
  std::array<int, 3> background{};
  for (int c = 0; c < 3; ++c) {
    auto v = border[size_t(c)];
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    background[size_t(c)] = v[v.size() / 2];
  }
  const auto apart = [&](const uchar *p) {
    return std::max({std::abs(p[0] - background[0]), std::abs(p[1] - background[1]), std::abs(p[2] - background[2])});
  };
  size_t off_ground = 0;
  for (size_t i = 0; i < border[0].size(); ++i) {
    const uchar p[3] = {uchar(border[0][i]), uchar(border[1][i]), uchar(border[2][i])};
    if (apart(p) > kBusyGround) ++off_ground;
  }
  const bool busy = off_ground * 100 >= border[0].size() * 15;

  QImage distances(crop.size(), QImage::Format_Grayscale8);
  std::array<int, 256> histogram{};
  for (int y = 0; y < crop.height(); ++y) {
    const uchar *p = image.constScanLine(crop.top() + y) + 3 * crop.left();
    uchar *q = distances.scanLine(y);
    for (int x = 0; x < crop.width(); ++x, p += 3) ++histogram[q[x] = uchar(apart(p))];
  }
  std::vector<QImage> out{dark_on_white(distances, scale)};
  if (!busy) return out;

  // The letters' colour: the average of the line's strongest fifth of marks.
  const int strong = strongest_fifth(histogram);
  std::array<double, 3> axis{};
  int64_t count = 0;
  for (int y = 0; y < crop.height(); ++y) {
    const uchar *p = image.constScanLine(crop.top() + y) + 3 * crop.left();
    const uchar *q = distances.constScanLine(y);
    for (int x = 0; x < crop.width(); ++x, p += 3)
      if (q[x] >= strong) {
        for (size_t c = 0; c < 3; ++c) axis[c] += p[c] - background[c];
        ++count;
      }
  }
  const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]) / double(std::max<int64_t>(count, 1));
  if (length < 48) return out;
  const double norm = length * double(count);
  for (double &a : axis) a /= norm;
  for (int y = 0; y < crop.height(); ++y) {
    const uchar *p = image.constScanLine(crop.top() + y) + 3 * crop.left();
    uchar *q = distances.scanLine(y);
    for (int x = 0; x < crop.width(); ++x, p += 3)
      q[x] = uchar(std::clamp(int(std::lround((p[0] - background[0]) * axis[0] + (p[1] - background[1]) * axis[1] +
                                              (p[2] - background[2]) * axis[2])),
                              0, 255));
  }
  out.push_back(dark_on_white(distances, scale));
  return out;
}

std::string trimmed_line(const char *text) {
  std::string line = text ? text : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r')) line.pop_back();
  size_t start = 0;
  while (start < line.size() && line[start] == ' ') ++start;
  return line.substr(start);
}

// Whether a read line is text rather than the engine's guess at a picture or a border: the fewer
// letters and digits it holds, the more confident the engine must be (a lone brace in code is
// read with near certainty, a texture passing for a letter or two is not).
bool believable(const std::string &line, float confidence) {
  if (line.empty()) return false;
  int letters = 0;
  for (const QChar c : QString::fromStdString(line))
    if (c.isLetterOrNumber()) ++letters;
  if (letters == 0) return confidence >= kSymbolsConfidence;
  return confidence >= (letters <= kShortLine ? kShortLineConfidence : kLineConfidence);
}

// Reads the lines given by `next` with one engine, until there are none left.
base::Status read_lines(const QImage &image, const std::vector<text_layout::Line> &lines, std::atomic<size_t> &next,
                        std::vector<std::vector<std::string>> &results, std::latch &laid_out) {
  auto api = make_recogniser();
  laid_out.wait(); // the lines are known from here on
  if (!api.ok()) return api.failure();
  tesseract::TessBaseAPI &tess = **api;
  for (size_t i; (i = next.fetch_add(1)) < lines.size();) {
    double best = -1;
    // Of the renderings of a line the one read with more confidence, letter for letter, counts. A
    // line read with doubt is read again with larger letters, then at its own size: the models
    // mistake small Hangul for Latin letters now and then, and not at every size.
    for (const double letter_height : {kTargetLetterHeight, kTargetLetterHeight * kRetryEnlargement, 0.0}) {
      if (best >= kSureConfidence) break;
      for (const QImage &line : normalised_line(image, lines[i], letter_height)) {
        tess.SetPageSegMode(lines[i].several ? tesseract::PSM_SINGLE_BLOCK : tesseract::PSM_SINGLE_LINE);
        tess.SetImage(line.constBits(), line.width(), line.height(), 1, int(line.bytesPerLine()));
        tess.SetSourceResolution(kSourceResolution);
        if (tess.Recognize(nullptr) != 0) continue;
        std::unique_ptr<tesseract::ResultIterator> it(tess.GetIterator());
        if (!it) continue;
        std::vector<std::string> read;
        double weighted = 0, letters = 0;
        do {
          std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
          const std::string text = trimmed_line(raw.get());
          const float confidence = it->Confidence(tesseract::RIL_TEXTLINE);
          const double length = double(QString::fromStdString(text).size());
          weighted += confidence * length, letters += length;
          if (believable(text, confidence)) read.push_back(text);
        } while (it->Next(tesseract::RIL_TEXTLINE));
        const double score = letters > 0 ? weighted / letters : 0;
        if (score > best) best = score, results[i] = std::move(read);
      }
    }
  }
  return {};
}

// Reads the text of the picture that `pixels` gives (opaque RGB), whose size is `size` when known
// beforehand. One engine per thread: an engine is not safe to share. On a screen-sized picture the
// engines load while it is decoded and its lines are found, which takes about as long as loading one.
base::Result<std::string> read_pixels(QSize size, const std::function<base::Result<QImage>()> &pixels) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t area = size.isValid() ? size_t(size.width()) * size_t(size.height()) : 0;
  const size_t early = std::min<size_t>({size_t(cores), kMaxEngines, area / kPixelsPerEngine});
  QImage rgb;
  std::vector<text_layout::Line> lines;
  std::latch laid_out(1);
  std::atomic<size_t> next{0};
  std::vector<std::vector<std::string>> results;
  std::vector<base::Status> outcomes(kMaxEngines);
  std::vector<std::thread> threads;
  const auto add_readers = [&](size_t count) {
    for (size_t t = 0; t < count; ++t) {
      try {
        const size_t slot = threads.size();
        threads.emplace_back([&, slot] { outcomes[slot] = read_lines(rgb, lines, next, results, laid_out); });
      } catch (const std::system_error &) {
        return; // fewer readers: the lines are still all read
      }
    }
  };
  const auto finish_readers = [&] {
    laid_out.count_down();
    for (std::thread &t : threads) t.join();
  };
  if (early > 1) add_readers(early);

  auto decoded = pixels();
  if (!decoded) {
    finish_readers(); // with no lines they read nothing
    return decoded.failure();
  }
  rgb = std::move(decoded).value();
  lines = text_layout::find_lines(rgb);
  results.resize(lines.size());
  // Otherwise an engine takes about as long to load as three lines take to read.
  if (threads.empty()) add_readers(std::min<size_t>({size_t(cores), (lines.size() + 2) / 3, kMaxEngines}));
  // Without any reader thread this one reads.
  if (threads.empty() && !lines.empty()) {
    laid_out.count_down();
    outcomes[0] = read_lines(rgb, lines, next, results, laid_out);
  } else {
    finish_readers();
  }

  if (lines.empty()) {
    // Nothing to read, but a missing model is still an error and not an empty page.
    if (!language_data_dir()) return base::message("Text recognition data for Korean and English is not installed.");
    return std::string();
  }
  // A reader whose engine did not load read nothing; the lines are all read unless none loaded.
  const size_t readers = std::max<size_t>(threads.size(), 1);
  if (std::all_of(outcomes.begin(), outcomes.begin() + long(readers), [](const base::Status &s) { return !s.ok(); }))
    return outcomes[0].failure();

  std::string text;
  for (const auto &read : results)
    for (const std::string &line : read) {
      if (!text.empty()) text += '\n';
      text += line;
    }
  return text;
}

} // namespace

base::Result<std::string> read_text(const QImage &image) {
  return read_pixels(image.size(), [&]() -> base::Result<QImage> {
    return image.format() == QImage::Format_RGB888 ? image : opaque_rgb(image);
  });
}

base::Result<std::string> ocr(const std::filesystem::path &path) {
  auto bytes = platform::read_file(path.string());
  if (!bytes) return bytes.failure();
  return ocr_bytes(*bytes);
}

base::Result<std::string> ocr_bytes(const std::vector<uint8_t> &bytes) {
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  QImageReader reader(&buffer);
  // The header gives the size, so the engines can load while the picture is decoded.
  return read_pixels(reader.size(), [&]() -> base::Result<QImage> {
    const QImage decoded = reader.read();
    if (decoded.isNull()) return base::message(reader.errorString().toStdString());
    return opaque_rgb(decoded);
  });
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
