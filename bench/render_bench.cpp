// Full re-render of an annotated screenshot, as the editor does after every change.
#include "annotated_picture.h"
#include "editor/document.h"
#include "editor/native.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

using namespace editor::document;

// A screenshot-like base (flat panels with some texture) and a fixed mix of annotations.
Document annotated(uint32_t width, uint32_t height) {
  Document doc(std::make_shared<const raster::RgbaImage>(bench::screenshot_like(width, height)));

  // The fixed seed keeps the annotations identical from run to run.
  std::mt19937 random(7);
  const auto coordinate = [&](uint32_t limit) { return float(random() % limit); };
  const uint8_t kinds[] = {tool::arrow, tool::rectangle, tool::ellipse, tool::line, tool::pen};
  for (int i = 0; i < 50; ++i) {
    Item item;
    item.style.colour = 0xFF000000u | (random() & 0xFFFFFF);
    item.style.width = float(2 + random() % 8);
    const uint8_t kind = kinds[i % 5];
    // Arrows are never filled. Multiples of 3 below 50 number 17, and four of them (0, 15, 30, 45)
    // are arrows, so 13 items get the fill.
    item.style.fill = kind != tool::arrow && i % 3 == 0;
    item.content = Shape{kind};
    // Needs a picture larger than 400x300. At 1920x1080 the furthest end is 1519 + 40 + 359 = 1918
    // across and 779 + 30 + 269 = 1078 down.
    const Point start{coordinate(width - 400), coordinate(height - 300)};
    if (kind == tool::pen) {
      // A pen stroke is 40 points spread over 312 pixels, a sine wave 60 high either way.
      for (int k = 0; k < 40; ++k)
        item.points.push_back({start.x + float(k * 8), start.y + 60 * std::sin(float(k) / 4)});
    } else {
      item.points = {start, {start.x + 40 + coordinate(360), start.y + 30 + coordinate(270)}};
    }
    doc.items.push_back(item);
  }
  bench::add_labels_and_blur(doc);
  return doc;
}

void BM_Render(benchmark::State &state, uint32_t width, uint32_t height) {
  // Built once outside the loop, so only render() is timed.
  const Document doc = annotated(width, height);
  for (auto _ : state) {
    raster::RgbaImage rendered = doc.render();
    benchmark::DoNotOptimize(rendered.pixels.data());
  }
}

} // namespace

BENCHMARK_CAPTURE(BM_Render, 1080p, 1920, 1080)->Name("BM_Render/1080p")->Unit(benchmark::kMillisecond);
// Four times the pixels under equally many items of the same sizes, which shows how the cost grows
// with the picture.
BENCHMARK_CAPTURE(BM_Render, 2160p, 3840, 2160)->Name("BM_Render/2160p")->Unit(benchmark::kMillisecond);
