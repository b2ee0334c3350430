#pragma once
// Named monochrome glyphs for buttons, rows and tiles. Names follow the symbol names the interface
// uses (`gearshape`, `viewfinder`, `camera.viewfinder`, ...); each is one SVG in the program's
// resources (src/ui/symbols/NAME.svg), drawn in black and tinted when painted, so every desktop
// theme shows the same glyph in its own text colour. Main thread.

#include <QColor>
#include <QIcon>

#include <string_view>

namespace ui {

// True when a glyph of that name exists.
bool has_symbol(std::string_view name);

// The glyph tinted with `tint` (disabled states at half its alpha); a null icon for unknown names,
// so that callers can fall back to a text.
QIcon symbol(std::string_view name, const QColor &tint);

// The glyph tinted with the application palette's text colour.
QIcon symbol(std::string_view name);

} // namespace ui
