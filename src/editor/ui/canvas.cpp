/*
 * Shows the session's picture in a widget that may sit in a scroll area, and passes pointer,
 * wheel, gesture and key input to the session. Input positions go through placement() into image
 * coordinates; the session answers with its `changed` signal, and follow() then drops stale state,
 * lays out and schedules the repaint. The scaled picture is cached in scaled_, and prepare() can
 * have a thread make it before scaled_image() needs it. A change of the pointer alone repaints
 * just the area from overlay_area(), which therefore has to cover whatever draw_overlays() paints.
 */
#include "editor/ui/canvas.h"

#include "base/threads.h"
#include "editor/render.h"
#include "platform/key_names.h"

#include <QCursor>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace editor::ui {

using editor::document::Item;
using editor::document::Style;
using editor::document::Text;
namespace tool = editor::document::tool;

namespace {

// Above this many device pixels the scaled image is not kept; each repaint scales only what it
// shows instead.
constexpr qint64 kScaledCacheLimit = 40'000'000;

QColor accent(const QWidget *widget) { return widget->palette().color(QPalette::Highlight); }

// Red is the lowest byte and alpha the highest: 0xFF0000FF is opaque red.
QColor style_colour(uint32_t rgba) {
  return QColor(int(rgba & 0xFF), int((rgba >> 8) & 0xFF), int((rgba >> 16) & 0xFF), int(rgba >> 24));
}

// The shown image at `wanted` device pixels. Smooth up to twice the size; beyond that every image
// pixel shows as a sharp square, which is what one zooms in that far to see. Qt's smooth scaling is
// fastest on premultiplied pixels: convert first, then scale.
QImage scaled_picture(const QImage &shown, QSize wanted, qreal ratio) {
  // Only the widths are compared: a picture 1000 wide is smooth up to 1999 device pixels and sharp
  // from 2000.
  const bool smooth = wanted.width() < 2 * shown.width();
  QImage scaled = shown.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                      .scaled(wanted, Qt::IgnoreAspectRatio, smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
  scaled.setDevicePixelRatio(ratio);
  return scaled;
}

// The area behind the image; a neutral grey that lets any screenshot's edges show.
QColor under_page() { return QColor(0x9a, 0x9a, 0x9a); }

// The tools whose drag is previewed as a stroked path; blur and crop have previews of their own in
// draw_overlays().
bool is_shape_tool(uint8_t t) {
  return t == tool::arrow || t == tool::rectangle || t == tool::ellipse || t == tool::line || t == tool::pen;
}

// Normalised, so a box with swapped corners still gives a rectangle of positive size.
QRectF view_rect(const Placement &p, const Box &b) {
  return QRectF(p.to_view({b.x0, b.y0}), p.to_view({b.x1, b.y1})).normalized();
}

} // namespace

Canvas::Canvas(std::unique_ptr<Session> session, QWidget *parent) : QWidget(parent), session_(std::move(session)) {
  setFocusPolicy(Qt::StrongFocus);
  // Qt no longer clears the background before a paint, so draw() has to fill the whole dirty area
  // itself before the picture goes on.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(false);
  setAttribute(Qt::WA_AcceptTouchEvents, false);
  connect(session_.get(), &Session::changed, this, &Canvas::follow);
  // A zoom the session asks for has no pointer position; without an anchor zoom_by() holds the
  // centre of the visible part.
  connect(session_.get(), &Session::zoom_asked, this,
          [this](ZoomMode mode, double factor) { zoom_by(mode, std::nullopt, factor); });
  // follow() sets the cursor only when the tool changes, so the first one is set here.
  cursors();
}

Canvas::~Canvas() {
  // The field outlives this destructor as a child widget; the session does not.
  if (field_) field_->detach();
}

// Searches all ancestors, because QScrollArea puts its viewport between itself and the widget it
// shows. Null when the canvas is not inside one, and callers then use the canvas's own size.
QScrollArea *Canvas::scroll_area() const {
  for (QWidget *w = parentWidget(); w; w = w->parentWidget())
    if (auto *area = qobject_cast<QScrollArea *>(w)) return area;
  return nullptr;
}

// Worked out anew from the widget size, image, zoom and pinned state, so a result is stale once
// one of these changes; zoom_by() takes one before and one after for that reason. Without an image
// both sides are 0.
Placement Canvas::placement() const {
  const auto &image = session_->document().image;
  const double w = image ? double(image->width) : 0;
  const double h = image ? double(image->height) : 0;
  return place(QSizeF(size()), w, h, session_->zoom(), session_->pinned());
}

std::optional<Point> Canvas::image_point(QPointF view) const { return placement().to_image(view); }

// ---- Pointer input ----

void Canvas::down(QPointF position, int clicks) {
  if (session_->pinned()) {
    // Dragging the picture moves the pinned window. The window follows the pointer itself rather
    // than handing the move to the window manager, which not every manager takes from a frameless
    // window.
    dragging_window_ = true;
    // Positions as the events report them: the pointer may be elsewhere by the time they arrive.
    window_drag_offset_ = mapToGlobal(position).toPoint() - window()->pos();
    return;
  }
  // A press while a label is typed ends the label, wherever it lands.
  if (session_->label_state()) {
    session_->finish_label(true);
    return;
  }
  const Placement p = placement();
  // Left and top edges inside, right and bottom edges outside.
  const QRectF r = p.image;
  // With edges at 0 and 100, position 0 is inside and 100 is not. The negated form also turns away
  // NaN, which fails every comparison.
  if (!(position.x() >= r.left() && position.x() < r.right() && position.y() >= r.top() && position.y() < r.bottom()))
    return;
  const auto point = p.to_image(position);
  if (!point) return;
  // Focus is taken before the press: if the press opens a label, replace_field() gives the focus
  // to the new field, and taking it afterwards would steal it back.
  setFocus(Qt::MouseFocusReason);
  session_->press(*point, p.tolerance(), clicks);
}

void Canvas::dragged(QPointF position, bool shift) { drag(position, shift); }

// Does nothing unless the session has a drag under way. A position with no image point is skipped
// and the drag goes on.
void Canvas::drag(QPointF position, bool shift) {
  if (!session_->drag()) return;
  if (const auto point = image_point(position)) session_->drag_to(*point, shift);
}

// The release position counts as one last drag step, since no move event need have reported that
// spot.
void Canvas::up(QPointF position, bool shift) {
  if (!session_->drag()) return;
  drag(position, shift);
  session_->release();
}

// The gesture reports a relative change: 0.25 becomes a factor of 1.25, and -0.2 becomes 0.8.
void Canvas::pinch(double magnification, QPointF at) { zoom_by(ZoomMode::ByFactor, at, 1 + magnification); }

// A session zoom of 0 means fit, so this switches between fit and twice the fitted scale, within
// the zoom limits. The factor given along with Fit is not used.
void Canvas::smart_zoom(QPointF at) {
  if (session_->zoom() == 0) {
    zoom_by(ZoomMode::ByFactor, at, 2);
  } else {
    zoom_by(ZoomMode::Fit, at, 1);
  }
}

// Zooms only with Ctrl, Alt or Meta held. On false, wheelEvent() ignores the event, which lets a
// surrounding scroll area scroll instead.
bool Canvas::scroll(double scrolling_delta_y, Qt::KeyboardModifiers modifiers, QPointF at) {
  if (session_->pinned()) return false;
  if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) return false;
  zoom_by(ZoomMode::ByFactor, at, wheel_factor(scrolling_delta_y));
  return true;
}

