#pragma once
// Giving an existing annotation a new style.

#include "base/result.h"
#include "editor/document.h"

namespace editor::ui {

// A copy of `item` in `style`. A label is rasterised again in the new style and its box keeps its
// top-left corner at one image pixel per text pixel; a label that cannot be rasterised gives the
// rasteriser's message.
base::Result<editor::document::Item> restyled(const editor::document::Item &item, const editor::document::Style &style);

} // namespace editor::ui
