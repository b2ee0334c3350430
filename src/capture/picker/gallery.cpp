/*
 * Builds and paints the gallery's tiles. add_tile puts an image view, two labels and a button on
 * the document and returns the image view, which stays blank until the caller gives it an image
 * through set_image. The button lies on top and turns a click into a call of `choose` with its
 * window id.
 */
#include "capture/picker/gallery.h"

#include "ui/controls/controls.h"

#include <QLabel>
#include <QPainter>

#include <cstdio>

namespace capture::picker {

TovraneWindowGalleryDocument::TovraneWindowGalleryDocument(QWidget *parent) : QWidget(parent) {}

ImageView::ImageView(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void ImageView::set_image(const QImage &image, Scaling scaling) {
  image_ = image;
  scaling_ = scaling;
  update();
}

void ImageView::paintEvent(QPaintEvent *) {
  if (image_.isNull()) return;
  // The size in Qt's logical units: 320 pixels at a device pixel ratio of 2 count as 160.
  const QSizeF natural = QSizeF(image_.size()) / image_.devicePixelRatio();
  QSizeF shown = natural.scaled(QSizeF(size()), Qt::KeepAspectRatio);
  // Keeps small images from being blown up. In the 176 x 82 image area a 32 x 32 icon stays that
  // size at offset (72, 25), where UpOrDown would draw it at 82 x 82.
  if (scaling_ == Scaling::DownOnly && natural.width() <= width() && natural.height() <= height()) shown = natural;
  const QRectF target((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(), shown.height());
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, image_);
}

TileButton::TileButton(QWidget *parent) : QAbstractButton(parent) { setFocusPolicy(Qt::NoFocus); }

// The base class leaves paintEvent pure virtual, so this empty body is needed for the button to
// exist at all.
void TileButton::paintEvent(QPaintEvent *) {}

QLabel *label(QWidget *parent, const std::string &text, const Box &frame, bool secondary, double font_size) {
  return ui::controls::caption(parent, QString::fromStdString(text), secondary, font_size, QFont::Normal, frame.x,
                               frame.y, frame.width, frame.height);
}

QString tile_description(const Item &item) {
  char size[64];
  std::snprintf(size, sizeof size, "%.0f × %.0f", item.window.frame.width, item.window.frame.height);
  return QString::fromStdString(item.window.application_name + " — " + item.label + " (" + size + ")");
}

ImageView *add_tile(Document *document, const Item &item, const Box &frame, std::function<void(uint32_t)> choose) {
  using namespace metrics;
  auto *image = new ImageView(document);
  image->setGeometry(int(frame.x), int(frame.y), int(TILE_WIDTH), int(IMAGE_HEIGHT));
  label(document, item.label, {frame.x, frame.y + TITLE_Y, TILE_WIDTH, TITLE_HEIGHT}, false, 13);
  label(document, item.window.application_name, {frame.x, frame.y + SUBTITLE_Y, TILE_WIDTH, SUBTITLE_HEIGHT}, true, 11);
  auto *button = new TileButton(document);
  button->window_id = item.window.window_id;
  button->setText(QString::fromStdString(item.label));
  const QString description = tile_description(item);
  button->setToolTip(description);
  button->setAccessibleName(description);
  button->setGeometry(int(frame.x), int(frame.y), int(frame.width), int(frame.height));
  // The button is both sender and context, so the connection ends with it and the captured pointer
  // cannot outlive it.
  QObject::connect(button, &QAbstractButton::clicked, button,
                   [button, choose = std::move(choose)] { choose(button->window_id); });
  button->raise();
  return image;
}

} // namespace capture::picker
