#pragma once
// The annotation canvas, the view of one editing session: one per editor window (inside its
// scroll area) and per pinned window (its whole content). It shows the rendered document centred
// and scaled, zooms, draws the live previews, selection and crop overlay, hosts the label field,
// and hands pointer and key input to the session in image pixels. It repaints when the session
// says what changed. Main thread only.

#include "base/channel.h"
#include "editor/ui/geometry.h"
#include "editor/ui/labels.h"
#include "editor/ui/session.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QScrollArea;

namespace editor::ui {

class Canvas : public QWidget {
  Q_OBJECT
public:
  explicit Canvas(std::unique_ptr<Session> session, QWidget *parent = nullptr);
  ~Canvas() override;

  Session &session() const { return *session_; }

  // Geometry from the current bounds.
  Placement placement() const;
  std::optional<Point> image_point(QPointF view) const;

  // Pointer input (view coordinates).
  void down(QPointF position, int clicks);
  void dragged(QPointF position, bool shift);
  void drag(QPointF position, bool shift);
  void up(QPointF position, bool shift);
  void pinch(double magnification, QPointF at);
  void smart_zoom(QPointF at);
  // True when the wheel zoomed; otherwise the scroll area scrolls.
  bool scroll(double scrolling_delta_y, Qt::KeyboardModifiers modifiers, QPointF at);
  void cursors();
  void resized();

  // `anchor` in canvas coordinates; the centre of the visible part when none.
  void zoom_by(ZoomMode mode, std::optional<QPointF> anchor, double factor);
  void layout_image();
  // Starts making the picture for the current size on a thread of its own, so that the window is
  // shown and the window manager's first events are handled meanwhile; the first paint at this
  // size takes it (waiting for it if need be).
  void prepare();

  // The field of the label being typed, or null.
  LabelField *label_field() const { return field_; }
  void fit_text_field();

  // A key press for the session; true when it took it.
  bool keyboard(const QKeyEvent &event);

  // The main menu's Save, which reaches the focused canvas by the action's name.
  void save_document() { session_->command(Command::Save); }
  Q_INVOKABLE void saveDocument() { save_document(); }

  // The scroll area this canvas is the document of, or null when pinned.
  QScrollArea *scroll_area() const;

  // Where the last repaint was asked for during a drag (for measurements).
  QRect last_damage() const { return last_damage_; }

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool event(QEvent *event) override;

private:
  // Follows one change of the session.
  void follow(Changes what);
  // Takes the field of a label that ended away and opens one for a label that began.
  void replace_field();

  void draw(QPainter &painter, const QRect &dirty);
  void draw_image(QPainter &painter, const Placement &p, const QRect &dirty);
  void draw_overlays(QPainter &painter, const Placement &p);
  // The view area the drag-dependent overlays cover now, grown by their strokes.
  QRectF overlay_area(const Placement &p) const;
  void damage_overlays();
  std::optional<Box> crop_preview() const;
  const QImage &scaled_image(const Placement &p);

  // The picture being made by `prepare`: for which shown image and which size.
  struct Pending {
    qint64 key = 0;
    QSize size;
    base::Receiver<QImage> picture;
  };

  std::unique_ptr<Session> session_;
  std::optional<Pending> pending_;
  QPointer<LabelField> field_;
  QImage scaled_;        // the shown image at the displayed size, premultiplied
  qint64 scaled_key_ = 0;
  QSize scaled_size_;
  QRectF overlay_area_;  // what the overlays covered at the last repaint request
  bool crop_overlay_ = false;
  QRect last_damage_;
  QPoint window_drag_offset_;
  bool dragging_window_ = false;
};

} // namespace editor::ui
