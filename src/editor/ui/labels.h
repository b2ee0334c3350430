#pragma once
// The field a text or callout label is typed into, over the canvas at the label's place, and the
// rules that size it. Main thread.

#include <QPlainTextEdit>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>

namespace editor::ui {

// The field's font size and frame for a label at `origin` (view coordinates) on an image shown at
// `scale` view points per image pixel, whose right edge is at `image_right`.
struct FieldFrame {
  double font_size = 0;
  QRectF frame;
};
FieldFrame field_frame(double scale, double style_font_size, QPointF origin, double image_right, double canvas_height,
                       const QString &text);

// A wrapping text field: a plain Return or Tab finishes it, Return with a modifier starts a new
// line, Escape cancels it, and losing the focus within the window finishes it (switching to
// another window and back does not); while an input method is composing, every key belongs to the
// input method. It shows the
// label's colour (packed RGBA, red lowest) and names itself for a plain label or a callout.
class LabelField : public QPlainTextEdit {
  Q_OBJECT
public:
  LabelField(const QString &text, bool callout, uint32_t colour, QWidget *parent = nullptr);

  // Called once with true (keep) or false (discard) when editing ends.
  std::function<void(bool commit)> on_finish;
  // Called after every change of the text.
  std::function<void()> on_change;

  // True while an input method has text that it has not committed yet.
  bool composing() const { return composing_; }
  QString text() const { return toPlainText(); }
  // Stops reporting: the field is being taken away.
  void detach();

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void inputMethodEvent(QInputMethodEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;

private:
  void finish(bool commit);
  bool composing_ = false;
};

} // namespace editor::ui
