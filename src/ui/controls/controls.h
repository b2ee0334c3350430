#pragma once
// The small kit the panel, the launch window, the menus and the settings window build their views
// with: every control gets a closure as its action, children are placed from the top-left corner,
// and keyboard focus is remembered by control identifier (the widget's object name) across a
// rebuild of a view tree. Main thread only.

#include <QFont>
#include <QPushButton>
#include <QString>

#include <functional>
#include <optional>
#include <string_view>

class QAction;
class QIcon;
class QLabel;
class QMenu;
class QToolButton;
class QWidget;

namespace ui::controls {

// A control's action: called with the control (or menu action) that was triggered.
using Action = std::function<void(QObject *sender)>;

// Makes `action` the control's one action: clicks (buttons) or triggers (menu actions) call it.
// The control owns it, so it lives exactly as long as the control; attaching a second action
// replaces and frees the first. While it runs, the action is kept alive even when it rebuilds the
// view that holds its own control.
void on(QAbstractButton *control, Action action);
void on(QAction *item, Action action);

// An empty view of the given size; its children are measured from its top-left corner.
QWidget *canvas(double width, double height);

// A one-line label that cuts its end with an ellipsis; secondary texts use the palette's dimmer
// text colour. Placed in `parent` at (x, y) with the given size.
QLabel *caption(QWidget *parent, const QString &text, bool secondary, double size, QFont::Weight weight, double x,
                double y, double width, double height);

// A one-point horizontal separator line.
void divider(QWidget *parent, double x, double y, double width);

// A decorative image scaled proportionally into its frame; it is no accessibility element.
QLabel *glyph(QWidget *parent, const QIcon &image, double x, double y, double width, double height);

// A standard push button with a 13-point font; the caller places it.
QPushButton *button(const QString &title, Action action);

// A button whose face is made of the captions and glyphs the caller puts inside it: a click
// anywhere in its area presses it, and its border shows only while the pointer is inside.
class RowButton : public QPushButton {
  Q_OBJECT
public:
  explicit RowButton(QWidget *parent = nullptr);

protected:
  void childEvent(QChildEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
};
RowButton *row_button(const QString &label, Action action);

// A borderless button showing the glyph named `symbol` (object name = the symbol name), with
// `text` as its tool tip and accessible name; when there is no such glyph it shows `text` instead.
QToolButton *icon_button(std::string_view symbol, const QString &text, Action action);

// Appends a plain item to `menu`.
QAction *menu_item(QMenu *menu, const QString &title, Action action);

// The identifier of the window's focused control; none when the focus is in a text field being
// edited, on a widget that is no control, or on one without an identifier.
std::optional<QString> focused_id(const QWidget *window);

// Focuses the first widget, depth first in pre-order from `view` itself, whose identifier is
// `identifier`. Nothing happens without an identifier, a window or a match.
void restore_focus(QWidget *view, const std::optional<QString> &identifier);
QWidget *matching(QWidget *view, const QString &identifier);

// Shows `menu` with its top-left corner at the control's bottom-left corner; returns when the
// menu has closed.
void popup_under(QWidget *control, QMenu *menu);

} // namespace ui::controls
