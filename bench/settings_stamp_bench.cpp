// What an interface refresh costs the settings window when nothing it shows changed: one fresh
// stamp (language, capture folder, four shortcut states) and one comparison with the last one.
#include "ui/preferences/window.h"

#include <benchmark/benchmark.h>

namespace {

void BM_SettingsWindowStalenessCheck(benchmark::State &state) {
  ui::preferences::Stamp last = ui::preferences::stamp();
  last.folder = "/home/user/Pictures/Captures/"; // a path compared component by component
  for (auto _ : state) {
    ui::preferences::Stamp fresh = ui::preferences::stamp();
    fresh.folder = "/home/user/Pictures/Captures";
    benchmark::DoNotOptimize(ui::preferences::same(fresh, last));
  }
}
BENCHMARK(BM_SettingsWindowStalenessCheck);

} // namespace
