/*
 * Edits the annotation model and keeps its undo and redo history. The editing methods here first
 * turn away requests that would change nothing or cannot be met, then call `checkpoint()` and only
 * then touch `items` or `image`, so a snapshot holds the state from before the edit. Images are
 * replaced by new ones rather than altered in place, because snapshots share them by handle.
 * `step_back` and `step_forward` pass whole states between the two stacks and the live document.
 * Geometry edits must move item points and callout anchors alike, or tails drift from what they
 * point at.
 */
#include "editor/document.h"

#include "editor/document_imaging.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <unordered_set>

namespace editor::document {

namespace {

// fmin/fmax skip a NaN operand, which is how a stray NaN coordinate stays out of a box.
Box points_box(const std::vector<Point> &points) {
  // An item always has a point; should one ever arrive without, its box matches nothing.
  if (points.empty()) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return {nan, nan, nan, nan};
  }
  // A NaN in the first point does no harm: `fmin` and `fmax` replace it with the first real number
  // they meet on that axis.
  Box box{points.front().x, points.front().y, points.front().x, points.front().y};
  for (const Point &p : points) {
    box.x0 = std::fmin(box.x0, p.x);
    box.y0 = std::fmin(box.y0, p.y);
    box.x1 = std::fmax(box.x1, p.x);
    box.y1 = std::fmax(box.y1, p.y);
  }
  return box;
}

// Unlike `std::clamp`, this stays defined when a bound is NaN, which the box of an item without
// points has.
float clamp_between(float value, float low, float high) { return std::fmax(low, std::fmin(value, high)); }

// Projects `p` onto the line through `a` and `b`, then limits `t` to the segment's ends. From
// (0,0) to (10,0), the point (13,4) gives t = 1.3, cut to 1, so the distance is measured from
// (10,0) and is 5.
float segment_distance(Point p, Point a, Point b) {
  const float abx = b.x - a.x, aby = b.y - a.y;
  // The tiny floor keeps the division defined when both ends coincide; `t` is then 0 and the
  // result is the distance to `a`.
  const float length2 = std::max(abx * abx + aby * aby, 1.1920929e-7f);
  float t = ((p.x - a.x) * abx + (p.y - a.y) * aby) / length2;
  t = std::clamp(t, 0.0f, 1.0f);
  return std::hypot(p.x - (a.x + t * abx), p.y - (a.y + t * aby));
}

// The callout tail runs from the anchor to the nearest point of the label's box.
Point tail_end(Point anchor, const Box &box) {
  return {clamp_between(anchor.x, box.x0, box.x1), clamp_between(anchor.y, box.y0, box.y1)};
}

Text *callout_of(Item &item) {
  Text *text = std::get_if<Text>(&item.content);
  return text && text->callout ? text : nullptr;
}

const Text *callout_of(const Item &item) {
  const Text *text = std::get_if<Text>(&item.content);
  return text && text->callout ? text : nullptr;
}

// Maps linearly from the old range to the new: 15 in 10..20 becomes 25 in 10..40.
float map_axis(float value, float old_min, float old_max, float new_min, float new_max) {
  const float old_extent = old_max - old_min;
  // A flat axis, such as the height of a horizontal line, has no extent to divide by, so the value
  // is only shifted.
  if (old_extent < 0.01f) return value + (new_min - old_min);
  return (value - old_min) * (new_max - new_min) / old_extent + new_min;
}

// Four bytes a pixel, widened to 64 bits before multiplying so that large dimensions don't wrap.
uint64_t image_bytes(const raster::SharedImage &image) {
  return image ? uint64_t(image->width) * image->height * 4 : 0;
}

// Sticks at the maximum, since a wrapped total would look small and let the history grow past its
// bound.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// What a copy of an items list holds in memory of its own (the images it shares aside).
uint64_t items_bytes(const std::vector<Item> &items) {
  uint64_t bytes = uint64_t(items.capacity()) * sizeof(Item);
  for (const Item &item : items) {
    bytes += uint64_t(item.points.capacity()) * sizeof(Point);
    if (const auto *text = std::get_if<Text>(&item.content)) bytes += text->text.size();
  }
  return bytes;
}

void apply_pointer_edit(Item &item, const PointerEdit &edit) {
  // Dragging the tail also turns a plain label into a callout. The points stay put, and an item
  // that isn't text is left unchanged.
  if (edit.handle == handle_callout_tail) {
    if (auto *text = std::get_if<Text>(&item.content)) {
      text->callout = true;
      text->anchor = edit.current;
    }
    return;
  }
  // The anchor is left out on purpose: the label moves while its tail tip stays where it points.
  if (edit.handle == handle_move_points) {
    const float dx = edit.current.x - edit.start.x, dy = edit.current.y - edit.start.y;
    for (Point &p : item.points) p = {p.x + dx, p.y + dy};
    return;
  }
  const Box &from = edit.old_box;
  const Box &to = edit.new_box;
  auto map = [&](Point p) {
    return Point{map_axis(p.x, from.x0, from.x1, to.x0, to.x1), map_axis(p.y, from.y0, from.y1, to.y0, to.y1)};
  };
  for (Point &p : item.points) p = map(p);
  if (Text *text = callout_of(item)) text->anchor = map(text->anchor);
}

raster::SharedImage share(raster::RgbaImage image) { return std::make_shared<const raster::RgbaImage>(std::move(image)); }

} // namespace

