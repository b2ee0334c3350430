/*
 * Draws and drives four controls: segments, a fractional slider, a pair of step arrows and a
 * colour swatch. Segments, stepper and swatch keep their own value, repaint when it changes and
 * emit a signal once a user action has stored the new one, so a handler can read it back at once.
 * Their setters stay silent, unlike the slider's, which goes through QSlider::setValue. The colour
 * wells share one dialog, whose result goes to the well that opened it last.
 */
#include "ui/preferences/widgets.h"

#include <QColorDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>

namespace ui::preferences {

SegmentedControl::SegmentedControl(const QStringList &labels, double segment_width, QWidget *parent)
    : QAbstractButton(parent), labels_(labels), segment_width_(segment_width) {
  setFocusPolicy(Qt::StrongFocus);
}

// An index outside the labels clears the selection.
void SegmentedControl::setSelectedSegment(int index) {
  selected_ = (index >= 0 && index < labels_.size()) ? index : -1;
  update();
}

// Expects x measured from the left edge of the first segment, not of the widget, and ignores y. At
// a width of 112, x 223 is segment 1 and 224 is segment 2. Negative x is refused up front because
// -50 / 112 would truncate to 0 and hit the first segment.
int SegmentedControl::segmentAt(QPoint point) const {
  if (segment_width_ <= 0 || point.x() < 0) return -1;
  const int index = int(point.x() / segment_width_);
  return index < labels_.size() ? index : -1;
}

QSize SegmentedControl::sizeHint() const { return QSize(int(segment_width_ * labels_.size()), 30); }

void SegmentedControl::paintEvent(QPaintEvent *) {
  QStylePainter painter(this);
  const int count = int(labels_.size());
  // Centred in the frame, as the segments take their own widths.
  const double total = segment_width_ * count;
  const double left = (width() - total) / 2.0;
  for (int i = 0; i < count; ++i) {
    QStyleOptionButton option;
    option.initFrom(this);
    // Every segment but the last is one pixel wider, so neighbours overlap and leave no gap
    // between their borders.
    option.rect = QRect(int(std::lround(left + i * segment_width_)), 2, int(std::lround(segment_width_)) + (i + 1 < count ? 1 : 0),
                        height() - 4);
    option.text = labels_[i];
    option.state |= QStyle::State_Raised;
    if (i == selected_) option.state = (option.state & ~QStyle::State_Raised) | QStyle::State_On | QStyle::State_Sunken;
    // initFrom marks every segment as focused when the widget is; keep the mark on the selected
    // one alone.
    if (!hasFocus() || i != selected_) option.state &= ~QStyle::State_HasFocus;
    painter.drawControl(QStyle::CE_PushButton, option);
  }
}

void SegmentedControl::mousePressEvent(QMouseEvent *event) {
  // Must match the offset used in paintEvent, or clicks would land beside the drawn segments.
  const double left = (width() - segment_width_ * labels_.size()) / 2.0;
  const int index = segmentAt(QPoint(int(event->position().x() - left), int(event->position().y())));
  if (index < 0) return;
  // Selected before the base class sees the press, since it emits `clicked` on release and
  // handlers then read selectedSegment. A press beside the segments returned above and so starts
  // no click.
  selected_ = index;
  update();
  QAbstractButton::mousePressEvent(event);
}

void SegmentedControl::keyPressEvent(QKeyEvent *event) {
  const int delta = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
  if (delta == 0) return QAbstractButton::keyPressEvent(event);
  // With nothing selected (-1), either arrow key selects segment 0. At an end the clamp leaves the
  // index as it was, and no signal follows.
  const int next = std::clamp(selected_ + delta, 0, int(labels_.size()) - 1);
  if (next == selected_) return;
  selected_ = next;
  update();
  emit clicked();
}

DoubleSlider::DoubleSlider(double minimum, double maximum, QWidget *parent)
    : QSlider(Qt::Horizontal, parent), minimum_(minimum), maximum_(maximum) {
  // QSlider counts in integers, so the base range is a fixed 0 to 10000 and the real bounds live
  // in this class. An arrow key moves 1% of the span, a page key 10%.
  setRange(0, kPositions);
  setFocusPolicy(Qt::StrongFocus);
  setSingleStep(kPositions / 100);
  setPageStep(kPositions / 10);
}

double DoubleSlider::doubleValue() const {
  if (maximum_ <= minimum_) return minimum_;
  return minimum_ + (maximum_ - minimum_) * double(value()) / kPositions;
}

void DoubleSlider::setDoubleValue(double value) {
  if (maximum_ <= minimum_ || std::isnan(value)) return setValue(0);
  // Rounds to the nearest position, so a value may read back slightly changed: 0.8 between 0.3 and
  // 2.0 becomes position 2941, which reads as about 0.79997.
  const double position = std::clamp((value - minimum_) / (maximum_ - minimum_), 0.0, 1.0) * kPositions;
  setValue(int(std::lround(position)));
}

Stepper::Stepper(double minimum, double maximum, double increment, QWidget *parent)
    : QAbstractSpinBox(parent), minimum_(minimum), maximum_(maximum), increment_(increment) {
  setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  setWrapping(false);
  setAccelerated(false);
  lineEdit()->setReadOnly(true);
  lineEdit()->setFocusPolicy(Qt::NoFocus);
  // The base class brings a line edit along; it is hidden and kept out of the focus order because
  // paintEvent covers the whole control with arrows.
  lineEdit()->hide();
  setFocusPolicy(Qt::StrongFocus);
}

void Stepper::setDoubleValue(double value) {
  value_ = std::clamp(value, minimum_, maximum_);
  update();
}

// Reached from the mouse handlers here and from the base class for keys and wheel. A step past a
// bound stops at it: 95 plus 2 with maximum 96 gives 96. A step that changes nothing emits
// nothing.
void Stepper::stepBy(int steps) {
  const double next = std::clamp(value_ + steps * increment_, minimum_, maximum_);
  if (next == value_) return;
  value_ = next;
  update();
  emit changed();
}

// The base class consults this before stepping by key or wheel, and paintEvent uses it to grey out
// an arrow at its bound.
QAbstractSpinBox::StepEnabled Stepper::stepEnabled() const {
  StepEnabled enabled = StepNone;
  if (value_ < maximum_) enabled |= StepUpEnabled;
  if (value_ > minimum_) enabled |= StepDownEnabled;
  return enabled;
}

void Stepper::paintEvent(QPaintEvent *) {
  // Two stacked arrow buttons filling the control, like the platform's little steppers.
  QPainter painter(this);
  const StepEnabled enabled = stepEnabled();
  const int half = height() / 2;
  // The lower half takes the odd pixel: a height of 25 splits into 12 and 13.
  const QRect halves[2] = {QRect(0, 0, width(), half), QRect(0, half, width(), height() - half)};
  for (int i = 0; i < 2; ++i) {
    const int direction = i == 0 ? 1 : -1;
    const bool on = isEnabled() && (enabled & (i == 0 ? StepUpEnabled : StepDownEnabled));
    QStyleOptionButton panel;
    panel.initFrom(this);
    panel.rect = halves[i];
    panel.state = QStyle::State_Raised;
    if (on) panel.state |= QStyle::State_Enabled;
    if (pressed_ == direction) panel.state = QStyle::State_Sunken | QStyle::State_Enabled;
    if (hasFocus()) panel.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &panel, &painter, this);
    QStyleOption arrow;
    arrow.initFrom(this);
    arrow.rect = halves[i].adjusted(width() / 4, half / 5, -width() / 4, -half / 5);
    if (!on) arrow.state &= ~QStyle::State_Enabled;
    style()->drawPrimitive(i == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown, &arrow, &painter, this);
  }
}

