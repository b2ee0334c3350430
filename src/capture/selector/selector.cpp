#include "capture/selector/selector.h"

#include "capture/selector/canvas.h"
#include "capture/selector/overlay.h"
#include "prefs/prefs.h"
#include "toast/toast.h"

#include <QCoreApplication>
#include <QCursor>
#include <QTimer>

#include <chrono>

namespace capture::selector {

std::vector<QPointer<SelectorPanel>> WINDOWS;

namespace {

using Clock = std::chrono::steady_clock;

// How long closed panels wait, hidden, for the next selector on the same displays. A new window
// gets a fresh backing store, which its first paint faults in page by page: on a 1080p display
// that took longer than the freeze and the rest of the opening together.
constexpr auto KEEP = std::chrono::seconds(5);

struct Kept {
  QPointer<SelectorPanel> panel;
  Clock::time_point since;
};

// Main-thread storage: the closed panels being kept, oldest first.
std::vector<Kept> KEPT;
bool DROP_PENDING = false;

void drop_stale() {
  DROP_PENDING = false;
  const Clock::time_point now = Clock::now();
  std::erase_if(KEPT, [&](const Kept &k) {
    if (k.panel && now - k.since < KEEP) return false;
    if (k.panel) k.panel->deleteLater();
    return true;
  });
  if (KEPT.empty()) return;
  DROP_PENDING = true;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(KEPT.front().since + KEEP - now);
  QTimer::singleShot(std::max(left, std::chrono::milliseconds(0)) + std::chrono::milliseconds(50), Qt::PreciseTimer,
                     QCoreApplication::instance(), drop_stale);
}

// A kept panel that covers exactly `frame`, taken out of the kept ones.
SelectorPanel *kept_panel(const screen::Rect &frame) {
  const QRect wanted(int(frame.x), int(frame.y), int(frame.width), int(frame.height));
  for (auto it = KEPT.begin(); it != KEPT.end(); ++it) {
    if (!it->panel || it->panel->geometry() != wanted) continue;
    SelectorPanel *panel = it->panel;
    KEPT.erase(it);
    return panel;
  }
  return nullptr;
}

} // namespace

void open(std::vector<Snapshot> snapshots, std::vector<screen::Window> windows, Mode mode) {
  const QPoint mouse = QCursor::pos();
  std::vector<QPointer<SelectorPanel>> opened;
  SelectorPanel *key_candidate = nullptr;
  for (Snapshot &snapshot : snapshots) {
    const screen::Rect f = snapshot.display.frame;
    auto frame = frame_image(snapshot.image, {f.width, f.height});
    if (!frame) continue; // this display stays uncovered; the others still open
    Ivars state;
    state.image = std::move(snapshot.image); // the frame's pixels move with it
    state.windows = windows;
    state.mode = mode;
    state.display = snapshot.display;
    state.pointer = {mouse.x() - f.x, mouse.y() - f.y};
    SelectorPanel *panel = kept_panel(f);
    if (panel) panel->canvas()->reset(std::move(state), std::move(*frame));
    else panel = new SelectorPanel(std::move(state), std::move(*frame));
    panel->canvas()->refresh_hint();
    panel->show();
    panel->raise();
    if (mouse.x() >= f.x && mouse.x() < f.x + f.width && mouse.y() >= f.y && mouse.y() < f.y + f.height)
      key_candidate = panel;
    opened.emplace_back(panel);
  }
  if (opened.empty()) {
    toast::show(prefs::text("Unable to open the area selector.", "영역 선택기를 열 수 없습니다."));
    return;
  }
  // The keyboard is grabbed rather than focused: the window that had the focus keeps it, and gets
  // the keys again as soon as the selector lets go.
  (key_candidate ? key_candidate : opened.front().data())->canvas()->take_keyboard();
  WINDOWS = std::move(opened);
}

void finish() {
  ++GENERATION;
  close();
}

void close() {
  std::vector<QPointer<SelectorPanel>> closing = std::move(WINDOWS);
  WINDOWS.clear();
  for (const QPointer<SelectorPanel> &panel : closing) {
    if (!panel) continue;
    if (QWidget *grabber = QWidget::keyboardGrabber(); grabber && panel->isAncestorOf(grabber))
      grabber->releaseKeyboard();
    panel->hide();
    // The state stays until the event being handled is done: a release hands the frame on.
    QMetaObject::invokeMethod(
        panel->canvas(), [canvas = QPointer<Canvas>(panel->canvas())] {
          if (canvas && !canvas->isVisible()) canvas->release();
        },
        Qt::QueuedConnection);
    KEPT.push_back({panel, Clock::now()});
  }
  if (!DROP_PENDING && !KEPT.empty()) {
    DROP_PENDING = true;
    QTimer::singleShot(KEEP + std::chrono::milliseconds(50), Qt::PreciseTimer, QCoreApplication::instance(), drop_stale);
  }
}

} // namespace capture::selector
