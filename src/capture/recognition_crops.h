#pragma once
// One text line of a screen image made ready for the recogniser: dark marks on white, whatever the
// line's own colours, with letters tall enough for the models and nothing around them but ground.

#include "capture/text_layout.h"

#include <QImage>
#include <QPoint>
#include <QRect>

#include <string>
#include <vector>

namespace capture::imaging {

// Where a prepared line image lies on the screen image: screen = origin + (line - offset) / scale.
struct Placement {
  QPoint origin;
  double scale = 1;
  QPoint offset;
  QRect to_screen(const QRect &in_line) const;
  QRect to_line(const QRect &on_screen) const;
};

struct LineImage {
  QImage grey; // Format_Grayscale8, dark on white
  Placement placement;
};

// Darker than this in a prepared line image is ink.
inline constexpr int kInk = 160;

// The renderings of `line` on `image` (Format_RGB888) with its letters scaled to about
// `letter_height` pixels (0: as they are). The first measures each pixel's distance from the
// ground; on a busy ground (a picture, a gradient) a second measures along the way from the ground
// to the letters' own colour, in which what varies in other directions fades out. Marks that only
// pass through the line's box (a bubble's or a button's edge, a picture's texture) are left out.
std::vector<LineImage> line_images(const QImage &image, const text_layout::Line &line, double letter_height);

// The part of a prepared line image that shows `on_screen` (and a little around it), its letters
// (`letter_height` pixels on the screen) scaled to at least `target` pixels, with a white margin of
// its own: a word read on its own, clear of the words beside it.
LineImage part_of(const LineImage &image, const QRect &on_screen, int letter_height, double target);

// The marks a prepared line image shows between the digits of the word at `on_screen`, left to
// right: ',' for one that reaches below the digits' baseline, '.' for one that sits on it, '?' for
// one that is neither clearly. (Small type's commas and dots differ in little else.)
std::string separators_shown(const LineImage &image, const QRect &on_screen);

// Whether a prepared line image shows an underscore between the words at `before` and `after`
// (on the screen): a thin stroke at the letters' foot across the gap and nothing else there. The
// models often take one for a space between two words of code ("icmp_seq").
bool underscore_between(const LineImage &image, const QRect &before, const QRect &after);

// Whether `line` is a shape rather than letters: a few marks around a solid blob of another colour
// than its ground, far thicker than any stroke (a switch's knob, an icon, a swatch).
bool solid_shape(const QImage &image, const text_layout::Line &line);

// Whether the ground around `line` is busy: a picture or a gradient rather than a plain fill.
bool busy_ground(const QImage &image, const text_layout::Line &line);

} // namespace capture::imaging
