#include "capture/selector/canvas.h"

#include "capture/screen.h"
#include "capture/selector/overlay.h"
#include "capture/selector/reading.h"
#include "capture/selector/selector.h"
#include "platform/key_names.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace capture::selector {
namespace {

QLabel *make_label(QWidget *parent, QFont font) {
  auto *label = new QLabel(parent);
  label->setFont(font);
  label->setAutoFillBackground(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, QColor::fromRgbF(0.08, 0.08, 0.08, 0.94));
  palette.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(palette);
  label->setTextFormat(Qt::PlainText);
  // The labels never take the pointer: the canvas under them does.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

QFont pixel_font(QFont font, int pixels) {
  font.setPixelSize(pixels);
  return font;
}

} // namespace

Canvas::Canvas(Ivars state, QImage frame, QWidget *parent)
    : QWidget(parent), s_(std::move(state)), frame_(std::move(frame)) {
  dimmed_ = dimmed_frame(s_.image, frame_, dimmed_memory_);
  setObjectName("tovrane-selector-canvas");
  // Every pixel is painted from the frame: nothing needs clearing first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setGeometry(0, 0, int(s_.size().width), int(s_.size().height));
  hint_ = make_label(this, pixel_font(QFontDatabase::systemFont(QFontDatabase::GeneralFont), 13));
  hint_->setObjectName("tovrane-selector-hint");
  QFont mono = pixel_font(QFontDatabase::systemFont(QFontDatabase::FixedFont), 11);
  mono.setWeight(QFont::Normal);
  colour_ = make_label(this, mono);
  colour_->setObjectName("tovrane-selector-colour");
  colour_->hide();
}

Canvas::~Canvas() { release(); }

void Canvas::release() {
  dimmed_ = QImage();
  frame_ = QImage(); // it shows the pixels handed back
  screen::recycle(std::move(s_.image));
  s_ = Ivars();
}

void Canvas::reset(Ivars state, QImage frame) {
  release();
  s_ = std::move(state);
  frame_ = std::move(frame);
  dimmed_ = dimmed_frame(s_.image, frame_, dimmed_memory_);
  colour_->hide();
  setFocus();
}

void Canvas::refresh_hint() {
  const screen::Size size = s_.size();
  hint_->setText(QString::fromStdString(hint_text(s_)));
  hint_->adjustSize();
  const int width = std::min(hint_->width(), int(size.width));
  hint_->setGeometry(int((size.width - width) * 0.5), 12, width, hint_->height());

  const auto pixel = pixel_under(s_);
  if (!pixel) {
    colour_->hide();
    return;
  }
  colour_->setText(QString::fromStdString(colour_label_text(*pixel)));
  colour_->adjustSize();
  const Point at = colour_label_origin(s_.pointer, size, colour_->width());
  colour_->move(int(at.x), int(at.y));
  colour_->show();
}

void Canvas::take_keyboard() {
  grabKeyboard(); // key events of the grab come to this canvas
  retry_keyboard(50);
}

// The grab fails while another program holds the keyboard (a menu being open, a key held down
// elsewhere); it is tried again for about a second.
void Canvas::retry_keyboard(int attempts_left) {
  QWindow *window = this->window()->windowHandle();
  if (!window || window->setKeyboardGrabEnabled(true) || attempts_left <= 0) return;
  QTimer::singleShot(20, this, [this, attempts_left] {
    if (QWidget::keyboardGrabber() == this && isVisible()) retry_keyboard(attempts_left - 1);
  });
}

void Canvas::paintEvent(QPaintEvent *event) {
  // Qt paints a new window once before the server has mapped it, and again in full when the map is
  // reported; the first one never reaches the screen and only delays the second.
  if (!window()->testAttribute(Qt::WA_Mapped)) return;
  QPainter painter(this);
  paint_overlay(painter, frame_, dimmed_, s_, event->region());
}

Point Canvas::point(QPointF position) const { return clamp_to({position.x(), position.y()}, s_.size()); }

void Canvas::repaint_changes(const std::optional<screen::Rect> &rect_before, Point pointer_before) {
  QRegion stale = rectangle_damage(rect_before, s_.rect);
  if (!(pointer_before == s_.pointer))
    stale += magnifier_damage(pointer_before, s_.size()) + magnifier_damage(s_.pointer, s_.size());
  if (!stale.isEmpty()) update(stale);
}

void Canvas::pointer(QPointF position, Qt::KeyboardModifiers modifiers, bool dragging) {
  const auto rect_before = s_.rect;
  const Point pointer_before = s_.pointer;
  const Point p = point(position);
  if (!dragging) {
    hover(s_, p);
  } else if (!drag(s_, p, modifiers & Qt::ShiftModifier)) {
    return;
  }
  refresh_hint();
  repaint_changes(rect_before, pointer_before);
}

// Events already queued when the selector closed still arrive at its hidden windows; they belong
// to nothing any more.
bool Canvas::closed() const { return !isVisible(); }

void Canvas::mouseMoveEvent(QMouseEvent *event) {
  if (closed()) return;
  pointer(event->position(), event->modifiers(), (event->buttons() & Qt::LeftButton) != 0);
}

void Canvas::mousePressEvent(QMouseEvent *event) {
  if (closed()) return;
  if (event->button() == Qt::RightButton) {
    finish();
    return;
  }
  if (event->button() == Qt::LeftButton) down(event);
}

void Canvas::mouseReleaseEvent(QMouseEvent *event) {
  if (closed()) return;
  if (event->button() == Qt::LeftButton) up(event);
}

void Canvas::down(QMouseEvent *event) {
  const Point pointer_before = s_.pointer;
  press(s_, point(event->position()));
  // The hovered window's rectangle stays until the first drag event; only the magnifier follows.
  repaint_changes(s_.rect, pointer_before);
}

void Canvas::up(QMouseEvent *event) {
  // The windows are freed only after this event, so the state and the frame stay valid throughout.
  const std::optional<screen::Rect> chosen = selection(s_, point(event->position()));
  if (!chosen) {
    finish();
    return;
  }
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  const Mode mode = s_.mode;
  const screen::Display display = s_.display;
  finish();
  selected(display, *chosen, mode, modifiers & Qt::ControlModifier, modifiers & Qt::AltModifier, s_.image);
}

void Canvas::enterEvent(QEnterEvent *event) {
  if (closed() || s_.pressed) return;
  take_keyboard();
  pointer(event->position(), event->modifiers(), false);
}

void Canvas::leaveEvent(QEvent *) {
  const auto rect_before = s_.rect;
  const Point pointer_before = s_.pointer;
  if (!leave(s_)) return;
  colour_->hide();
  repaint_changes(rect_before, pointer_before);
}

bool Canvas::key(QKeyEvent *event) {
  switch (event->key()) {
  case Qt::Key_Escape:
    finish();
    return true;
  case Qt::Key_Space:
    set_space(s_, true);
    return true;
  default:
    break;
  }
  if (!(event->modifiers() & Qt::ControlModifier)) return false;
  // Ctrl+A and Ctrl+C go by the key's place, so they work whichever script the layout types.
  switch (platform::latin_key_of_event(event->nativeScanCode(), event->nativeVirtualKey())) {
  case 'a':
    read_barcode(s_);
    return true;
  case 'c':
    copy_colour(s_);
    return true;
  default:
    return false;
  }
}

void Canvas::keyPressEvent(QKeyEvent *event) {
  if (closed() || !key(event)) QWidget::keyPressEvent(event);
}

void Canvas::keyReleaseEvent(QKeyEvent *event) {
  // A held key repeats as release and press pairs here; only the real release ends the move.
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) s_.space_move = false;
}

SelectorPanel::SelectorPanel(Ivars state, QImage frame)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint) {
  setObjectName("tovrane-selector");
  setWindowTitle("Tovrane Capture");
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  const screen::Rect f = state.display.frame;
  setGeometry(int(f.x), int(f.y), int(f.width), int(f.height));
  canvas_ = new Canvas(std::move(state), std::move(frame), this);
  canvas_->setFocus();
}

} // namespace capture::selector
