// Resize Image on a screen-sized capture: the usual shapes, and the long thin ones of the same
// pixel count, which must cost about what their pixels cost.
#include "annotated_picture.h"
#include "editor/document_imaging.h"

#include <benchmark/benchmark.h>

namespace {

namespace imaging = editor::document::imaging;

void BM_Resize(benchmark::State &state, uint32_t width, uint32_t height) {
  const raster::RgbaImage source = bench::screenshot_like(1920, 1080);
  for (auto _ : state) {
    auto resized = imaging::resize(source, width, height, imaging::Filter::lanczos3);
    benchmark::DoNotOptimize(resized->pixels.data());
  }
  state.counters["Mpx"] = double(width) * height / 1e6;
}

} // namespace

BENCHMARK_CAPTURE(BM_Resize, 1080p_to_2160p, 3840, 2160)->Name("BM_Resize/1080p_to_3840x2160")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resize, 1080p_to_960x540, 960, 540)->Name("BM_Resize/1080p_to_960x540")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resize, 1080p_to_8000x8000, 8000, 8000)->Name("BM_Resize/1080p_to_8000x8000")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resize, 1080p_to_1x64M, 1, 64'000'000)->Name("BM_Resize/1080p_to_1x64000000")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resize, 1080p_to_64Mx1, 64'000'000, 1)->Name("BM_Resize/1080p_to_64000000x1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resize, 1080p_to_2x32M, 2, 32'000'000)->Name("BM_Resize/1080p_to_2x32000000")->Unit(benchmark::kMillisecond);
