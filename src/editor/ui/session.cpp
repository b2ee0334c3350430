// The session's editing: pointer input turned into drags, new items and edits, the label being
// typed, and showing the document after each change.

#include "editor/ui/session.h"

#include "editor/native.h"

#include <cmath>
#include <memory>

namespace editor::ui {

using editor::document::Item;
using editor::document::PointerEdit;
using editor::document::Shape;
using editor::document::Text;
namespace tool = editor::document::tool;

// Nothing is rendered or announced here: the picture stays as passed in until refresh runs, and
// zoom stays at 0.
Session::Session(editor::document::Document document, Source source, prefs::FolderHandle lease, StartingStyle starting,
                 bool pinned, QImage shown)
    : document_(std::move(document)), source_(std::move(source)), shown_(std::move(shown)), lease_(std::move(lease)),
      style_(starting.style), pinned_(pinned), tool_(starting.tool) {}

Session::~Session() = default;

// The status goes back to the caller, who decides how to report it; show_document is the variant
// that raises the alert.
base::Status Session::refresh() {
  auto shown = editor::native::display_image(std::make_shared<const raster::RgbaImage>(document_.render()));
  if (!shown) {
    // The document changed all the same: what depends on it besides the picture follows.
    emit changed(Change::marks);
    return shown.failure();
  }
  // The new picture is stored before the signal, since observers read it through shown() while
  // they handle the change.
  shown_ = std::move(*shown);
  emit changed(Change::picture | Change::marks);
  return {};
}

void Session::show_document() {
  if (const auto refreshed = refresh(); !refreshed) error(refreshed.error());
}

void Session::set_zoom(double zoom) {
  zoom_ = zoom;
  emit changed(Change::zoom);
}

// ---- Pointer input ----

void Session::press(Point at, float tolerance, int clicks) {
  // A pinned picture is only moved, by its window.
  if (pinned_) return;
  // A press while a label is typed ends the label and nothing more.
  if (label_) {
    finish_label(true);
    return;
  }
  const uint8_t current = tool_;
  // The drag begins with one point in its list, which drag_to relies on when it keeps the first
  // point.
  const auto start_drag = [&](std::optional<int> handle) { drag_ = Drag{handle, {at}, at}; };
  // Reopens a label at its box's top-left corner, so the edited text stays where it was. An anchor
  // is passed only for a callout, and its presence is what makes finish_label build a callout
  // again.
  const auto edit_again = [&](size_t index) {
    const Item &item = document_.items[index];
    const Box box = item.bounds();
    const Text *text = std::get_if<Text>(&item.content);
    std::optional<Point> anchor;
    if (text && text->callout) anchor = text->anchor;
    label(anchor, LabelState::Target::EditAgain, index, {box.x0, box.y0});
  };

  // With a label tool, an existing label under the pointer comes before a new one: one click drags
  // it, a double click edits it, and its anchor is dragged whatever the click count. A pending
  // callout tip skips this, so the second press places the label even on top of another one.
  if ((current == tool::text || current == tool::callout) && !callout_) {
    if (const auto hit = find_label_at(document_.items, current, at, tolerance)) {
      document_.selection = hit->index;
      if (clicks < 2 || hit->on_anchor) {
        start_drag(hit->on_anchor ? kCalloutAnchor : kMoveLabel);
      } else {
        edit_again(hit->index);
      }
    } else if (current == tool::text) {
      label(std::nullopt, LabelState::Target::New, 0, at);
    } else {
      callout_ = at;
    }
  } else if (current == tool::callout) {
    // Second press of a callout: after presses at (40,40) and (100,20) the tail tip is (40,40) and
    // the label's origin (100,20).
    const Point tip = *callout_;
    callout_.reset();
    label(tip, LabelState::Target::New, 0, at);
  } else if (current == tool::select) {
    const bool had_selection = document_.selection.has_value();
    std::optional<int> handle;
    // The handles of the current selection are tried before any hit test, so a handle can be
    // grabbed even where another item lies under it. The index is checked against the list before
    // use.
    if (document_.selection && *document_.selection < document_.items.size()) {
      const Item &item = document_.items[*document_.selection];
      handle = find_handle(box_handles(item.bounds()), at, tolerance);
      if (const Text *text = std::get_if<Text>(&item.content); text && text->callout) {
        // The anchor wins over a box handle that is also within reach.
        if (std::hypot(text->anchor.x - at.x, text->anchor.y - at.y) < tolerance) handle = kCalloutAnchor;
      }
    }
    if (!handle) document_.selection = document_.hit(at, tolerance);
    if (clicks >= 2 && document_.selection && *document_.selection < document_.items.size() &&
        std::holds_alternative<Text>(document_.items[*document_.selection].content)) {
      edit_again(*document_.selection);
    } else if (had_selection || document_.selection) {
      // A press that merely cleared the selection also starts a drag; release then finds nothing
      // selected, edits nothing and renders again.
      start_drag(handle);
    }
  } else {
    std::optional<int> handle;
    if (current == tool::crop && crop_) {
      const Box crop = *crop_;
      const bool inside = at.x >= crop.x0 && at.x <= crop.x1 && at.y >= crop.y0 && at.y <= crop.y1;
      // A double click inside the pending rectangle, edges included, applies the crop. A single
      // press tries the handles first, then moves the rectangle from inside, and outside discards
      // it so that a new one can be drawn.
      if (clicks >= 2 && inside) {
        command(Command::ApplyCrop);
        return;
      }
      handle = find_handle(box_handles(crop), at, tolerance);
      if (!handle && inside) handle = kMoveCrop;
      if (!handle) crop_.reset();
    }
    start_drag(handle);
  }
  emit changed(Change::marks);
}

void Session::drag_to(Point at, bool shift) {
  if (!drag_) return;
  Drag &d = *drag_;
  if (shift) at = constrain(tool_, d.start, at);
  // From (0,0) through (5,5) to (9,3), the Pen keeps all three points, while other tools keep
  // (0,0) and (9,3).
  if (tool_ == tool::pen) {
    d.points.push_back(at);
  } else {
    d.points = {d.points.front(), at};
  }
  emit changed(Change::pointer);
}

void Session::release() {
  if (!drag_) return;
  // The drag is taken out and cleared first, so observers of the signals below no longer see one
  // in progress. The reset is needed because moving from an optional leaves it engaged.
  const Drag d = std::move(*drag_);
  drag_.reset();
  const Point last = d.points.empty() ? d.start : d.points.back();
  const uint8_t current = tool_;
  // The label tools start drags with these two handles on existing labels, so such a drag edits
  // the selection instead of adding a shape.
  const bool label_handle = d.handle == kCalloutAnchor || d.handle == kMoveLabel;

  if (current == tool::crop) {
    const Box rectangle = d.handle && crop_ ? drag_bounds(*crop_, d.handle, d.start, last) : span(d.start, last);
    // A rectangle under one pixel on either side is ignored: (10,10) to (10.5,40) is only 0.5
    // wide. A plain click outside the old rectangle therefore just removes it, as press has
    // already cleared it.
    if (rectangle.x1 - rectangle.x0 >= 1 && rectangle.y1 - rectangle.y0 >= 1) crop_ = rectangle;
    emit changed(Change::marks);
    return;
  }
  if (current != tool::select && !label_handle) {
    // A press without movement adds nothing, except a dot with the Pen.
    if (current == tool::pen || !(last == d.start)) {
      Item item;
      item.points = d.points;
      item.content = Shape{current};
      item.style = style_;
      document_.add(std::move(item));
    }
  } else if (document_.selection && *document_.selection < document_.items.size() && !(last == d.start)) {
    const Box old_box = document_.items[*document_.selection].bounds();
    // The edit carries the box before and after the drag, both worked out from the item as it was
    // before the update.
    const Box new_box = object_bounds(old_box, d.handle, d.start, last);
    document_.update(*document_.selection, PointerEdit{d.start, d.handle, last, old_box, new_box});
  }
  show_document();
}

// ---- Labels ----

void Session::label(std::optional<Point> anchor, LabelState::Target target, size_t index, Point origin) {
  // There is room for one label only, so the one being typed is committed before label_ is
  // overwritten.
  finish_label(true);
  editor::document::Style style = style_;
  QString text;
  // A label edited again brings its own style and text; a new one starts empty in the session's
  // current style.
  if (target == LabelState::Target::EditAgain && index < document_.items.size()) {
    const auto &item = document_.items[index];
    style = item.style;
    if (const auto *t = std::get_if<Text>(&item.content)) text = QString::fromStdString(t->text);
  }
  label_ = LabelState{target, index, origin, anchor, style, text};
  emit changed(Change::label);
}

void Session::set_label_text(const QString &text) {
  if (label_) label_->text = text;
}

void Session::finish_label(bool commit) {
  if (!label_) return;
  // label_ is cleared before the signal, so a call that comes back here from an observer returns
  // at once and cannot commit the label twice.
  const LabelState state = std::move(*label_);
  label_.reset();
  emit changed(Change::label);
  // Blank text adds nothing, and an item that was being edited again stays unchanged. The trimming
  // is only for this test; the stored text keeps its white space.
  if (!commit || state.text.trimmed().isEmpty()) return;
  const std::string utf8 = state.text.toStdString();
  auto pixels = editor::native::text_pixels(utf8, state.style, state.anchor.has_value());
  // The typed label has already ended at this point; a failure shows the message and leaves the
  // document alone.
  if (!pixels) return error(pixels.error());
  // A label starts at one image pixel per text pixel, also when it is edited again.
  auto shared = std::make_shared<const raster::RgbaImage>(std::move(*pixels));
  Item item;
  // An origin of (10,20) and an 80 × 16 raster give the corners (10,20) and (90,36).
  item.points = {state.origin, {state.origin.x + float(shared->width), state.origin.y + float(shared->height)}};
  item.content = Text{utf8, shared, state.anchor.has_value(), state.anchor.value_or(Point{})};
  item.style = state.style;
  if (state.target == LabelState::Target::EditAgain) {
    document_.update(state.index, std::move(item));
  } else {
    document_.add(std::move(item));
  }
  show_document();
}

} // namespace editor::ui
