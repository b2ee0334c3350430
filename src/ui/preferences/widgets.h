#pragma once
// The settings window's controls that Qt lacks as such: a segmented tab control, a slider of
// floating-point values, an arrows-only stepper and a colour well. Main thread.

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QColor>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStringList>

class QColorDialog;

namespace ui::preferences {

// A row of equally wide segments, one of them selected. A click on a segment or Left/Right on the
// keyboard selects it and emits `clicked`.
class SegmentedControl : public QAbstractButton {
  Q_OBJECT
public:
  SegmentedControl(const QStringList &labels, double segment_width, QWidget *parent = nullptr);
  int selectedSegment() const { return selected_; }
  void setSelectedSegment(int index);
  int segmentAt(QPoint point) const;
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  QStringList labels_;
  double segment_width_;
  int selected_ = -1;
};

// A horizontal slider whose value runs continuously from a minimum to a maximum.
class DoubleSlider : public QSlider {
  Q_OBJECT
public:
  DoubleSlider(double minimum, double maximum, QWidget *parent = nullptr);
  double doubleValue() const;
  // Moves the knob, which emits `valueChanged` like a drag does.
  void setDoubleValue(double value);
  double minimum() const { return minimum_; }
  double maximum() const { return maximum_; }

  static constexpr int kPositions = 10000;

private:
  double minimum_;
  double maximum_;
};

// Up and down arrows that step a value within its bounds, without a text field of their own;
// holding an arrow repeats. `changed` tells each step.
class Stepper : public QAbstractSpinBox {
  Q_OBJECT
public:
  Stepper(double minimum, double maximum, double increment, QWidget *parent = nullptr);
  double doubleValue() const { return value_; }
  void setDoubleValue(double value);
  void stepBy(int steps) override;

signals:
  void changed();

protected:
  StepEnabled stepEnabled() const override;
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void timerEvent(QTimerEvent *event) override;

private:
  void stop_repeat();

  double minimum_, maximum_, increment_;
  double value_ = 0;
  int pressed_ = 0; // +1 up arrow held, -1 down arrow held
  int repeat_timer_ = 0;
};

// A swatch of a colour; a click opens the colour chooser for it, and a colour picked there becomes
// its colour and emits `changed`.
class ColorWell : public QPushButton {
  Q_OBJECT
public:
  explicit ColorWell(QWidget *parent = nullptr);
  QColor color() const { return color_; }
  void setColor(const QColor &color);
  // Opens the chooser on this well (one chooser for every well, as the program has one colour panel).
  void activate();
  // A colour picked in the chooser.
  void pick(const QColor &color);
  // The open chooser, if any.
  static QColorDialog *chooser();

signals:
  void changed();

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QColor color_;
};

} // namespace ui::preferences
