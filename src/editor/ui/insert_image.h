#pragma once
// Inserting a picture into the annotation: where it goes, and the panel that picks the file.

#include "base/result.h"
#include "editor/document.h"

#include <optional>
#include <string>
#include <utility>

namespace editor::ui {

// The box of a `width` × `height` picture inserted into a `base_width` × `base_height` image:
// centred, at most half as wide and half as high as the image, never enlarged.
std::pair<editor::document::Point, editor::document::Point> insert_points(float base_width, float base_height,
                                                                          float width, float height);

// Runs the open panel for one image file: nothing when cancelled, else the chosen path or
// "Missing input image". Main thread.
std::optional<base::Result<std::string>> choose_insert_image();

} // namespace editor::ui
