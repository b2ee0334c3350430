#include "capture/selector/selector.h"

#include "capture/selector/canvas.h"
#include "capture/selector/overlay.h"
#include "prefs/prefs.h"
#include "toast/toast.h"

#include <QCursor>

namespace capture::selector {

std::vector<QPointer<SelectorPanel>> WINDOWS;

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
    auto *panel = new SelectorPanel(std::move(state), std::move(*frame));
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
    panel->deleteLater();
  }
}

} // namespace capture::selector
