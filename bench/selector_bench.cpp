// The selector's painting on the main thread: the first full paint of a display (its dimmed picture
// made, then painted with the frozen frame), and the repaint a pointer move during a drag causes,
// into a backing-store-like RGB32 image of the display's size.
#include "capture/selector/overlay.h"

#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

capture::selector::Ivars frozen_display(uint32_t width, uint32_t height) {
  capture::selector::Ivars s;
  s.display = {{0, 0, double(width), double(height)}, 1};
  s.image = raster::RgbaImage(width, height);
  for (size_t i = 0; i < s.image.pixels.size(); i += 4) {
    s.image.pixels[i] = uint8_t(i >> 4);
    s.image.pixels[i + 1] = uint8_t(i >> 9);
    s.image.pixels[i + 2] = 0x80;
    s.image.pixels[i + 3] = 255;
  }
  s.pointer = {double(width) / 2, double(height) / 2};
  return s;
}

void BM_SelectorFirstPaint(benchmark::State &state, uint32_t width, uint32_t height) {
  auto s = frozen_display(width, height);
  const auto frame = capture::selector::frame_image(s.image, s.size());
  std::vector<uint8_t> memory;
  QImage backing(int(width), int(height), QImage::Format_RGB32);
  const QRegion all(0, 0, int(width), int(height));
  for (auto _ : state) {
    const QImage dimmed = capture::selector::dimmed_frame(s.image, *frame, memory);
    QPainter painter(&backing);
    capture::selector::paint_overlay(painter, *frame, dimmed, s, all);
    painter.end();
    benchmark::DoNotOptimize(backing.constBits());
  }
}
BENCHMARK_CAPTURE(BM_SelectorFirstPaint, 1920x1080, 1920, 1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SelectorFirstPaint, 3840x2160, 3840, 2160)->Unit(benchmark::kMillisecond)->UseRealTime();

// One pointer move of a drag that grows the rectangle by a few points each way.
void BM_SelectorDragRepaint(benchmark::State &state, uint32_t width, uint32_t height) {
  auto s = frozen_display(width, height);
  const auto frame = capture::selector::frame_image(s.image, s.size());
  std::vector<uint8_t> memory;
  const QImage dimmed = capture::selector::dimmed_frame(s.image, *frame, memory);
  QImage backing(int(width), int(height), QImage::Format_RGB32);
  int step = 0;
  for (auto _ : state) {
    const auto before = s.rect;
    const auto pointer_before = s.pointer;
    const double grow = 3 * (step++ % 100);
    s.rect = capture::screen::Rect{200, 200, 400 + grow, 300 + grow};
    s.pointer = {600 + grow, 500 + grow};
    const QRegion stale = capture::selector::rectangle_damage(before, s.rect) +
                          capture::selector::magnifier_damage(pointer_before, s.size()) +
                          capture::selector::magnifier_damage(s.pointer, s.size());
    QPainter painter(&backing);
    painter.setClipRegion(stale);
    capture::selector::paint_overlay(painter, *frame, dimmed, s, stale);
    painter.end();
    benchmark::DoNotOptimize(backing.constBits());
  }
}
BENCHMARK_CAPTURE(BM_SelectorDragRepaint, 3840x2160, 3840, 2160)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
