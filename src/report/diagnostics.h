#pragma once
// The diagnostics file attached to a problem report.

#include "base/result.h"

#include <QRect>

#include <deque>
#include <string>
#include <vector>

namespace report {

struct ScreenLine {
  double width_points;
  double height_points;
  double scale;
};

// The file's text: product line, local RFC 3339 time, system, architecture, the two version keys,
// one line per screen, screen access, then the log lines.
std::string diagnostics_text(const std::string &rfc3339_now, const std::vector<ScreenLine> &screens,
                             const std::deque<std::string> &events);

// Writes the diagnostics of this moment to a new owner-only file "Tovrane-Capture-XXXXXX.txt" in the
// temporary directory; returns its path, or the error's text (the partly written file is removed).
base::Result<std::string> write_diagnostics();

// The current local time in RFC 3339 form with its offset.
std::string rfc3339_now();

} // namespace report
