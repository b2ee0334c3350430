#pragma once
// The system clipboard, with a change counter that tells whether anything was copied since a
// given moment: our own writes and every change Qt reports (other programs taking the clipboard
// included) advance it. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::clipboard {

// The current count of changes seen by this process.
uint64_t change_count();

// Clears the clipboard, then offers `png` as "image/png" and as an image (decoded only when a
// reader asks for another image type). False when the clipboard did not take it; it is left empty.
bool write_png(const std::vector<uint8_t> &png);

// Clears the clipboard, then offers `text` (UTF-8) as plain text. False when the clipboard did not
// take it; it is left empty.
bool write_text(const std::string &text);

} // namespace platform::clipboard
