#pragma once
// Capture files and plain pasteboard copies: the base name of a capture, saving it as a PNG under
// the first free name in the capture folder, and copying PNG bytes or text.

#include "base/result.h"
#include "raster/rgba_image.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace capture::imaging {

// "Tovrane Shot - Scroll - {time}", "Tovrane Shot - {app} - {time}" or "Tovrane Shot {time}", with
// the time "%Y-%m-%d %H.%M.%S.mmm" in local time. The application name is trimmed, cut to 80
// characters, cleaned, and cut further between two visible characters where its UTF-8 bytes would
// not leave the file name (with any number part and extension) within 255 bytes; a name empty
// after that counts as none. A scrolling capture ignores it. Any thread.
std::string capture_name(const std::optional<std::string> &application, bool scrolling);
std::string capture_name_at(const std::optional<std::string> &application, bool scrolling,
                            std::chrono::system_clock::time_point when);

// A character that cannot stand in a file name (controls, "/", ":", "\") becomes "-".
char32_t sanitize_name_char(char32_t c);

// Writes `image` as a PNG into a new hidden owner-only temporary file inside `folder`, then moves
// it without replacing anything to "{base}.png", "{base} - 1.png", ... and returns that path. On
// failure nothing is left in the folder and the message is the system's or the encoder's text.
// Any thread.
base::Result<std::string> save_named(const raster::RgbaImage &image, const std::string &folder,
                                     const std::string &base_name);

// The two renames `save_named` relies on, so that a volume without no-clobber moves can be played
// in tests. Each returns 0 or an errno value.
struct Moves {
  using Move = int (*)(const char *from, const char *to);
  // Moves `from` to `to` unless `to` exists (EEXIST then).
  Move no_clobber;
  // Moves `from` to `to`, replacing what is there.
  Move replace;

  static Moves system();
};
base::Result<std::string> save_named(const raster::RgbaImage &image, const std::string &folder,
                                     const std::string &base_name, const Moves &moves);

// The clipboard copies of the capture road. Main thread. A refused write leaves the clipboard
// empty and returns "Could not copy the image" / "Could not copy text".
base::Status copy_png(const std::vector<uint8_t> &png);
base::Status copy_text(const std::string &text);

} // namespace capture::imaging
