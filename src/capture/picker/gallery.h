#pragma once
// The gallery's widgets: the top-down document the scroll area shows, and the tiles on it, each
// an image area, a title, an application name and a transparent button over all three.
// Main thread only.

#include "capture/picker/items.h"
#include "capture/picker/layout.h"

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include <functional>

class QLabel;

namespace capture::picker {

// The gallery's document: laid out from the top, like every Qt widget.
class TovraneWindowGalleryDocument : public QWidget {
  Q_OBJECT
public:
  explicit TovraneWindowGalleryDocument(QWidget *parent = nullptr);
};
using Document = TovraneWindowGalleryDocument;

// An image drawn centred in its frame, keeping its proportions.
class ImageView : public QWidget {
  Q_OBJECT
public:
  enum class Scaling { UpOrDown, DownOnly };
  explicit ImageView(QWidget *parent = nullptr);
  void set_image(const QImage &image, Scaling scaling);
  const QImage &image() const { return image_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QImage image_;
  Scaling scaling_ = Scaling::UpOrDown;
};

// A button that draws nothing: it only takes the clicks on its tile.
class TileButton : public QAbstractButton {
  Q_OBJECT
public:
  explicit TileButton(QWidget *parent = nullptr);
  uint32_t window_id = 0;

protected:
  void paintEvent(QPaintEvent *event) override;
};

// A one-line label in the gallery, its end cut with an ellipsis.
QLabel *label(QWidget *parent, const std::string &text, const Box &frame, bool secondary, double font_size);

// Adds a tile for `item` at `frame`; `choose` runs when it is clicked. Returns its image area.
ImageView *add_tile(Document *document, const Item &item, const Box &frame, std::function<void(uint32_t)> choose);

// "{application} — {label} ({width} × {height})": the tile's tool tip and accessible name.
QString tile_description(const Item &item);

} // namespace capture::picker
