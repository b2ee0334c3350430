// What the user waits for after "ocr" and the selector's code reading: a full-screen capture of a
// text-heavy window, read by the worker.
#include "capture/recognition.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

QImage text_screen() {
  QImage screen(1920, 1080, QImage::Format_RGB32);
  screen.fill(QColor(246, 247, 249));
  QPainter painter(&screen);
  QFont font("Noto Sans CJK KR");
  font.setPixelSize(15);
  painter.setFont(font);
  painter.setPen(QColor(30, 30, 30));
  for (int row = 0; row < 24; ++row)
    painter.drawText(80, 80 + row * 36,
                     row % 2 ? "캡처한 화면의 글자를 읽어 클립보드에 복사합니다 — 단축키와 저장 폴더 설정"
                             : "Captured text is copied to the clipboard; shortcuts and the capture folder are in Settings");
  painter.end();
  return screen;
}

// A noisy ground: a purple-to-orange gradient with grain, as a sale banner or a compressed
// photograph has, and a few lines of text over it.
QImage noisy_screen(QSize size, int lines) {
  QImage screen(size, QImage::Format_RGB32);
  uint32_t state = 2026;
  for (int y = 0; y < size.height(); ++y) {
    QRgb *row = reinterpret_cast<QRgb *>(screen.scanLine(y));
    for (int x = 0; x < size.width(); ++x) {
      state = state * 1664525u + 1013904223u;
      const int grain = int(state >> 24) % 91 - 45;
      const int t = x * 255 / size.width();
      row[x] = qRgb(std::clamp(120 + t / 2 + grain, 0, 255), std::clamp(40 + t / 3 + grain, 0, 255),
                    std::clamp(170 - t / 2 + grain, 0, 255));
    }
  }
  QPainter painter(&screen);
  QFont font("Noto Sans CJK KR");
  const char *texts[] = {"Summer sale ends tonight", "Save up to 40 percent on every plan", "여름 세일 오늘 마감",
                         "Free shipping on orders over $50", "5만 원 이상 구매 시 무료 배송"};
  int y = size.height() / (lines + 1);
  for (int i = 0; i < lines; ++i, y += size.height() / (lines + 1)) {
    font.setPixelSize(i == 0 ? 40 : 20);
    font.setBold(i == 0);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(40, y, texts[i % 5]);
  }
  painter.end();
  return screen;
}

std::vector<uint8_t> png_bytes(const QImage &image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return {png.begin(), png.end()};
}

void read_each_time(benchmark::State &state, const std::vector<uint8_t> &bytes) {
  for (auto _ : state) {
    auto text = capture::imaging::ocr_bytes(bytes);
    if (!text.ok()) state.SkipWithError(text.error().c_str());
    benchmark::DoNotOptimize(text);
  }
}

void BM_OcrFullScreenPng(benchmark::State &state) { read_each_time(state, png_bytes(text_screen())); }
BENCHMARK(BM_OcrFullScreenPng)->Unit(benchmark::kMillisecond)->Iterations(3);

// A busy ground must not multiply the work: a banner of grain and a screen full of it cost no more
// than the text they carry.
void BM_OcrNoisyBanner(benchmark::State &state) { read_each_time(state, png_bytes(noisy_screen({720, 300}, 3))); }
BENCHMARK(BM_OcrNoisyBanner)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OcrNoisyFullScreen(benchmark::State &state) { read_each_time(state, png_bytes(noisy_screen({1920, 1080}, 5))); }
BENCHMARK(BM_OcrNoisyFullScreen)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BarcodeFullScreenNoCode(benchmark::State &state) {
  const raster::RgbaImage image = raster::RgbaImage::from_qimage(text_screen());
  for (auto _ : state) {
    auto found = capture::imaging::barcode(image);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_BarcodeFullScreenNoCode)->Unit(benchmark::kMillisecond);

// Every PNG screen of the folder TOVRANE_OCR_SET, each read once: what the slowest of a varied set of
// screens costs. With TOVRANE_OCR_READINGS set, the text read from NAME.png is written there as
// NAME.txt for scripts/ocr-eval/evaluate.py to score.
bool register_screen_set() {
  const char *folder = std::getenv("TOVRANE_OCR_SET");
  if (!folder || !*folder) return false;
  std::vector<std::filesystem::path> pictures;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().extension() == ".png") pictures.push_back(entry.path());
  std::sort(pictures.begin(), pictures.end());
  for (const auto &picture : pictures) {
    const std::string name = "BM_OcrScreen/" + picture.stem().string();
    benchmark::RegisterBenchmark(name.c_str(), [picture](benchmark::State &state) {
      std::ifstream file(picture, std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      std::string read;
      for (auto _ : state) {
        auto text = capture::imaging::ocr_bytes(bytes);
        if (!text.ok()) state.SkipWithError(text.error().c_str());
        else read = *text;
        benchmark::DoNotOptimize(text);
      }
      if (const char *readings = std::getenv("TOVRANE_OCR_READINGS"); readings && *readings)
        std::ofstream(std::filesystem::path(readings) / (picture.stem().string() + ".txt")) << read;
    })->Unit(benchmark::kMillisecond)->Iterations(1);
  }
  return true;
}
[[maybe_unused]] const bool screen_set = register_screen_set();

} // namespace
