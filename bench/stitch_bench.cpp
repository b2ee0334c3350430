// The frame stitcher on a full-HD scrolling run: 80 frames of 1920x1080, each scrolled 300 rows
// further down a varied page.
//   BM_StitchPush/exact        every overlap matches row for row
//   BM_StitchPush/approximate  rows already seen come back re-rendered (colours a step off)
//   BM_StitchPush/unrelated    no frame overlaps the one before: every search runs and gives up
//                              (40 frames a run, as 80 whole frames would pass the size limit)
//   BM_StitchFinish/80x1080p   joining the 24,780 rows of such a run
//   BM_StitchFinish/copy       one plain copy of an image that size, the yardstick for the above
// Counters: peak_MiB is the most memory the run held beyond where it started (frames being made
// included), budget_MiB the joined image plus two frames.
#include "capture/stitch.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080, kScroll = 300, kFrames = 80;
constexpr uint32_t kJoinedRows = kHeight + (kFrames - 1) * kScroll;
constexpr double kMiB = 1024.0 * 1024.0;

uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Row y of the page: runs of 8 pixels of one colour, different on every row.
void page_row(uint32_t y, uint8_t *out) {
  for (uint32_t x = 0; x < kWidth; x += 8) {
    const uint32_t value = uint32_t(mix(uint64_t(y) * kWidth + x)) | 0xff000000u;
    for (uint32_t i = 0; i < 8; ++i) std::memcpy(out + 4 * (x + i), &value, 4);
  }
}

enum class Run { Exact, Rerendered, Unrelated };

// Frame `index` of a run; when re-rendered, the rows an earlier frame showed are slightly off.
raster::RgbaImage frame(uint32_t index, Run run) {
  const bool rerendered = run == Run::Rerendered;
  const uint32_t top = run == Run::Unrelated ? index * 2 * kHeight : index * kScroll;
  raster::RgbaImage image(kWidth, kHeight);
  for (uint32_t y = 0; y < kHeight; ++y) page_row(top + y, image.row(y));
  if (rerendered && index > 0) {
    const uint8_t noise = uint8_t(1 + index % 2);
    for (uint32_t y = 0; y < kHeight - kScroll; ++y) {
      uint8_t *row = image.row(y);
      for (size_t i = 0; i < image.stride(); ++i) row[i] ^= (i % 4 == 3) ? 0 : noise;
    }
  }
  return image;
}

// Freed blocks go straight back to the system, so the resident size shows what is really held.
void return_freed_memory() { mallopt(M_MMAP_THRESHOLD, 256 * 1024); }

double status_mib(const char *field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024.0;
  return 0.0;
}

// Starts a fresh peak: the kernel resets the high-water mark to the current resident size.
double reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_mib("VmRSS:");
}

double budget_mib() { return (double(kJoinedRows) + 2.0 * kHeight) * kWidth * 4 / kMiB; }

void BM_StitchPush(benchmark::State &state, Run run) {
  return_freed_memory();
  const uint32_t frames = run == Run::Unrelated ? kFrames / 2 : kFrames;
  std::optional<capture::stitch::Stitcher> stitcher;
  uint32_t index = frames;
  double base = 0.0, peak = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    if (index == frames) {
      if (stitcher) peak = std::max(peak, status_mib("VmHWM:") - base);
      stitcher.reset();
      base = reset_peak();
      stitcher.emplace(0.2);
      index = 0;
    }
    raster::RgbaImage next = frame(index++, run);
    state.ResumeTiming();

    const auto added = stitcher->push(std::move(next));
    if (!added.ok() || !*added) {
      state.SkipWithError("a frame added no rows");
      break;
    }
  }
  if (index == frames) peak = std::max(peak, status_mib("VmHWM:") - base);
  if (peak > 0.0) state.counters["peak_MiB"] = peak;
  if (run != Run::Unrelated) state.counters["budget_MiB"] = budget_mib();
}

void BM_StitchFinish(benchmark::State &state) {
  return_freed_memory();
  double push_peak = 0.0, finish_peak = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    double base = reset_peak();
    capture::stitch::Stitcher stitcher(0.2);
    for (uint32_t i = 0; i < kFrames; ++i) (void)stitcher.push(frame(i, Run::Exact));
    push_peak = status_mib("VmHWM:") - base;
    base = reset_peak();
    state.ResumeTiming();

    std::optional<raster::RgbaImage> joined = std::move(stitcher).finish();
    benchmark::DoNotOptimize(joined->pixels.data());

    state.PauseTiming();
    finish_peak = status_mib("VmHWM:") - base;
    if (!joined || joined->height != kJoinedRows) state.SkipWithError("wrong joined height");
    joined.reset();
    state.ResumeTiming();
  }
  state.counters["push_peak_MiB"] = push_peak;
  state.counters["finish_peak_MiB"] = finish_peak;
  state.counters["budget_MiB"] = budget_mib();
  state.SetBytesProcessed(int64_t(state.iterations()) * kJoinedRows * kWidth * 4);
}

void BM_StitchFinishCopy(benchmark::State &state) {
  return_freed_memory();
  const size_t bytes = size_t(kJoinedRows) * kWidth * 4;
  std::vector<uint8_t> source(bytes, 7);
  for (auto _ : state) {
    std::vector<uint8_t> copy;
    copy.reserve(bytes);
    copy.insert(copy.end(), source.begin(), source.end());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

} // namespace

BENCHMARK_CAPTURE(BM_StitchPush, exact, Run::Exact)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StitchPush, approximate, Run::Rerendered)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StitchPush, unrelated, Run::Unrelated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StitchFinish)->Name("BM_StitchFinish/80x1080p")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StitchFinishCopy)->Name("BM_StitchFinish/copy")->Unit(benchmark::kMillisecond);