void Canvas::cursors() {
  // Pinned is tested first, because a press then moves the window whatever the tool.
  if (session_->pinned()) {
    setCursor(Qt::OpenHandCursor);
  } else if (session_->tool() == tool::select) {
    setCursor(Qt::ArrowCursor);
  } else if (session_->tool() == tool::text) {
    setCursor(Qt::IBeamCursor);
  } else {
    setCursor(Qt::CrossCursor);
  }
}

void Canvas::resized() { layout_image(); }

// ---- Qt events ----

void Canvas::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  down(event->position(), 1);
}

// Qt delivers the first press of a double click through mousePressEvent(), so the session sees a
// press with one click and then one with two.
void Canvas::mouseDoubleClickEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return;
  down(event->position(), 2);
}

void Canvas::mouseMoveEvent(QMouseEvent *event) {
  if (dragging_window_) {
    // Grabbed at global (500, 300) with the window at (400, 250), the offset is (100, 50); moving
    // to (520, 300) puts the window at (420, 250), with the same spot under the pointer.
    window()->move(event->globalPosition().toPoint() - window_drag_offset_);
    return;
  }
  if (event->buttons() & Qt::LeftButton) dragged(event->position(), event->modifiers() & Qt::ShiftModifier);
}

void Canvas::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return;
  // down() returned before starting a session drag for this press, so there is nothing for up() to
  // finish.
  if (dragging_window_) {
    dragging_window_ = false;
    return;
  }
  up(event->position(), event->modifiers() & Qt::ShiftModifier);
}

