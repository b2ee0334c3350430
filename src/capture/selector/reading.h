#pragma once
// The selector's two reading tools, run from the keyboard: the colour under the pointer (Ctrl+C)
// and a barcode in the rectangle or the hovered window (Ctrl+A). Each ends the selector when it
// has something to read, and stays silent otherwise. Main thread.

#include "base/result.h"
#include "capture/selector/model.h"

#include <optional>
#include <string>

namespace capture::selector {

// Copies the colour code of the pixel under the pointer and shows it as the notice.
void copy_colour(const Ivars &state);

// Reads a barcode in the region on a worker; its answer ends in one notice.
void read_barcode(const Ivars &state);

// The main-thread end of the barcode reading: the notice for the reader's answer.
void finish_barcode(base::Result<std::optional<std::string>> answer);

} // namespace capture::selector
