#pragma once
// Texts the editor derives from its state: the zoom label's title and the colour code it copies.

#include <cstdint>
#include <string>

namespace editor::ui {

// "125%" for a zoom of 1.25 (no decimals); "Fit" (or its Korean twin) for 0, which means fit.
std::string zoom_title(double zoom);

// "#E9393C" for the packed colour 0xFF3C39E9 (red in the lowest byte); alpha is left out.
std::string colour_code(uint32_t colour);

} // namespace editor::ui
