/*
 * Turns a glyph name into an icon that draws an SVG resource in one flat colour. A lookup checks
 * that the resource exists and parses, then hands the parsed renderer to an icon engine, which Qt
 * calls whenever a control needs pixels. The engine keeps no rendered images: each request draws
 * the SVG afresh for its size, pixel ratio and mode.
 */
#include "ui/controls/symbols.h"

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

#include <memory>

namespace ui {
namespace {

QString resource_path(std::string_view name) {
  return QStringLiteral(":/symbols/") + QString::fromUtf8(name.data(), qsizetype(name.size())) + QStringLiteral(".svg");
}

// Renders the SVG at whatever size and pixel ratio a painter asks for, then tints it, so glyphs stay
// sharp on scaled screens and in every control size.
class TintedSvgEngine : public QIconEngine {
public:
  TintedSvgEngine(std::shared_ptr<QSvgRenderer> renderer, QColor tint) : renderer_(std::move(renderer)), tint_(tint) {}

  void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap image = render(rect.size(), ratio, mode);
    painter->drawPixmap(rect, image);
  }

  QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override { return render(size, 1.0, mode); }

  QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override {
    QPixmap image = render(size, scale, mode);
    return image;
  }

  // Copies share the parsed renderer, so cloning an icon does not parse the SVG again.
  QIconEngine *clone() const override { return new TintedSvgEngine(renderer_, tint_); }
  QString key() const override { return QStringLiteral("tovrane-tinted-svg"); }

private:
  QPixmap render(const QSize &size, qreal ratio, QIcon::Mode mode) const {
    if (size.isEmpty()) return {};
    // The bitmap is in device pixels while the painter works in logical ones: a 20 by 20 request
    // at ratio 2 makes a 40 by 40 image.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      // Keep the drawing's own proportions inside the square the control offers.
      QSizeF box = renderer_->defaultSize();
      // A 24 by 12 drawing in a 20 by 20 box becomes 20 by 10 and starts 5 pixels down.
      box.scale(QSizeF(size), Qt::KeepAspectRatio);
      const QRectF target((size.width() - box.width()) / 2, (size.height() - box.height()) / 2, box.width(), box.height());
      renderer_->render(&p, target);
      // SourceIn keeps the alpha already drawn and replaces the colour, so only the shape of the
      // SVG counts.
      p.setCompositionMode(QPainter::CompositionMode_SourceIn);
      QColor colour = tint_;
      if (mode == QIcon::Disabled) colour.setAlphaF(colour.alphaF() * 0.5);
      p.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), colour);
    }
    return QPixmap::fromImage(std::move(image));
  }

  std::shared_ptr<QSvgRenderer> renderer_;
  QColor tint_;
};

} // namespace

bool has_symbol(std::string_view name) { return !name.empty() && QFile::exists(resource_path(name)); }

QIcon symbol(std::string_view name, const QColor &tint) {
  if (!has_symbol(name)) return {};
  auto renderer = std::make_shared<QSvgRenderer>(resource_path(name));
  if (!renderer->isValid()) return {};
  return QIcon(new TintedSvgEngine(std::move(renderer), tint));
}

// The palette is read now and the colour stored in the icon; after a theme change the caller has
// to ask for the symbol again.
QIcon symbol(std::string_view name) { return symbol(name, QApplication::palette().color(QPalette::WindowText)); }

} // namespace ui
