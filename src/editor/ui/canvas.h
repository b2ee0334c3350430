#pragma once
// The annotation canvas: one per editor window (inside its scroll area) and per pinned window
// (its whole content). It shows the rendered document centred and scaled, turns pointer input
// into drags, new items and edits, draws the live previews, selection and crop overlay, hosts
// the label field, and is the one place every button, menu item and key of its window reaches.
// Main thread only.

#include "base/result.h"
#include "editor/document.h"
#include "editor/ui/commands.h"
#include "editor/ui/geometry.h"
#include "prefs/capture_folder.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QAbstractButton;
class QMenu;
class QScrollArea;

namespace editor::ui {

class LabelField;
class SavePanel;

// Where a window's image came from: a file, or a fresh capture under its file name.
struct Source {
  struct File {
    std::string path;
  };
  struct Capture {
    std::string name;
  };
  std::variant<File, Capture> from;

  static Source file(std::string path) { return {File{std::move(path)}}; }
  static Source capture(std::string name) { return {Capture{std::move(name)}}; }
  const std::string *path() const {
    const auto *file = std::get_if<File>(&from);
    return file ? &file->path : nullptr;
  }
};

// One press-drag-release of the pointer.
struct Drag {
  std::optional<int> handle; // none: a new shape, a new crop rectangle or a Select move
  std::vector<Point> points; // the Pen appends; other tools keep [first, current]
  Point start;
};

struct Session {
  editor::document::Document document;
  Source source;
  std::optional<Drag> drag;
  QImage shown;               // the last rendered document as shown on screen
  prefs::FolderHandle lease;  // keeps the file's folder reachable while the window lives
  double zoom = 0;            // view points per image pixel; 0 fits the image to the view
  std::optional<Box> crop;    // pending crop rectangle, normalised, at least 1 x 1
  std::optional<Point> callout; // tail tip chosen by a first Callout press
  editor::document::Style style;
  bool pinned = false;
  uint8_t tool = editor::document::tool::arrow;
};

// The live label being typed.
struct LabelState {
  enum class Target { New, EditAgain };
  Target target = Target::New;
  size_t index = 0;
  QPointer<LabelField> field;
  Point origin;
  std::optional<Point> anchor;
  editor::document::Style style;
};

enum class ZoomMode { Fit, ByFactor };

class Canvas : public QWidget {
  Q_OBJECT
public:
  explicit Canvas(Session session, QWidget *parent = nullptr);
  ~Canvas() override;

  // The state record's groups besides the session.
  std::vector<QAbstractButton *> tool_buttons; // in tools-table order; empty in a pinned window
  std::optional<LabelState> label_state;
  // Set once by the window; a pinned window leaves them unset.
  QPointer<QAbstractButton> undo_button;
  QPointer<QAbstractButton> redo_button;
  QPointer<QAbstractButton> zoom_label;
  QPointer<QAbstractButton> apply_crop_button;
  QMenu *context_menu = nullptr; // the pinned window's menu on a secondary click
  Session session;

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

  // Re-renders and shows the document; a failure message keeps the previous image.
  base::Status refresh();
  // `anchor` in canvas coordinates; the centre of the visible part when none.
  void zoom_by(ZoomMode mode, std::optional<QPointF> anchor, double factor);
  void layout_image();
  // Makes the picture for the current size ahead of the first paint.
  void prepare();

  // Labels.
  void label(std::optional<Point> anchor, LabelState::Target target, size_t index, Point origin);
  void finish_label(bool commit);
  void fit_text_field();

  // Commands and keys. `keyboard` answers whether it handled the key.
  void command(int number);
  void command(Command number);
  void action(QObject *sender);
  bool keyboard(const QKeyEvent &event);
  void set_tool(uint8_t tool);
  void sync_buttons();
  static void error(const std::string &message);

  // The main menu's Save, which reaches the focused canvas by the action's name.
  void save_document() { command(Command::Save); }
  Q_INVOKABLE void saveDocument() { save_document(); }

  // The commands that run a panel or a dialog.
  void save();
  void styles();
  void resize_image();
  void insert_image();
  SavePanel *save_panel = nullptr; // the save panel while it runs

  // The window is closing; it is forgotten once its close has been handled.
  void closing(QWidget *window);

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
  void contextMenuEvent(QContextMenuEvent *event) override;
  bool event(QEvent *event) override;

private:
  void draw(QPainter &painter, const QRect &dirty);
  void draw_image(QPainter &painter, const Placement &p, const QRect &dirty);
  void draw_overlays(QPainter &painter, const Placement &p);
  // The view area the drag-dependent overlays cover now, grown by their strokes.
  QRectF overlay_area(const Placement &p) const;
  void damage_overlays();
  std::optional<Box> crop_preview() const;
  const QImage &scaled_image(const Placement &p);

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