void Canvas::wheelEvent(QWheelEvent *event) {
  QPoint pixels = event->pixelDelta();
  QPoint angle = event->angleDelta();
  // With Alt held the toolkit turns the wheel sideways, as for a horizontal wheel: the turn that
  // zooms then arrives across.
  if ((event->modifiers() & Qt::AltModifier) && angle.y() == 0 && pixels.y() == 0) {
    pixels = pixels.transposed();
    angle = angle.transposed();
  }
  // A precise device reports points; a wheel reports eighths of a degree, one notch being 15
  // degrees, which zooms by a quarter like the Zoom In button.
  const double delta = !pixels.isNull() ? pixels.y() : angle.y() / 8.0;
  if (scroll(delta, event->modifiers(), event->position())) {
    event->accept();
    return;
  }
  event->ignore();
}

bool Canvas::keyboard(const QKeyEvent &event) {
  // Qt numbers keys without a character, such as Escape and the arrows, from Key_Escape upward;
  // the comparison below keeps those out of the lookup.
  KeyPress press{event.key(), event.text(), event.modifiers()};
  // A character key that types nothing in ASCII is known by its place; looking that up asks the
  // server for the keyboard's map, so only those keys do.
  if (typed_character(press) == 0 && event.key() < Qt::Key_Escape)
    press.latin = platform::latin_key_of_event(event.nativeScanCode(), event.nativeVirtualKey());
  return session_->keyboard(press);
}

void Canvas::keyPressEvent(QKeyEvent *event) {
  if (keyboard(*event)) {
    event->accept();
    return;
  }
  // The base class ignores a key it has no use for, which passes it on to the parent widget.
  QWidget::keyPressEvent(event);
}

// QWidget has no separate handler for native gestures, so the two zoom gestures are picked out
// here and everything else goes to the base class.
bool Canvas::event(QEvent *event) {
  if (event->type() == QEvent::NativeGesture) {
    auto *gesture = static_cast<QNativeGestureEvent *>(event);
    if (gesture->gestureType() == Qt::ZoomNativeGesture) {
      pinch(gesture->value(), gesture->position());
      return true;
    }
    if (gesture->gestureType() == Qt::SmartZoomNativeGesture) {
      smart_zoom(gesture->position());
      return true;
    }
  }
  return QWidget::event(event);
}

// ---- Showing the document ----

void Canvas::follow(Changes what) {
  // Equality rather than a flag test: the small repaint is enough only when nothing but the
  // pointer changed. Pointer together with picture takes the full path below.
  if (what == Change::pointer) {
    damage_overlays();
    return;
  }
  if (what & Change::label) replace_field();
  // Frees the outdated pixels now; scaled_image() makes new ones at the next paint.
  if (what & Change::picture) scaled_ = QImage();
  if (what & (Change::picture | Change::zoom)) layout_image();
  if (what & Change::tool) {
    cursors();
    setFocus(Qt::OtherFocusReason);
  }
  // The full repaint shows the current overlays, so both records are renewed here;
  // damage_overlays() compares the next pointer change with them.
  overlay_area_ = overlay_area(placement());
  crop_overlay_ = crop_preview().has_value();
  update();
}