Box Item::bounds() const { return points_box(points); }

// `crop`, `rotate` and `resize` dereference `image` unchecked, so a null handle is replaced by an
// empty image here.
Document::Document(raster::SharedImage base)
    : image(base ? std::move(base) : std::make_shared<const raster::RgbaImage>()) {}

State Document::current() const { return State{selection, items, image}; }

void Document::restore(State state) {
  selection = state.selection;
  items = std::move(state.items);
  image = std::move(state.image);
}

// Call this before changing anything. A new edit departs from the states in `redo`, so they are
// dropped.
void Document::checkpoint() {
  redo.clear();
  undo.push_back(current());
  trim_history();
}

// Applies the count limit, then adds up memory from the newest snapshot back. The snapshot that
// crosses the byte limit goes, with all older ones: of three holding separate 60 MiB images, the
// oldest takes the total to 180 MiB and is erased.
void Document::trim_history() {
  if (undo.size() > history_limit) undo.erase(undo.begin(), undo.end() - history_limit);

  // Count each image once however many snapshots share it: the bound is on memory the history
  // keeps alive, and a shared handle costs nothing more for a second holder.
  std::unordered_set<const raster::RgbaImage *> seen;
  uint64_t total = 0;
  auto count = [&](const raster::SharedImage &image) {
    if (image && seen.insert(image.get()).second) total = saturating_add(total, image_bytes(image));
  };
  for (size_t i = undo.size(); i-- > 0;) {
    const State &state = undo[i];
    count(state.image);
    // Each snapshot has its own copy of the items, points and texts included: a long pen stroke
    // costs as much in every snapshot that holds it.
    total = saturating_add(total, items_bytes(state.items));
    for (const Item &item : state.items) {
      if (const auto *inserted = std::get_if<Image>(&item.content)) count(inserted->image);
      if (const auto *text = std::get_if<Text>(&item.content)) count(text->pixels);
    }
    // The newest snapshot is kept even if it exceeds the limit alone, so the latest edit can still
    // be undone.
    if (total > history_bytes_limit && i + 1 < undo.size()) {
      undo.erase(undo.begin(), undo.begin() + std::ptrdiff_t(i) + 1);
      return;
    }
  }
}

void Document::add(Item item) {
  checkpoint();
  items.push_back(std::move(item));
  selection = items.size() - 1;
}

void Document::update(size_t index, Edit edit) {
  if (index >= items.size()) return;
  checkpoint();
  if (auto *replacement = std::get_if<Item>(&edit)) {
    items[index] = std::move(*replacement);
  } else {
    apply_pointer_edit(items[index], std::get<PointerEdit>(edit));
  }
}

std::optional<size_t> Document::hit(Point point, float tolerance) const {
  // Items are drawn in order, so searching from the end finds the topmost one first.
  for (size_t i = items.size(); i-- > 0;) {
    const Item &item = items[i];
    const Box box = item.bounds();
    // Tested ahead of the box, because the tail can reach far outside it.
    if (const Text *text = callout_of(item)) {
      if (segment_distance(point, text->anchor, tail_end(text->anchor, box)) < tolerance) return i;
    }
    const bool in_box = point.x >= box.x0 - tolerance && point.x <= box.x1 + tolerance &&
                        point.y >= box.y0 - tolerance && point.y <= box.y1 + tolerance;
    if (!in_box) continue;
    const auto *shape = std::get_if<Shape>(&item.content);
    // Arrows, lines and pen strokes are hit only near their stroke; everything else, an unfilled
    // rectangle included, is hit anywhere in its box.
    const bool stroked = shape && (shape->kind == tool::arrow || shape->kind == tool::line || shape->kind == tool::pen);
    if (!stroked) return i;
    const float reach = item.style.width / 2 + tolerance;
    for (size_t k = 0; k + 1 < item.points.size(); ++k)
      if (segment_distance(point, item.points[k], item.points[k + 1]) <= reach) return i;
  }
  return std::nullopt;
}

