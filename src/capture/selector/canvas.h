#pragma once
// One display's selector window: a borderless window exactly on the display, above panels and
// docks, whose canvas shows the frozen frame and takes the pointer and the keyboard. Main thread.

#include "capture/selector/model.h"

#include <QImage>
#include <QWidget>

class QLabel;

namespace capture::selector {

// The canvas: paints the overlay and turns pointer and key events into the selection.
class Canvas : public QWidget {
  Q_OBJECT
public:
  // `frame` shows `state.image` (see frame_image).
  Canvas(Ivars state, QImage frame, QWidget *parent);
  // Hands the frozen frame's memory back for the next freeze.
  ~Canvas() override;

  // The canvas of a panel kept from an earlier selector, made over for a new one.
  void reset(Ivars state, QImage frame);
  // Drops the closed selector's state, the frozen frame's memory going back for the next freeze.
  void release();

  const Ivars &state() const { return s_; }
  QLabel *hint_label() const { return hint_; }
  QLabel *colour_label() const { return colour_; }

  // Rewrites, sizes and places both labels from the state.
  void refresh_hint();
  // Takes the keyboard for this display, so keys go here whatever window had the focus.
  void take_keyboard();

protected:
  void paintEvent(QPaintEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void keyReleaseEvent(QKeyEvent *event) override;

private:
  bool closed() const;
  Point point(QPointF position) const;
  void pointer(QPointF position, Qt::KeyboardModifiers modifiers, bool dragging);
  void down(QMouseEvent *event);
  void up(QMouseEvent *event);
  bool key(QKeyEvent *event);
  // Repaints what differs between the state before a change and now.
  void repaint_changes(const std::optional<screen::Rect> &rect_before, Point pointer_before);
  void retry_keyboard(int attempts_left);

  Ivars s_;
  QImage frame_;
  QImage dimmed_;                   // frame_ dimmed, over dimmed_memory_
  std::vector<uint8_t> dimmed_memory_; // kept with the window for the next selector
  QLabel *hint_;
  QLabel *colour_;
};

// The borderless top-level window holding one canvas.
class SelectorPanel : public QWidget {
  Q_OBJECT
public:
  SelectorPanel(Ivars state, QImage frame);
  Canvas *canvas() const { return canvas_; }

private:
  Canvas *canvas_;
};

} // namespace capture::selector
