#pragma once
// What follows a saved capture or an editor's request: the "saved" announcement, text recognition
// of a file or a picture on a worker with its text copied, and copying text. Main thread.

#include "base/result.h"
#include "raster/rgba_image.h"

#include <string>

namespace capture {

// An image was saved: log, recent list, notice.
void saved();

// Puts plain text on the clipboard, or "Could not copy to the clipboard.".
base::Status copy_text(const std::string &text);

// Text recognition of an image file, or of an image in memory, on a worker; the text is copied.
void ocr(const std::string &path);
void ocr_image(raster::SharedImage image);

// The end of a recognition job on the main thread: notice and copy.
void finish_recognition(const base::Result<std::string> &result);

} // namespace capture
