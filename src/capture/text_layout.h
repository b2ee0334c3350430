#pragma once
// Where the text on a screen image is: its lines, grouped into regions (a window, a column, a
// bubble, a button) and put in reading order. Pure pixel work, no recogniser: the lines found here
// are read one by one afterwards.

#include <QImage>
#include <QRect>

#include <vector>

namespace capture::text_layout {

struct Line {
  QRect box;             // the pixels the line's marks cover
  int text_height = 0;   // the typical height of its marks (a letter's height, not the line's)
  bool several = false;  // the box is tall enough to hold more than one line of its text
  QRect frame;           // the frame holding it (a button, a badge, a field), null when none
  std::vector<QRect> parts; // the marks that make up its letters, dots and accents included
};

// The text lines of `image` (Format_RGB888) in reading order: region after region (a window, a
// column, a bubble), and within a region from top to bottom, left to right.
std::vector<Line> find_lines(const QImage &image);

// The lines of `image` as `find_lines` finds them, and the picture they are to be read from: where
// grain or noise covers a large area (so densely that every pixel is an edge and letters and ground
// make one picture-sized mark), that area is smoothed first, and the lines are read from the
// smoothed picture.
struct Layout {
  QImage image;
  std::vector<Line> lines;
};
Layout lay_out(const QImage &image);

// Marks: connected pixels where the colour changes sharply, with their bounding boxes. Exposed for
// tests.
struct Mark {
  QRect box;
  int pixels = 0;
};
std::vector<Mark> find_marks(const QImage &image);

} // namespace capture::text_layout
