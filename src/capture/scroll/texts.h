#pragma once
// The texts of the scrolling capture's control panel, in the interface language of the moment.

#include <cstdint>
#include <string>

namespace capture::scroll::texts {

std::string title();
std::string start();
std::string done();
std::string cancel();

// What the panel says before Start: whether the page will scroll by itself, could not, or was not
// asked to.
enum class Mode : uint8_t { Automatic, AutomaticUnavailable, Manual };
Mode mode(bool setting_on, bool automatic);
std::string mode_text(Mode mode);

// "{} frames · Select Done to finish".
std::string progress(uint64_t frames);

// The warning that ends a run whose scrolling input could not be sent (English only).
inline constexpr const char *kInputFailed = "Unable to send scrolling input.";

} // namespace capture::scroll::texts
