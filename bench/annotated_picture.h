#pragma once
// What the editor benchmarks annotate: a picture of flat panels with some texture, like a
// screenshot, and the labels and blur they lay over it besides their shapes.

#include "editor/document.h"
#include "editor/native.h"
#include "raster/rgba_image.h"

#include <cstdint>
#include <memory>

namespace bench {

inline raster::RgbaImage screenshot_like(uint32_t width, uint32_t height) {
  raster::RgbaImage base(width, height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t *p = base.at(x, y);
      const bool panel = (x / 240 + y / 180) % 2 == 0;
      p[0] = panel ? 236 : uint8_t(40 + (x * 7 + y * 3) % 32);
      p[1] = panel ? 238 : uint8_t(44 + (x * 5) % 24);
      p[2] = panel ? 242 : uint8_t(52 + (y * 11) % 40);
      p[3] = 255;
    }
  return base;
}

// Three labels (one a callout, one in Korean) and a blur.
inline void add_labels_and_blur(editor::document::Document &doc) {
  using namespace editor::document;
  const char *texts[] = {"Click here", "설정 버튼\nSettings", "Build 1.0 — release notes"};
  for (int i = 0; i < 3; ++i) {
    Style style;
    style.font_size = 32;
    auto pixels = editor::native::text_pixels(texts[i], style, i == 1);
    const auto shared = std::make_shared<const raster::RgbaImage>(std::move(pixels).value());
    const Point at{100.0f + 500 * i, 120.0f + 200 * i};
    doc.items.push_back(Item{{at, {at.x + float(shared->width), at.y + float(shared->height)}},
                             Text{texts[i], shared, i == 1, {at.x - 60, at.y - 50}}, style});
  }
  Item blur;
  blur.content = Shape{tool::blur};
  blur.style.blur_radius = 20;
  blur.points = {{700, 400}, {1300, 800}};
  doc.items.push_back(blur);
}

} // namespace bench