bool Document::crop(Box rectangle) {
  const double w = image->width, h = image->height;
  // Converting NaN or an out-of-range value to `uint32_t` is undefined, so both are dealt with
  // before the cast.
  const auto clamp = [](double v, double high) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, high); };
  // Edges round outwards to whole pixels: 10.2 to 20.1 keeps columns 10 up to, but not including,
  // 21.
  const auto left = uint32_t(clamp(std::floor(double(rectangle.x0)), w));
  const auto top = uint32_t(clamp(std::floor(double(rectangle.y0)), h));
  const auto right = uint32_t(clamp(std::ceil(double(rectangle.x1)), w));
  const auto bottom = uint32_t(clamp(std::ceil(double(rectangle.y1)), h));
  if (left >= right || top >= bottom) return false;
  if (right - left == image->width && bottom - top == image->height) return false;

  checkpoint();
  image = share(imaging::crop(*image, left, top, right - left, bottom - top));
  // Items shift with the new origin to stay over the same pixels; those now outside the image are
  // kept.
  const float dx = -float(left), dy = -float(top);
  for (Item &item : items) {
    for (Point &p : item.points) p = {p.x + dx, p.y + dy};
    if (Text *text = callout_of(item)) text->anchor = {text->anchor.x + dx, text->anchor.y + dy};
  }
  return true;
}

void Document::rotate(bool clockwise) {
  const float w = float(image->width), h = float(image->height);
  checkpoint();
  image = share(imaging::rotate(*image, clockwise));
  // `w` and `h` are the size before turning. In a 100 by 50 image, (10,20) goes to (30,10)
  // clockwise and to (20,90) the other way.
  const auto turn = [&](Point p) { return clockwise ? Point{h - p.y, p.x} : Point{p.y, w - p.x}; };
  for (Item &item : items) {
    for (Point &p : item.points) p = turn(p);
    // Turning the points only reshapes the item's box, so pictures and label pixels must be
    // rotated too.
    if (auto *inserted = std::get_if<Image>(&item.content)) {
      if (inserted->image) inserted->image = share(imaging::rotate(*inserted->image, clockwise));
    } else if (auto *text = std::get_if<Text>(&item.content)) {
      if (text->callout) text->anchor = turn(text->anchor);
      if (text->pixels) text->pixels = share(imaging::rotate(*text->pixels, clockwise));
    }
  }
}

base::Status Document::resize(uint32_t width, uint32_t height) {
  // The 64-bit product matters: 65536 by 65536 would wrap to 0 in 32 bits and pass the limit.
  if (width == 0 || height == 0 || uint64_t(width) * height > max_resize_pixels)
    return base::message("Image dimensions exceed the supported range");
  if (width == image->width && height == image->height) return {};

  // Resample before touching the history so that a library failure leaves no undo step behind.
  // Up to 64,000,000 pixels are allowed, which memory may not hold at the moment: a message then,
  // never the end of the program.
  std::optional<base::Result<raster::RgbaImage>> attempt;
  try {
    attempt.emplace(imaging::resize(*image, width, height, imaging::Filter::lanczos3));
  } catch (const std::bad_alloc &) {
    return base::message("Out of memory");
  }
  auto &resampled = *attempt;
  if (!resampled) return resampled.failure();

  const float sx = float(width) / float(image->width);
  const float sy = float(height) / float(image->height);
  // Stroke width and font size have one value for both axes, so they scale by the geometric mean:
  // 2 across and 8 down gives 4.
  const float factor = std::sqrt(sx * sy);
  checkpoint();
  image = share(std::move(resampled).value());
  for (Item &item : items) {
    for (Point &p : item.points) p = {p.x * sx, p.y * sy};
    if (Text *text = callout_of(item)) text->anchor = {text->anchor.x * sx, text->anchor.y * sy};
    item.style.width *= factor;
    item.style.font_size *= factor;
  }
  return {};
}

// Pushes the live state onto `redo` directly; going through `checkpoint()` would clear the very
// stack being filled.
void Document::step_back() {
  if (undo.empty()) return;
  State previous = std::move(undo.back());
  undo.pop_back();
  redo.push_back(current());
  restore(std::move(previous));
}

void Document::step_forward() {
  if (redo.empty()) return;
  State next = std::move(redo.back());
  redo.pop_back();
  undo.push_back(current());
  restore(std::move(next));
}

void Document::delete_selected() {
  if (!selection || *selection >= items.size()) return;
  checkpoint();
  items.erase(items.begin() + std::ptrdiff_t(*selection));
  // The old index would now name the following item or none. The snapshot still has the selection,
  // so undoing restores it too.
  selection.reset();
}

} // namespace editor::document