void Canvas::layout_image() {
  if (QScrollArea *area = scroll_area()) {
    // At fit the canvas takes the whole area, so no scroll bar ever shows; zoomed in, the part
    // left beside the scroll bars.
    const double zoom = session_->zoom();
    const QSize content = zoom > 0 ? area->viewport()->size() : area->maximumViewportSize();
    QSize wanted = content;
    if (zoom > 0) {
      const auto &image = session_->document().image;
      const double w = image ? double(image->width) * zoom : 0;
      const double h = image ? double(image->height) * zoom : 0;
      // At least as large as the viewport: an image 1000 wide at zoom 1.5 needs 1500, yet in a
      // viewport of 1800 the canvas stays 1800 wide.
      wanted = QSize(std::max(content.width(), int(std::ceil(w))), std::max(content.height(), int(std::ceil(h))));
    }
    if (wanted != size()) resize(wanted);
  }
  // Comes after the resize, because the field's position is derived from a placement that depends
  // on the canvas size.
  fit_text_field();
  update();
}

void Canvas::zoom_by(ZoomMode mode, std::optional<QPointF> anchor, double factor) {
  if (session_->pinned()) return;
  const Placement before = placement();
  // The image sides are divisors further down, so an empty picture stops here; written this way,
  // NaN stops too.
  if (!(before.image.width() > 0) || !(before.image.height() > 0)) return;
  QScrollArea *area = scroll_area();
  const QPoint visible_origin = area ? QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value())
                                     : QPoint(0, 0);
  const QSize visible_size = area ? area->viewport()->size() : size();
  // Anchors are in canvas coordinates. The scroll bar values are the canvas position at the
  // viewport's top left, so adding half the viewport gives the visible centre.
  const QPointF a = anchor ? *anchor : QPointF(visible_origin) + QPointF(visible_size.width(), visible_size.height()) / 2;
  // The session's change lays the canvas out at the new size.
  session_->set_zoom(mode == ZoomMode::Fit ? 0 : std::clamp(factor * before.scale, kMinZoom, kMaxZoom));
  const Placement after = placement();
  if (area) {
    // Keeps the image spot under the anchor at the same place in the viewport. Take an image at 0,
    // 1000 wide, scrolled to 100, with the anchor at 600, which is 500 into the viewport: at 2000
    // wide the spot lies at 1200, so the bar goes to 1200 - 500 = 700. The scroll bar clamps
    // values outside its range, so near an edge the spot may shift.
    const double x = (a.x() - before.image.x()) / before.image.width() * after.image.width() + after.image.x() -
                     (a.x() - visible_origin.x());
    const double y = (a.y() - before.image.y()) / before.image.height() * after.image.height() + after.image.y() -
                     (a.y() - visible_origin.y());
    area->horizontalScrollBar()->setValue(int(std::lround(x)));
    area->verticalScrollBar()->setValue(int(std::lround(y)));
  }
}

// ---- The label field ----

void Canvas::replace_field() {
  if (LabelField *old = field_) {
    // Cleared before the old field is taken down, so that nothing running meanwhile, such as a
    // focus change from hide(), finds it through field_.
    field_ = nullptr;
    old->detach();
    old->hide();
    // Not deleted at once: the change can come from this field's own on_finish, which is then
    // still on the call stack.
    old->deleteLater();
  }
  const auto &state = session_->label_state();
  if (!state) {
    setFocus(Qt::OtherFocusReason);
    return;
  }
  auto *field = new LabelField(state->text, state->anchor.has_value(), state->style.colour, this);
  field->on_finish = [this](bool commit) { session_->finish_label(commit); };
  field->on_change = [this, field] {
    session_->set_label_text(field->text());
    fit_text_field();
  };
  field_ = field;
  // Placed and sized before show(), so the field does not first appear somewhere else.
  fit_text_field();
  field->show();
  field->setFocus(Qt::OtherFocusReason);
  field->moveCursor(QTextCursor::End);
}

// Runs after each layout, each label change and each edit, since the frame depends on the scale,
// the label's origin and the text. Without both a label state and a field it does nothing.
void Canvas::fit_text_field() {
  const auto &state = session_->label_state();
  LabelField *field = field_;
  if (!state || !field) return;
  const Placement p = placement();
  const QPointF origin = p.to_view(state->origin);
  const FieldFrame f = field_frame(p.scale, state->style.font_size, origin, p.image.right(), height(), field->text());
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  // Sizes are logical pixels, as the view shows the label.
  font.setPixelSize(std::max(1, int(std::lround(f.font_size))));
  // Set only when it differs, which spares the field a new text layout on every keystroke.
  if (field->font() != font) field->setFont(font);
  // toAlignedRect() rounds outward to whole pixels, so no part of the computed frame is cut off.
  field->setGeometry(f.frame.toAlignedRect());
}

