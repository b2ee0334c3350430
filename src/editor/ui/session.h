#pragma once
// One window's editing session: the document and where it came from, the tool and style new items
// get, the drag in progress, the pending crop rectangle and callout point, the label being typed,
// and every command and key. It holds no widget, so it can be driven and checked without a window:
// the canvas shows it and hands it pointer input in image pixels, the window's chrome shows its
// state on the buttons, and both learn of each change through `changed`. Main thread only.

#include "base/result.h"
#include "editor/document.h"
#include "editor/ui/commands.h"
#include "editor/ui/geometry.h"
#include "editor/ui/key_map.h"
#include "editor/ui/style_settings.h"
#include "prefs/capture_folder.h"

#include <QFlags>
#include <QImage>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace editor::ui {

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

// The label being typed: what becomes of it when it ends, and its text so far.
struct LabelState {
  enum class Target { New, EditAgain };
  Target target = Target::New;
  size_t index = 0;
  Point origin;
  std::optional<Point> anchor; // a callout's tail tip
  editor::document::Style style;
  QString text;
};

enum class ZoomMode { Fit, ByFactor };

// What one change touched, so that each observer redoes only its own part.
enum class Change : unsigned {
  pointer = 1u << 0, // only the current point of the drag moved
  marks = 1u << 1,   // the drag, the pending crop rectangle or callout point, the selection
  tool = 1u << 2,
  zoom = 1u << 3,
  picture = 1u << 4, // the document was rendered and shown anew
  label = 1u << 5,   // a label opened or ended
};
Q_DECLARE_FLAGS(Changes, Change)
Q_DECLARE_OPERATORS_FOR_FLAGS(Changes)

class Session : public QObject {
  Q_OBJECT
public:
  // `shown` is the document as last shown; an empty one is made by the next `refresh`.
  Session(editor::document::Document document, Source source, prefs::FolderHandle lease, StartingStyle starting,
          bool pinned, QImage shown = {});
  ~Session() override;

  const editor::document::Document &document() const { return document_; }
  const Source &source() const { return source_; }
  const std::optional<Drag> &drag() const { return drag_; }
  const QImage &shown() const { return shown_; }
  double zoom() const { return zoom_; } // view points per image pixel; 0 fits the image to the view
  const std::optional<Box> &crop() const { return crop_; }
  const std::optional<Point> &callout() const { return callout_; }
  const editor::document::Style &style() const { return style_; }
  bool pinned() const { return pinned_; }
  uint8_t tool() const { return tool_; }
  const std::optional<LabelState> &label_state() const { return label_; }
  // The save panel is running.
  bool saving() const { return save_panel_ != nullptr; }

  // Pointer input, in image pixels. `tolerance` is the hit tolerance at the scale the view shows.
  void press(Point at, float tolerance, int clicks);
  // The drag's current point; Shift keeps squares and 45-degree lines.
  void drag_to(Point at, bool shift);
  // Ends the drag: a new shape, an edited item or a new pending crop rectangle.
  void release();

  // Re-renders the document and shows it; a failure message keeps the previous picture.
  base::Status refresh();
  // The view's zoom; 0 fits.
  void set_zoom(double zoom);
  // Places a picture over the image as Insert Image does: centred, at most half its size, selected.
  void insert_picture(raster::SharedImage picture);

  // Labels. A new label ends the one being typed first.
  void label(std::optional<Point> anchor, LabelState::Target target, size_t index, Point origin);
  void set_label_text(const QString &text);
  void finish_label(bool commit);

  // Commands and keys. `keyboard` answers whether it took the key.
  void command(int number);
  void command(Command number) { command(static_cast<int>(number)); }
  // The command whose number is the sender's "tag".
  void action(QObject *sender);
  bool keyboard(const KeyPress &press);
  void set_tool(uint8_t tool);

signals:
  void changed(editor::ui::Changes what);
  // Commands that only a window can carry out.
  void zoom_asked(editor::ui::ZoomMode mode, double factor);
  void close_asked();

private:
  void save();
  void styles();
  void resize_image();
  void insert_image();
  // Shows the rendered document; a failure goes to the error alert.
  void show_document();
  static void error(const std::string &message);

  editor::document::Document document_;
  Source source_;
  std::optional<Drag> drag_;
  QImage shown_;              // the last rendered document as shown on screen
  prefs::FolderHandle lease_; // keeps the file's folder reachable while the window lives
  double zoom_ = 0;
  std::optional<Box> crop_;     // pending crop rectangle, normalised, at least 1 x 1
  std::optional<Point> callout_; // tail tip chosen by a first Callout press
  editor::document::Style style_;
  bool pinned_ = false;
  uint8_t tool_ = editor::document::tool::arrow;
  std::optional<LabelState> label_;
  SavePanel *save_panel_ = nullptr; // while the save panel runs
};

} // namespace editor::ui
