// One pointer move while a rectangle is dragged over a 4K capture in an editor window, from the
// event to the repainted window image.
#include "annotated_picture.h"
#include "editor/document.h"
#include "editor/native.h"
#include "editor/ui/canvas.h"
#include "editor/ui/windows.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

#include <chrono>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

using namespace editor::document;

// A screenshot-like base and 50 items: shapes of every kind, three labels and a blur.
Document annotated(uint32_t width, uint32_t height) {
  Document doc(std::make_shared<const raster::RgbaImage>(bench::screenshot_like(width, height)));
  // A fixed seed gives the same picture on each run, so timings from different runs compare.
  std::mt19937 random(11);
  const auto coordinate = [&](uint32_t limit) { return float(random() % limit); };
  const uint8_t kinds[] = {tool::arrow, tool::rectangle, tool::ellipse, tool::line, tool::pen};
  // The 46 shapes and the four items add_labels_and_blur appends make up the 50.
  for (int i = 0; i < 46; ++i) {
    Item item;
    item.style.colour = 0xFF000000u | (random() & 0xFFFFFF);
    item.style.width = float(2 + random() % 8);
    const uint8_t kind = kinds[i % 5];
    item.content = Shape{kind};
    // Starts stay 400 and 300 short of the far edges, so width and height must exceed those values
    // or the unsigned subtraction wraps. At 3840x2160 the furthest end point is 3439 + 40 + 359 =
    // 3838 across and 1859 + 30 + 269 = 2158 down, still inside.
    const Point start{coordinate(width - 400), coordinate(height - 300)};
    if (kind == tool::pen) {
      for (int k = 0; k < 40; ++k) item.points.push_back({start.x + float(k * 8), start.y + 60 * std::sin(float(k) / 4)});
    } else {
      item.points = {start, {start.x + 40 + coordinate(360), start.y + 30 + coordinate(270)}};
    }
    doc.items.push_back(item);
  }
  bench::add_labels_and_blur(doc);
  return doc;
}

// Counts the canvas's paints, so the figure is known to include one per move.
class PaintCounter : public QObject {
public:
  int paints = 0;
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // False passes the event on to the canvas; true would swallow the paint being counted.
    return false;
  }
};

void send_mouse(QWidget *target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
  // A move names no causing button; the held one travels in `buttons`, which is how Qt tells a
  // drag from a hover.
  QMouseEvent event(type, at, target->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                    buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

void BM_CanvasDrag(benchmark::State &state, uint32_t width, uint32_t height) {
  Document doc = annotated(width, height);
  if (!editor::ui::open_window(editor::ui::Source::capture("Tovrane Shot bench.png"), false, nullptr, std::move(doc))) {
    state.SkipWithError("no window");
    return;
  }
  // Taking the first entry finds this window only while the map holds no other, which is why each
  // run ends by clearing it.
  QWidget *window = editor::ui::WINDOWS.begin()->second.get();
  editor::ui::Canvas *canvas = editor::ui::canvas_of(window);
  // The shown image is the rendered document, as after any edit.
  if (!canvas->session().refresh()) {
    state.SkipWithError("no render");
    return;
  }
  canvas->session().set_tool(tool::rectangle);
  const auto shown = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Qt paints only exposed windows, so wait for that, but for no more than five seconds.
  while (!(window->windowHandle() && window->windowHandle()->isExposed()) && std::chrono::steady_clock::now() < shown)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  QApplication::processEvents();
  PaintCounter counter;
  // Installed after the pending events are drained, so the window's first paints stay out of the
  // count.
  canvas->installEventFilter(&counter);
  const QRectF image = canvas->placement().image;
  const QPointF start = image.topLeft() + QPointF(image.width() * 0.3, image.height() * 0.3);
  send_mouse(canvas, QEvent::MouseButtonPress, start, Qt::LeftButton);
  QApplication::processEvents();
  int step = 0;
  for (auto _ : state) {
    ++step;
    // Consecutive targets differ because step % 2 flips each time: (207, 145), (200, 150), (207,
    // 140), and so on, repeating after six.
    const QPointF to = start + QPointF(200 + (step % 2) * 7, 140 + (step % 3) * 5);
    send_mouse(canvas, QEvent::MouseMove, to, Qt::LeftButton);
    // sendEvent returns once the move is handled; a repaint requested through update() is only
    // queued, so it has to be run here to fall inside the timing.
    QApplication::processEvents();
  }
  state.counters["paints_per_move"] = double(counter.paints) / double(std::max<int64_t>(step, 1));
  state.counters["damage_px"] = double(canvas->last_damage().width()) * canvas->last_damage().height();
  canvas->removeEventFilter(&counter);
  send_mouse(canvas, QEvent::MouseButtonRelease, start + QPointF(10, 10), Qt::NoButton);
  window->close();
  QApplication::processEvents();
  editor::ui::WINDOWS.clear();
  QApplication::processEvents();
}

} // namespace

BENCHMARK_CAPTURE(BM_CanvasDrag, 2160p, 3840, 2160)->Name("BM_CanvasDrag/2160p")->Unit(benchmark::kMillisecond);