// ---- Drawing ----

std::optional<Box> Canvas::crop_preview() const {
  // A crop drag in progress wins over the session's crop. With a non-zero handle and an existing
  // crop the drag alters that crop; otherwise it spans a new one from the start point. Before the
  // first move `current` equals the start, so a new crop begins with no extent.
  if (session_->drag() && session_->tool() == tool::crop) {
    const Drag &d = *session_->drag();
    const Point current = d.points.empty() ? d.start : d.points.back();
    return d.handle && session_->crop() ? drag_bounds(*session_->crop(), d.handle, d.start, current) : span(d.start, current);
  }
  return session_->crop();
}

// Unites, in view coordinates, the bounds of each overlay grown by a margin for handles and
// strokes. Anything drawn but left out here would stay on screen as a trace after the pointer
// moves.
QRectF Canvas::overlay_area(const Placement &p) const {
  QRectF area;
  const double k = p.scale;
  const double margin = kHandleSize + 4;
  const auto add = [&](const QRectF &r, double grow) { area |= r.adjusted(-grow, -grow, grow, grow); };
  const auto &doc = session_->document();
  const Drag *d = session_->drag() ? &*session_->drag() : nullptr;
  const Point current = d ? (d->points.empty() ? d->start : d->points.back()) : Point{};

  if (const auto crop = crop_preview()) add(view_rect(p, *crop), margin);
  if (d && is_shape_tool(session_->tool())) {
    // Half the stroke, 2 for soft edges, and the longest barb arrow_path() can draw. Width 3 at
    // scale 2 gives 3 + 2 + 12 x 2 = 29.
    const double grow = session_->style().width * k / 2 + 2 + std::max(4.0 * session_->style().width, 10.0) * k;
    // A pen stroke can wander outside the span from start to pointer, so each of its points widens
    // the box.
    Box b = span(d->start, current);
    for (const Point &q : d->points) b = span({std::min(b.x0, q.x), std::min(b.y0, q.y)}, {std::max(b.x1, q.x), std::max(b.y1, q.y)});
    add(view_rect(p, b), grow);
  }
  if (d && session_->tool() == tool::blur) add(view_rect(p, span(d->start, current)), 2);
  // The same condition as in draw_overlays(); change both together. The index test turns away a
  // selection past the end of the items.
  const bool show_selection =
      doc.selection && *doc.selection < doc.items.size() &&
      (session_->tool() == tool::select || ((session_->tool() == tool::text || session_->tool() == tool::callout) && d));
  if (show_selection) {
    const Item &item = doc.items[*doc.selection];
    const Box box = item.bounds();
    add(view_rect(p, box), margin);
    // The box as the drag would leave it. Dragging a callout's anchor leaves the box alone, so
    // that case is handled below.
    if (d && d->handle != kCalloutAnchor) add(view_rect(p, object_bounds(box, d->handle, d->start, current)), margin);
    if (const Text *text = std::get_if<Text>(&item.content); text && text->callout) {
      // Covers the line from the tip to the box centre. A vertical or horizontal line has no area
      // of its own, and the margin gives it one.
      add(QRectF(p.to_view(text->anchor), p.to_view({(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2})).normalized(), margin);
      if (d && d->handle == kCalloutAnchor)
        add(QRectF(p.to_view(current), p.to_view({(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2})).normalized(), margin);
    }
  }
  if (session_->callout()) add(QRectF(p.to_view(*session_->callout()), QSizeF()), margin);
  return area;
}

void Canvas::damage_overlays() {
  const Placement p = placement();
  const QRectF now = overlay_area(p);
  const bool crop_shown = crop_preview().has_value();
  QRect damage;
  if (crop_shown != crop_overlay_) {
    // The dimming outside the crop rectangle appears or goes: the whole image changes.
    damage = rect();
  } else {
    // The previous area is included to erase the old overlays, the new one to draw them where they
    // are now.
    damage = (now | overlay_area_).toAlignedRect().intersected(rect());
  }
  overlay_area_ = now;
  crop_overlay_ = crop_shown;
  last_damage_ = damage;
  if (!damage.isEmpty()) update(damage);
}

void Canvas::prepare() {
  const qreal ratio = devicePixelRatioF();
  const QSize wanted = (placement().image.size() * ratio).toSize();
  const QImage &shown = session_->shown();
  // Above the limit scaled_image() would not keep the picture, so making it ahead would be wasted
  // work.
  if (wanted.isEmpty() || qint64(wanted.width()) * wanted.height() > kScaledCacheLimit || shown.isNull()) return;
  auto [sender, receiver] = base::channel<QImage>();
  // Key and size record what the thread was asked for; scaled_image() takes the result only if
  // both still match, so a zoom or edit in between discards it.
  pending_.emplace(Pending{shown.cacheKey(), wanted, std::move(receiver)});
  // The thread holds its own reference to the pixels, so the window may close meanwhile.
  base::spawn_detached([shown, wanted, ratio, sender = std::make_shared<base::Sender<QImage>>(std::move(sender))] {
    sender->send(scaled_picture(shown, wanted, ratio));
  });
}

// Returns the cached picture, the one prepare() had made, or one scaled on the spot, in that
// order. The result is null above the size limit, and draw_image() then scales only the part it
// repaints.
const QImage &Canvas::scaled_image(const Placement &p) {
  const qreal ratio = devicePixelRatioF();
  const QSize wanted = (p.image.size() * ratio).toSize();
  const qint64 key = session_->shown().cacheKey();
  if (scaled_.isNull() || scaled_key_ != key || scaled_size_ != wanted) {
    scaled_ = QImage();
    scaled_size_ = wanted;
    scaled_key_ = key;
    if (pending_ && pending_->key == key && pending_->size == wanted) {
      // Scaling a screen-sized picture takes milliseconds, never seconds; past that something is wrong
      // with the thread, and the picture is made here instead.
      if (auto made = pending_->picture.recv_for(std::chrono::seconds(5)); made.ok()) scaled_ = std::move(made).value();
    }
    // Used or not, the pending picture is finished with: after a mismatch, its key or size is no
    // longer the one shown.
    pending_.reset();
    // Widened before multiplying, because 50,000 x 50,000 is 2.5 billion and overflows an int.
    // 8000 x 5000 is exactly the limit and is still cached.
    if (scaled_.isNull() && !wanted.isEmpty() && qint64(wanted.width()) * wanted.height() <= kScaledCacheLimit &&
        !session_->shown().isNull())
      scaled_ = scaled_picture(session_->shown(), wanted, ratio);
  }
  return scaled_;
}

void Canvas::draw_image(QPainter &painter, const Placement &p, const QRect &dirty) {
  const QRectF target = p.image.intersected(QRectF(dirty));
  if (target.isEmpty() || session_->shown().isNull()) return;
  const QImage &scaled = scaled_image(p);
  const qreal ratio = devicePixelRatioF();
  if (!scaled.isNull()) {
    // The source is counted in device pixels of the scaled picture: at ratio 2, a repaint starting
    // 10 units inside the image reads from pixel 20.
    const QRectF source((target.topLeft() - p.image.topLeft()) * ratio, target.size() * ratio);
    painter.drawImage(target, scaled, source);
    return;
  }
  // Very large zooms: scale only the part being repainted.
  const double sx = session_->shown().width() / p.image.width();
  const double sy = session_->shown().height() / p.image.height();
  // sx and sy are image pixels per view unit. An image 100 wide shown at 800 gives 0.125, so a
  // repaint starting 80 units in reads from pixel 10.
  const QRectF source((target.x() - p.image.x()) * sx, (target.y() - p.image.y()) * sy, target.width() * sx,
                      target.height() * sy);
  painter.drawImage(target, session_->shown(), source);
}

void Canvas::paintEvent(QPaintEvent *event) {
  QPainter painter(this);
  draw(painter, event->rect());
}

void Canvas::draw(QPainter &painter, const QRect &dirty) {
  painter.setClipRect(dirty);
  painter.fillRect(dirty, under_page());
  const Placement p = placement();
  draw_image(painter, p, dirty);
  // A pinned picture is shown bare, without crop, selection or previews.
  if (session_->pinned()) return;
  draw_overlays(painter, p);
}

void Canvas::draw_overlays(QPainter &painter, const Placement &p) {
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor stroke = accent(this);
  const double k = p.scale;
  const auto &doc = session_->document();
  const Drag *d = session_->drag() ? &*session_->drag() : nullptr;
  const Point current = d ? (d->points.empty() ? d->start : d->points.back()) : Point{};
  // Takes a box already in view coordinates, so the handles keep their size at every zoom.
  const auto handles = [&](const QRectF &box) {
    const Box b{float(box.left()), float(box.top()), float(box.right()), float(box.bottom())};
    for (const Point &h : box_handles(b))
      painter.fillRect(QRectF(h.x - kHandleSize / 2, h.y - kHandleSize / 2, kHandleSize, kHandleSize), stroke);
  };

  // Live shapes, drawn in image coordinates under the view's transform so that they match what the
  // renderer will draw on release.
  if (d && is_shape_tool(session_->tool())) {
    const Style &style = session_->style();
    QPainterPath path;
    const std::vector<Point> two = {d->start, current};
    switch (session_->tool()) {
    case tool::rectangle: {
      const Box b = span(d->start, current);
      path.addRect(QRectF(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0));
      break;
    }
    case tool::ellipse: {
      const Box b = span(d->start, current);
      path.addEllipse(QRectF(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0));
      break;
    }
    case tool::pen: path = editor::document::pen_path(d->points); break;
    case tool::arrow: path = editor::document::arrow_path(two, style.width); break;
    default: path = editor::document::line_path(two); break;
    }
    painter.save();
    // Qt applies the later call to the coordinates first, so points are scaled and then shifted:
    // 10 at scale 2 with the image at 50 lands on 70. The pen width scales along with them.
    painter.translate(p.image.topLeft());
    painter.scale(k, k);
    const QColor colour = style_colour(style.colour);
    if (style.fill && (session_->tool() == tool::rectangle || session_->tool() == tool::ellipse)) painter.fillPath(path, colour);
    QPen pen(colour, style.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.strokePath(path, pen);
    // Back to view coordinates, since the outlines and handles below have a fixed size on screen.
    painter.restore();
  }
  if (d && session_->tool() == tool::blur) {
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(view_rect(p, span(d->start, current)));
  }

  if (const auto crop = crop_preview()) {
    const QRectF inner = view_rect(p, *crop);
    QPainterPath dim;
    // Under the odd-even rule the area inside both rectangles counts twice and stays clear, so
    // only the picture outside the crop is dimmed, at alpha 71 of 255.
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(p.image);
    dim.addRect(inner);
    painter.fillPath(dim, QColor(0, 0, 0, int(std::lround(0.28 * 255))));
    painter.setPen(QPen(stroke, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(inner);
    handles(inner);
  } else {
    // Reached only when no crop is shown. The select tool shows the selection whenever there is
    // one, the text and callout tools only during a drag.
    const bool show_selection =
        doc.selection && *doc.selection < doc.items.size() &&
        (session_->tool() == tool::select || ((session_->tool() == tool::text || session_->tool() == tool::callout) && d));
    if (show_selection) {
      const Item &item = doc.items[*doc.selection];
      Box box = item.bounds();
      // Computed from the item's bounds and the whole drag so far, not step by step, so rounding
      // does not build up.
      if (d && d->handle != kCalloutAnchor) box = object_bounds(box, d->handle, d->start, current);
      const QRectF shown = view_rect(p, box);
      painter.setPen(QPen(stroke, 1));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(shown);
      handles(shown);
      const Text *text = std::get_if<Text>(&item.content);
      if ((text && text->callout) || (d && d->handle == kCalloutAnchor)) {
        // While the anchor is dragged the tip follows the pointer; otherwise it stays at the
        // label's stored anchor.
        const QPointF tip = d && d->handle == kCalloutAnchor ? p.to_view(current) : p.to_view(text ? text->anchor : current);
        painter.drawLine(tip, shown.center());
        painter.setPen(Qt::NoPen);
        painter.setBrush(stroke);
        painter.drawEllipse(tip, 3, 3);
      }
    }
  }
  // Outside the crop and selection branches, so this ring shows along with either.
  if (session_->callout()) {
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(p.to_view(*session_->callout()), 4, 4);
  }
}

} // namespace editor::ui
