/*
 * Works on a copy throughout, so a label that fails to rasterise leaves the caller's item as it
 * was.
 */
#include "editor/ui/restyle.h"

#include "editor/native.h"

#include <memory>

namespace editor::ui {

using namespace editor::document;

base::Result<Item> restyled(const Item &item, const Style &style) {
  Item copy = item;
  copy.style = style;
  auto *text = std::get_if<Text>(&copy.content);
  if (!text) return copy;
  auto pixels = editor::native::text_pixels(text->text, style, text->callout);
  if (!pixels) return pixels.failure();
  const Point origin = copy.points.front();
  // The size is read here because the next statement moves the pixels away.
  const Point corner{origin.x + float(pixels->width), origin.y + float(pixels->height)};
  text->pixels = std::make_shared<const raster::RgbaImage>(std::move(*pixels));
  copy.points = {origin, corner};
  return copy;
}

} // namespace editor::ui
