/*
 * Shows one short notice at a time near the bottom of the screen under the pointer and takes it
 * down after a set time. A new notice replaces the current panel, is sized from its text, and
 * starts a timer that carries its sequence number. The panel pointer and the number share one
 * state object without a lock, so showing from another thread is posted to the main thread, while
 * hiding must be called there.
 */
#include "toast/toast.h"

#include "base/threads.h"

#include <QAccessible>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cassert>
#include <memory>
#include <utility>

namespace toast {
namespace {

// Geometry of the panel: text inset 15 left and right, 10 top and bottom.
constexpr int kMinWidth = 120;
constexpr int kMaxWidth = 440;
constexpr int kSideMargin = 24;
constexpr int kMinHeight = 38;
constexpr int kAboveBottom = 28;
constexpr qreal kCornerRadius = 9;

// The panel draws its own rounded, translucent background.
class NoticePanel : public QWidget {
public:
  NoticePanel()
      : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // `hide` deletes the panel itself, so closing must not delete it as well.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setObjectName("tovrane-notice");
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it from being
    // clipped at the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    painter.fillPath(path, QColor(246, 246, 246, 240));
    painter.setPen(QColor(0, 0, 0, 40));
    painter.drawPath(path);
  }
};

struct State {
  NoticePanel *PANEL = nullptr; // owned; left to the process's end when still shown then
  // Raised by every notice shown and not lowered by hiding, so an old timer cannot match a newer
  // notice.
  uint64_t SEQUENCE = 0;
};

State &state() {
  static State s;
  return s;
}

std::vector<QRect> screen_frames() {
  std::vector<QRect> frames;
  for (QScreen *screen : QGuiApplication::screens()) frames.push_back(screen->geometry());
  return frames;
}

} // namespace

std::optional<size_t> screen_under(QPoint p, const std::vector<QRect> &frames) {
  for (size_t i = 0; i < frames.size(); ++i) {
    const QRect &f = frames[i];
    // The right and bottom edges are exclusive: with a 1920-wide screen at 0, x = 1919 is on it
    // and x = 1920 belongs to a neighbour.
    if (p.x() >= f.x() && p.y() >= f.y() && p.x() < f.x() + f.width() && p.y() < f.y() + f.height()) return i;
  }
  return std::nullopt;
}

QRect panel_frame(QSize natural, const std::function<int(int)> &height_for_width, QRect v) {
  // The minimum wins over a tiny screen: a width of 100 gives max(76, 120) = 120, and a width of
  // 1280 is capped at 440.
  const int max_w = std::min(std::max(v.width() - kSideMargin, kMinWidth), kMaxWidth);
  // 36 is the two insets of 15 plus 6 spare, so text that fits on one line is not wrapped by a
  // rounding difference. In a 1280 by 800 area at the origin, text 200 wide and 16 high gives w
  // 236, h 38, x 522 and y 734.
  const int w = std::min(std::max(natural.width() + 36, kMinWidth), max_w);
  const int h = std::max(height_for_width(w - 30) + 22, kMinHeight);
  const int x = v.x() + (v.width() - w) / 2;
  const int y = v.y() + v.height() - kAboveBottom - h;
  return QRect(x, y, w, h);
}

void hide() {
  assert(base::is_main_thread());
  // The pointer is cleared before the panel goes, so nothing can reach a half-destroyed panel
  // through the state. With no panel this does nothing.
  if (NoticePanel *panel = std::exchange(state().PANEL, nullptr)) {
    panel->hide();
    delete panel;
  }
}

QWidget *panel() { return state().PANEL; }

uint64_t sequence() { return state().SEQUENCE; }

void show(const std::string &text) {
  if (!base::is_main_thread()) {
    // The text is copied because the caller's string may be gone when the main thread gets to it.
    base::post_main([copy = text] { show(copy); });
    return;
  }
  State &s = state();
  const uint64_t n = ++s.SEQUENCE;
  // The old notice goes first, even if no screen is found for the new one.
  hide();

  QScreen *screen = nullptr;
  // The index fits both lists because the frames were taken from the same screen list in the same
  // order.
  if (const auto index = screen_under(QCursor::pos(), screen_frames())) screen = QGuiApplication::screens()[int(*index)];
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;

  auto panel = std::make_unique<NoticePanel>();
  auto *label = new QLabel(QString::fromStdString(text), panel.get());
  label->setWordWrap(true);
  // Messages can hold system error texts, so markup in them is shown literally.
  label->setTextFormat(Qt::PlainText);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  const QFontMetrics metrics(label->font());
  const QString qtext = label->text();
  // Without the wrap flag the text is measured at its full width; the huge rectangle sets no
  // limit.
  const QSize natural = metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), 0, qtext).size();
  const auto height_for_width = [&](int width) {
    return metrics.boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20), Qt::TextWordWrap, qtext).height();
  };
  // The screen is chosen by its full area, but the panel is placed in the part left free by docks
  // and bars.
  const QRect frame = panel_frame(natural, height_for_width, screen->availableGeometry());
  label->setGeometry(15, 10, frame.width() - 30, frame.height() - 20);
  panel->setScreen(screen);
  panel->setGeometry(frame);
  panel->setAccessibleName(qtext);
  panel->setAccessibleDescription(qtext);
  label->setAccessibleName(qtext);
  panel->show();
  QAccessibleEvent announcement(panel.get(), QAccessible::Alert);
  QAccessible::updateAccessibility(&announcement);
  // Ownership passes from the unique_ptr to the state here; from now on `hide` deletes the panel.
  s.PANEL = panel.release();

  base::post_main_after(std::chrono::milliseconds(kLifetimeMs), [n] {
    // If notice 6 has replaced notice 5, the timer of 5 finds 6 here and leaves the new panel up
    // for its own full time.
    if (state().SEQUENCE == n) hide();
  });
}

} // namespace toast