void Stepper::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  setFocus(Qt::MouseFocusReason);
  pressed_ = event->position().y() < height() / 2.0 ? 1 : -1;
  stepBy(pressed_);
  // Holding an arrow repeats, first after a pause.
  repeat_timer_ = startTimer(400);
  update();
}

void Stepper::mouseReleaseEvent(QMouseEvent *) { stop_repeat(); }

void Stepper::timerEvent(QTimerEvent *event) {
  // The base class runs timers of its own, so other ids are passed on.
  if (event->timerId() != repeat_timer_) return QAbstractSpinBox::timerEvent(event);
  killTimer(repeat_timer_);
  // Replaces the first long wait with a short one. Holding an arrow thus steps at about 0, 400,
  // 480 and 560 ms. The new timer is stored before stepBy emits `changed`.
  repeat_timer_ = pressed_ ? startTimer(80) : 0;
  if (pressed_) stepBy(pressed_);
}

void Stepper::stop_repeat() {
  if (repeat_timer_) killTimer(repeat_timer_);
  repeat_timer_ = 0;
  pressed_ = 0;
  update();
}

namespace {
// The dialog deletes itself on close and QPointer then turns null, which tells activate to create
// another. Returned by reference so that activate can store it.
QPointer<QColorDialog> &shared_chooser() {
  static QPointer<QColorDialog> dialog;
  return dialog;
}
} // namespace

ColorWell::ColorWell(QWidget *parent) : QPushButton(parent) {
  connect(this, &QPushButton::clicked, this, &ColorWell::activate);
}

void ColorWell::setColor(const QColor &color) {
  color_ = color;
  update();
}

void ColorWell::activate() {
  QPointer<QColorDialog> &dialog = shared_chooser();
  if (!dialog) {
    dialog = new QColorDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QColorDialog::ShowAlphaChannel);
  }
  // The chooser serves one well at a time: the latest that asked.
  dialog->disconnect(SIGNAL(colorSelected(QColor)));
  QPointer<ColorWell> self(this);
  // With the well as context object, Qt drops the connection when the well is destroyed, as
  // happens when its page is rebuilt; the parentless dialog can outlive it.
  connect(dialog, &QColorDialog::colorSelected, this, [self](const QColor &picked) {
    if (self) self->pick(picked);
  });
  dialog->setCurrentColor(color_);
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

void ColorWell::pick(const QColor &color) {
  // An invalid colour leaves the well unchanged and sends no signal.
  if (!color.isValid()) return;
  setColor(color);
  emit changed();
}

QColorDialog *ColorWell::chooser() { return shared_chooser(); }

void ColorWell::paintEvent(QPaintEvent *event) {
  QPushButton::paintEvent(event);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF swatch = QRectF(rect()).adjusted(7, 7, -7, -7);
  painter.setPen(QPen(palette().color(QPalette::Mid), 1));
  // An invalid colour leaves just the outline; a translucent one lets the button show through.
  painter.setBrush(color_.isValid() ? color_ : QColor(Qt::transparent));
  painter.drawRoundedRect(swatch, 2, 2);
}

} // namespace ui::preferences
