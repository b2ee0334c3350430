#pragma once
// The annotation editor's model: one base image, the annotation items drawn over it in order,
// a selection, and an undo/redo history bounded by count and by the memory it keeps alive (the
// images only it still holds, and the copies of the items each snapshot has).
// Coordinates are base-image pixels, origin top-left, y down. Nothing here knows about windows.

#include "base/result.h"
#include "raster/rgba_image.h"

class QImageReader;

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace editor::document {

struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point &, const Point &) = default;
};

// An axis-aligned box given by its minimum and maximum corners.
struct Box {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
  friend bool operator==(const Box &, const Box &) = default;
};

// Colour is packed RGBA with red in the lowest byte and alpha in the highest.
struct Style {
  uint32_t colour = 0xFF3C39E9;
  float width = 4;
  float font_size = 40;
  float blur_radius = 15;
  bool pixelate = false;
  bool fill = false;
  friend bool operator==(const Style &, const Style &) = default;
};

// Tool identifiers that a shape item remembers.
namespace tool {
inline constexpr uint8_t select = 0;
inline constexpr uint8_t arrow = 1;
inline constexpr uint8_t rectangle = 2;
inline constexpr uint8_t ellipse = 3;
inline constexpr uint8_t line = 4;
inline constexpr uint8_t pen = 5;
inline constexpr uint8_t text = 6;
inline constexpr uint8_t callout = 7;
inline constexpr uint8_t blur = 8;
inline constexpr uint8_t crop = 9;
} // namespace tool

struct Shape {
  uint8_t kind = tool::arrow;
  friend bool operator==(const Shape &, const Shape &) = default;
};

// An inserted picture, drawn stretched into the item's box.
struct Image {
  raster::SharedImage image;
  friend bool operator==(const Image &, const Image &) = default;
};

// A label. The anchor is the tip of the callout tail and matters only when `callout` is set.
struct Text {
  std::string text;
  raster::SharedImage pixels;
  bool callout = false;
  Point anchor;
  friend bool operator==(const Text &, const Text &) = default;
};

using Content = std::variant<Shape, Image, Text>;

struct Item {
  std::vector<Point> points; // never empty
  Content content;
  Style style;

  // Smallest and largest coordinates over the points; NaN coordinates are skipped.
  Box bounds() const;

  friend bool operator==(const Item &, const Item &) = default;
};

// One undo or redo snapshot. Images are shared with the live document, never copied.
struct State {
  std::optional<size_t> selection;
  std::vector<Item> items;
  raster::SharedImage image;
  friend bool operator==(const State &, const State &) = default;
};

// A drag applied to an existing item. Handle 9 moves a callout's tail tip, handle 10 moves the
// points alone; any other handle (or none) maps the points from the old box onto the new one.
struct PointerEdit {
  Point start;
  std::optional<int> handle;
  Point current;
  Box old_box;
  Box new_box;
};

inline constexpr int handle_callout_tail = 9;
inline constexpr int handle_move_points = 10;

// Either a drag, or a whole replacement item.
using Edit = std::variant<PointerEdit, Item>;

inline constexpr size_t history_limit = 50;
inline constexpr uint64_t history_bytes_limit = 128ull * 1024 * 1024;
inline constexpr uint64_t max_resize_pixels = 64'000'000;

// Decodes what `reader` reads into the document's pixel form; running out of memory on the way is
// the message "Out of memory", otherwise a failure is the decoder's text.
base::Result<raster::SharedImage> decode_rgba(QImageReader &reader);

class Document {
public:
  // A new document on `base` (a missing image counts as an empty one): no items, no history.
  explicit Document(raster::SharedImage base);

  // Decodes PNG, JPEG, GIF, TIFF or BMP, the format taken from the content. Running out of memory
  // is the message "Out of memory".
  static base::Result<Document> open(const std::string &path);

  void checkpoint();
  void add(Item item);
  void update(size_t index, Edit edit);
  std::optional<size_t> hit(Point point, float tolerance) const;
  bool crop(Box rectangle);
  void rotate(bool clockwise);
  base::Status resize(uint32_t width, uint32_t height);

  // History steps and deletion; each does nothing when there is nothing to do.
  void step_back();
  void step_forward();
  void delete_selected();

  // A flat copy of the base image with every item drawn over it.
  raster::RgbaImage render() const;

  std::optional<size_t> selection;
  std::vector<Item> items;
  raster::SharedImage image;
  std::vector<State> undo; // oldest first
  std::vector<State> redo; // the next one to redo last

private:
  State current() const;
  void restore(State state);
  void trim_history();
};

// Writes an image to `path` in the format its extension names (PNG, JPEG, GIF, TIFF, BMP),
// replacing any file there atomically.
base::Status export_image(const raster::RgbaImage &image, const std::string &path);

} // namespace editor::document
