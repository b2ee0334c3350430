// From a click on the tray icon to the panel painted with 24 recent captures and the thumbnails of
// the 8 it shows. Needs an X display with a tray host (bench/tray-to-panel.sh starts one).
#include "platform/defaults.h"
#include "prefs/capture_folder.h"
#include "recent/recent.h"
#include "ui/status_item.h"
#include "ui/thumbnails.h"
#include "ui/ui.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QThread>

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Runs the event loop until `done` holds, and returns false after the timeout. The condition is
// tested first, so one that already holds returns at once without handling an event.
bool pump_until(const std::function<bool()> &done, int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Screenshot-like pictures of a 1920x1080 display: panels, text-like strokes, a photo-like area.
void fill_folder(const std::filesystem::path &folder) {
  // The fixed seed makes the same 24 pictures in each folder it fills.
  QRandomGenerator random(11);
  for (int i = 0; i < 24; ++i) {
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(236, 238, 242));
    QPainter p(&image);
    p.fillRect(0, 0, 1920, 32, QColor(40, 44, 52));
    // Strokes start 30 to 89 pixels apart and are 12 to 69 wide, so some run together. The
    // furthest ends at 968, short of the photo area at 1000.
    for (int y = 60; y < 1040; y += 22)
      for (int x = 80; x < 900; x += int(random.bounded(30, 90)))
        p.fillRect(x, y, int(random.bounded(12, 70)), 12, QColor(60, 60, 70));
    // The hue shifts by 40 degrees per picture, so the base pattern returns after nine; the random
    // saturation still differs.
    for (int y = 80; y < 700; y += 4)
      for (int x = 1000; x < 1800; x += 4)
        p.fillRect(x, y, 4, 4, QColor::fromHsv((x + y + i * 40) % 360, 120 + int(random.bounded(100)), 200));
    p.end();
    // Numbers run from 10 to 33, always two digits, so names sort in the order written.
    // BM_ThumbnailDecode opens the first by its name.
    const auto path = folder / ("Tovrane Shot 2026-12-17 at 09." + std::to_string(10 + i) + ".png");
    image.save(QString::fromStdString(path.string()), "png", 1);
  }
}

struct Session {
  std::filesystem::path folder;
  xcb_connection_t *x = nullptr;
  QRect icon;
  // Lives in the session rather than in the benchmark, so only the first opening of the whole
  // process counts as cold, not the first of each repetition.
  bool cold_done = false;
  double cold_ms = 0;
};

Session *session() {
  // Built on the first call and kept until the process ends, so all repetitions share one
  // installed interface, folder and icon position.
  static Session *s = [] {
    auto *made = new Session;
    made->folder = std::filesystem::temp_directory_path() / ("tovrane-panel-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(made->folder);
    fill_folder(made->folder);
    platform::Defaults::standard().set_string_array("AppleLanguages", {"en"});
    // Returning here leaves `x` null, which the benchmark takes as a failed setup and skips.
    if (!prefs::adopt(made->folder.string())) return made;
    ui::install();
    // Embedded: the tray host gave it its size inside the bar.
    pump_until([] { return ui::icon_geometry().width() >= 16 && ui::icon_geometry().top() >= 0; }, 10000);
    made->icon = ui::icon_geometry();
    made->x = xcb_connect(nullptr, nullptr);
    return made;
  }();
  return s;
}

// Sends input through the XTEST extension, so the server delivers it like a real device's. For a
// motion, detail 0 means absolute coordinates; for a button it is the button number and `at` goes
// unused.
void fake(xcb_connection_t *x, uint8_t type, uint8_t detail, QPoint at = {}) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  xcb_test_fake_input(x, type, detail, XCB_CURRENT_TIME, root, int16_t(at.x()), int16_t(at.y()), 0);
  // xcb buffers requests, so without the flush the click could sit unsent while the clock runs.
  xcb_flush(x);
}

bool panel_complete() {
  // The 24 must match the number of files fill_folder writes.
  if (!ui::MENU || !ui::MENU->popover->isVisible() || recent::STORE.loading || recent::STORE.entries.size() != 24) return false;
  int images = 0;
  // Entries without an image don't count, so the panel is complete only once eight pictures are
  // really there.
  for (const auto &[path, entry] : ui::thumbnails::ENTRIES) images += entry.image ? 1 : 0;
  return images == 8;
}

void BM_TrayClickToPanel(benchmark::State &state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no X display");
    return;
  }
  Session *s = session();
  if (!s->x || s->icon.width() < 16) {
    state.SkipWithError("no tray icon (run bench/tray-to-panel.sh)");
    return;
  }
  fake(s->x, XCB_MOTION_NOTIFY, 0, s->icon.center());
  // Waits until Qt sees the pointer on the icon, so the clicks land there and the travel is not
  // timed.
  pump_until([&] { return QCursor::pos() == s->icon.center(); }, 2000);
  for (auto _ : state) {
    // Each iteration starts from a closed panel; closing and settling happen before the clock
    // starts.
    ui::dismiss_panel();
    pump_until([] { return !QApplication::activePopupWidget(); }, 2000);
    QThread::msleep(50); // the previous opening's workers are done
    QCoreApplication::processEvents();

    const auto start = std::chrono::steady_clock::now();
    fake(s->x, XCB_BUTTON_PRESS, 1);
    fake(s->x, XCB_BUTTON_RELEASE, 1);
    if (!pump_until(panel_complete, 5000)) {
      int images = 0;
      for (const auto &[path, entry] : ui::thumbnails::ENTRIES) images += entry.image ? 1 : 0;
      const std::string why = "the panel did not complete: shown " + std::to_string(ui::MENU->popover->isVisible()) +
                              ", loading " + std::to_string(recent::STORE.loading) + ", entries " +
                              std::to_string(recent::STORE.entries.size()) + ", thumbnails " + std::to_string(images) +
                              ", icon " + std::to_string(s->icon.x()) + "," + std::to_string(s->icon.y());
      state.SkipWithError(why.c_str());
      return;
    }
    // repaint() paints before it returns, whereas update() would only queue the work past the end
    // of the timing.
    ui::MENU->popover->repaint(); // painted with everything it shows now
    const auto end = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(seconds);
    // The very first opening decodes every picture; later ones find them in the thumbnail store.
    if (!s->cold_done) {
      s->cold_done = true;
      s->cold_ms = seconds * 1000;
    }
  }
  state.counters["first_opening_ms"] = s->cold_ms;
  ui::dismiss_panel();
}

} // namespace

// Fixed counts give 45 openings, of which one is cold; manual time reports only the click-to-paint
// span.
BENCHMARK(BM_TrayClickToPanel)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15)->Repetitions(3)->ReportAggregatesOnly(false);

namespace {
// One row's thumbnail from a 1920x1080 capture, on one thread.
void BM_ThumbnailDecode(benchmark::State &state) {
  // A prefix of its own keeps the final remove_all away from the session's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("tovrane-thumb-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  fill_folder(folder);
  const std::string path = (folder / "Tovrane Shot 2026-12-17 at 09.10.png").string();
  for (auto _ : state) {
    // Argument 0 times the thumbnail decoder at row size; 1 times a plain full-size read of the
    // same file for comparison.
    if (state.range(0) == 0) benchmark::DoNotOptimize(ui::thumbnails::decode(path, QSize(104, 76)));
    else benchmark::DoNotOptimize(QImageReader(QString::fromStdString(path)).read());
  }
  std::filesystem::remove_all(folder);
}
} // namespace
BENCHMARK(BM_ThumbnailDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
