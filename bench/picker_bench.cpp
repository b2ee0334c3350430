// The window picker from its global shortcut to a gallery that lists every window and shows the
// thumbnails of its visible tiles. Needs an X display with the windows to list open;
// bench/picker-open.sh starts a private session with 20 terminals and runs this.
#include "app/actions.h"
#include "capture/capture.h"
#include "capture/picker/panel.h"
#include "capture/picker/picker.h"
#include "hotkeys/hotkeys.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using capture::picker::PICKER;

// Listed, and every tile near the visible part has its thumbnail (or its answer, when it failed).
bool gallery_ready(size_t windows) {
  if (!PICKER || PICKER->loading || PICKER->in_flight || PICKER->items.size() < windows) return false;
  const QScrollArea *scroll = PICKER->panel->scroll_view();
  const double top = scroll->verticalScrollBar()->value() - capture::picker::metrics::PRELOAD_BAND;
  const double bottom = top + scroll->viewport()->height() + 2 * capture::picker::metrics::PRELOAD_BAND;
  for (const auto &tile : PICKER->tiles)
    if (tile.frame.y < bottom && tile.frame.y + tile.frame.height > top && !PICKER->requested.contains(tile.window_id))
      return false;
  return true;
}

bool pump_until(const std::function<bool()> &done, int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

void BM_PickerOpen(benchmark::State &state) {
  const size_t windows = size_t(state.range(0));
  if (!std::getenv("DISPLAY") || QGuiApplication::platformName() != "xcb") {
    state.SkipWithError("needs an X display (bench/picker-open.sh)");
    return;
  }
  capture::Hooks roads;
  roads.open_picker = capture::picker::open;
  capture::set_hooks(roads);
  hotkeys::set_hooks({app::start_shortcut});
  hotkeys::register_all();
  if (!hotkeys::ACTIVE.has(app::CaptureKind::Window)) {
    state.SkipWithError("the Window shortcut could not be registered");
    return;
  }
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    QProcess::execute("xdotool", {"key", "alt+shift+w"});
    if (!pump_until([windows] { return gallery_ready(windows); }, 20000)) {
      state.SkipWithError(PICKER ? "the gallery did not list every window" : "the picker did not open");
      break;
    }
    QCoreApplication::processEvents(); // paints the last thumbnail
    QGuiApplication::sync();
    state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    state.counters["listed"] = double(PICKER->items.size());
    state.counters["thumbnails"] = double(PICKER->thumbnails.size());
    capture::picker::dismiss();
    pump_until([] { return false; }, 300); // the panel goes and the screen settles
  }
  hotkeys::unregister_all();
  capture::set_hooks({});
}

} // namespace

BENCHMARK(BM_PickerOpen)->Arg(20)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
