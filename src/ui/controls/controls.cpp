#include "ui/controls/controls.h"

#include "ui/controls/symbols.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QChildEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionButton>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <memory>

namespace ui::controls {
namespace {

// The object that holds a control's action, a child of the control so it goes with it.
constexpr const char *kTargetName = "tovrane-action-target";

class ActionTarget : public QObject {
public:
  ActionTarget(QObject *control, Action action)
      : QObject(control), action_(std::make_shared<Action>(std::move(action))) {
    setObjectName(kTargetName);
  }
  // A second reference for the length of the call: the action may delete its own control.
  std::shared_ptr<Action> action() const { return action_; }

private:
  std::shared_ptr<Action> action_;
};

template <typename Control, typename Signal>
void attach(Control *control, Action action, Signal signal) {
  if (!control) return;
  for (QObject *child : control->children())
    if (child->objectName() == kTargetName)
      delete child; // its connection goes with it
  auto *target = new ActionTarget(control, std::move(action));
  QObject::connect(control, signal, target, [target, control] {
    const std::shared_ptr<Action> keep = target->action();
    (*keep)(control);
  });
}

int px(double points) { return int(std::lround(points)); }

// Font sizes are given in points of the layout, which are logical pixels here as every other
// measure is; a typographic point would make a 13-point caption a third larger than its frame.
int font_pixels(double points) { return std::max(1, px(points)); }

void place(QWidget *parent, QWidget *child, double x, double y, double width, double height) {
  child->setParent(parent);
  child->setGeometry(px(x), px(y), px(width), px(height));
  child->raise(); // the last added is on top, as a last subview is
  if (parent->isVisible()) child->show();
}

bool is_control(const QWidget *w) {
  // A text field being edited is no control here: its identifier is not carried across rebuilds.
  if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w)) return false;
  if (qobject_cast<const QComboBox *>(w) && static_cast<const QComboBox *>(w)->isEditable()) return false;
  return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QComboBox *>(w) ||
         qobject_cast<const QAbstractSlider *>(w) || qobject_cast<const QAbstractSpinBox *>(w);
}

} // namespace

void on(QAbstractButton *control, Action action) { attach(control, std::move(action), &QAbstractButton::clicked); }

void on(QAction *item, Action action) { attach(item, std::move(action), &QAction::triggered); }

QWidget *canvas(double width, double height) {
  auto *view = new QWidget;
  view->resize(px(width), px(height));
  return view;
}

QLabel *caption(QWidget *parent, const QString &text, bool secondary, double size, QFont::Weight weight, double x,
                double y, double width, double height) {
  auto *label = new QLabel;
  QFont font = label->font();
  font.setPixelSize(font_pixels(size));
  font.setWeight(weight);
  label->setFont(font);
  label->setForegroundRole(secondary ? QPalette::PlaceholderText : QPalette::WindowText);
  label->setAccessibleName(text);
  label->setToolTip({});
  place(parent, label, x, y, width, height);
  // Cut the end with an ellipsis once the width is known.
  label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
  return label;
}

void divider(QWidget *parent, double x, double y, double width) {
  auto *line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setForegroundRole(QPalette::Mid);
  place(parent, line, x, y, width, 1);
}

QLabel *glyph(QWidget *parent, const QIcon &image, double x, double y, double width, double height) {
  auto *view = new QLabel;
  view->setAlignment(Qt::AlignCenter);
  view->setAccessibleName({});
  place(parent, view, x, y, width, height);
  if (!image.isNull()) {
    // Proportionally up or down into the frame.
    const QSize available = view->size();
    QSize natural = image.availableSizes().isEmpty() ? available : image.availableSizes().first();
    natural.scale(available, Qt::KeepAspectRatio);
    view->setPixmap(image.pixmap(natural, view->devicePixelRatioF()));
  }
  return view;
}

QPushButton *button(const QString &title, Action action) {
  auto *b = new QPushButton(title);
  QFont font = b->font();
  font.setPixelSize(font_pixels(13));
  b->setFont(font);
  on(b, std::move(action));
  return b;
}

RowButton::RowButton(QWidget *parent) : QPushButton(parent) {
  setFlat(true);
  setAttribute(Qt::WA_Hover);
}

void RowButton::childEvent(QChildEvent *event) {
  // Whatever makes up the face never takes the pointer: a click on it presses the button.
  if (event->added() && event->child()->isWidgetType())
    static_cast<QWidget *>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
  QPushButton::childEvent(event);
}

void RowButton::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const bool inside = underMouse() || isDown();
  if (!inside && !hasFocus()) return;
  p.setRenderHint(QPainter::Antialiasing);
  QColor border = palette().color(QPalette::Mid);
  if (hasFocus()) border = palette().color(QPalette::Highlight);
  QColor fill = palette().color(QPalette::Button);
  fill.setAlphaF(isDown() ? 0.9 : 0.5);
  p.setPen(QPen(border, 1));
  p.setBrush(inside ? fill : Qt::transparent);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

RowButton *row_button(const QString &label, Action action) {
  auto *b = new RowButton;
  b->resize(1, 1);
  b->setAccessibleName(label);
  on(b, std::move(action));
  return b;
}

QToolButton *icon_button(std::string_view symbol, const QString &text, Action action) {
  auto *b = new QToolButton;
  b->setObjectName(QString::fromUtf8(symbol.data(), qsizetype(symbol.size())));
  const QIcon icon = ui::symbol(symbol);
  if (!icon.isNull()) {
    b->setIcon(icon);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
  } else {
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  }
  b->setAutoRaise(true); // the border shows only while the pointer is inside
  b->setToolTip(text);
  b->setAccessibleName(text);
  on(b, std::move(action));
  return b;
}

QAction *menu_item(QMenu *menu, const QString &title, Action action) {
  auto *item = new QAction(title, menu);
  on(item, std::move(action));
  menu->addAction(item);
  return item;
}

std::optional<QString> focused_id(const QWidget *window) {
  if (!window) return std::nullopt;
  const QWidget *focus = window->focusWidget();
  if (!focus || !is_control(focus) || focus->objectName().isEmpty()) return std::nullopt;
  return focus->objectName();
}

QWidget *matching(QWidget *view, const QString &identifier) {
  if (!view) return nullptr;
  if (view->objectName() == identifier) return view;
  const QObjectList children = view->children(); // a copy: the search never sees the list change
  for (QObject *child : children) {
    if (!child->isWidgetType()) continue;
    if (QWidget *found = matching(static_cast<QWidget *>(child), identifier)) return found;
  }
  return nullptr;
}

void restore_focus(QWidget *view, const std::optional<QString> &identifier) {
  if (!identifier || !view || !view->window()) return;
  if (QWidget *target = matching(view, *identifier)) target->setFocus(Qt::OtherFocusReason);
}

void popup_under(QWidget *control, QMenu *menu) {
  if (!control || !menu) return;
  menu->exec(control->mapToGlobal(QPoint(0, control->height())));
}

} // namespace ui::controls
