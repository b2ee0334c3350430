#pragma once
// Texts that name a place of another desktop ("the Finder", "Applications") are shown with this
// desktop's counterpart, the way key glyphs are shown with this desktop's key names. Every other
// text passes through unchanged.

#include <string>
#include <string_view>

namespace platform {

// "Show in Finder" → "Show in File Manager", "in the Finder" → "in the file manager",
// "Finder에서 보기" → "파일 관리자에서 보기".
std::string place_text(std::string_view text);

} // namespace platform
