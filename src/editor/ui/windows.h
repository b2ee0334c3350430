#pragma once
// Editor and pinned windows: building them around a canvas and its session, their buttons and
// menus, and the storage that keeps every open one alive until its close has been handled. Main
// thread.

#include "base/result.h"
#include "editor/document.h"
#include "editor/ui/canvas.h"
#include "editor/ui/session.h"
#include "prefs/capture_folder.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QAction;
class QMenu;
class QScrollArea;
class QSizeGrip;

namespace editor::ui {

// The editor window: a tool column 48 points wide on the left, a bar 46 points high at the top,
// and the canvas in a scroll area filling the rest. Its buttons send their commands to the
// session and show its state after every change.
class EditorChrome : public QWidget {
  Q_OBJECT
public:
  EditorChrome(Canvas *canvas, QSize content);
  Canvas *canvas() const { return canvas_; }
  QScrollArea *scroll_area() const { return scroll_; }

  // In tools-table order.
  const std::vector<QAbstractButton *> &tool_buttons() const { return tool_buttons_; }
  QAbstractButton *undo_button() const { return undo_; }
  QAbstractButton *redo_button() const { return redo_; }
  QAbstractButton *zoom_label() const { return zoom_label_; }
  QAbstractButton *apply_crop_button() const { return apply_crop_; }

  // The chosen tool, what can be undone and redone, the pending crop and the zoom, as the session has them.
  void sync_buttons();

protected:
  void resizeEvent(QResizeEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  // Ctrl chords pressed while another control of the window has the focus.
  void keyPressEvent(QKeyEvent *event) override;

private:
  void place_right_group();
  Canvas *canvas_;
  QScrollArea *scroll_ = nullptr;
  std::vector<std::pair<QWidget *, int>> right_group_; // control and its distance from the right edge
  std::vector<QAbstractButton *> tool_buttons_;
  QAbstractButton *undo_ = nullptr;
  QAbstractButton *redo_ = nullptr;
  QAbstractButton *zoom_label_ = nullptr;
  QAbstractButton *apply_crop_ = nullptr;
  int tools_shown_ = -1; // the tool the column shows chosen
};

// The pinned image: no title bar, above other windows, on every desktop; it takes the keyboard.
// A secondary click on the picture opens its menu.
class PinWindow : public QWidget {
  Q_OBJECT
public:
  PinWindow(Canvas *canvas, QSize content);
  Canvas *canvas() const { return canvas_; }
  QMenu *menu() const { return menu_; }
  // A pinned window never becomes the application's main window.
  static bool main_window() { return false; }

protected:
  void resizeEvent(QResizeEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;

private:
  Canvas *canvas_;
  QAbstractButton *close_ = nullptr;
  QMenu *menu_ = nullptr;
  QSizeGrip *grip_ = nullptr;
};

// Main-thread storage: every open editor and pinned window by address. Removing an entry deletes
// the window (and its canvas, document and folder lease) once control returns to the event loop.
extern std::map<const QWidget *, std::shared_ptr<QWidget>> WINDOWS;

// Opens a window on `document`; a message when none was opened. `on_screen`, when given, is called once
// the window's first frame is on screen (or, for a window that never gets the keyboard, a moment
// after its first paint; for one closed before that, as it goes).
base::Status open_window(Source source, bool pinned, prefs::FolderHandle lease, editor::document::Document document,
                         std::function<void()> on_screen = {});

// The window sizes for an image of w x h pixels.
QSize editor_content_size(double w, double h);
QSize pinned_content_size(double w, double h);

// A button sending `tag` to the session: borderless with the glyph when a symbol is named (the
// title when there is no such glyph), a bordered push button otherwise.
QAbstractButton *button(Session *session, int tag, const QString &title, const char *symbol, const QString &tooltip);

// Appends an item sending `tag` to the session.
QAction *menu_item(Session *session, QMenu *menu, const QString &title, int tag);

// `window` is closing: it is forgotten once its close has been handled.
void closing(QWidget *window);

// Drops the window at `address` from WINDOWS.
void forget_window(const QWidget *address);

// The canvas of an open window, or null.
Canvas *canvas_of(const QWidget *window);

} // namespace editor::ui
