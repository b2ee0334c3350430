#pragma once
// A terminal text for the scrolling-capture suites: numbered lines of dense glyphs printed into the
// scrollback, which the test can then have shown again one screenful at a time, so that what a
// stitched capture should look like is read from the same terminal.

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// Writes into `dir` the text of `lines` numbered lines, `columns` - 1 characters each (glyphs
// without descenders, picked by `seed`, so that no two lines look alike), and script.sh, which
// prints the text with the cursor hidden, touches "printed", and then for each file "showN" that
// appears clears the screen and shows screenful N of `rows` lines. Returns the lines.
std::vector<std::string> write_paged_text(const std::filesystem::path &dir, int lines, int columns, int rows,
                                          unsigned seed);

// The same for any `lines`, each of which fits in a row of the terminal (see `fitted_lines`).
void write_paged_lines(const std::filesystem::path &dir, const std::vector<std::string> &lines, int rows);

// `lines` as a terminal `columns` wide shows each in one row: tabs expanded to stops of 8, cut
// short of the last column (so no line wraps), trailing spaces dropped.
std::vector<std::string> fitted_lines(const std::vector<std::string> &lines, int columns);

// The xterm command that runs `dir`/script.sh in a `columns` x `rows` window at `position`
// ("+X+Y"), black on white in the fixed font, without border or scroll bar, so that the window is
// the text area.
std::vector<std::string> paged_text_xterm(const std::filesystem::path &dir, int columns, int rows,
                                          const std::string &position, const std::string &title);

} // namespace testing_support
