/*
 * Prepares text that a terminal shows first in one run and then page by page, and predicts how its
 * lines look on screen. The writers leave the text, the page files and script.sh in one folder,
 * and paged_text_xterm returns the command line that runs that script. The script and the test
 * keep step through files: the script creates `printed` after the full text, then waits for show0,
 * show1 and so on before each page.
 */
#include "support/paged_text.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

namespace testing_support {

void write_paged_lines(const std::filesystem::path &dir, const std::vector<std::string> &lines, int rows) {
  std::string all;
  for (const std::string &line : lines) all += line + "\n";
  std::ofstream(dir / "text") << all;
  const int count = int(lines.size());
  // Rounds up, so `rows` must be positive: 25 lines at 10 rows give (25 + 9) / 10 = 3 pages, the
  // last with 5 lines.
  const int pages = (count + rows - 1) / rows;
  for (int p = 0; p < pages; ++p) {
    std::string page;
    for (int i = p * rows; i < std::min(count, (p + 1) * rows); ++i) page += (page.empty() ? "" : "\n") + lines[i];
    std::ofstream(dir / ("page" + std::to_string(p))) << page; // no final newline: the screen must not scroll
  }
  std::ofstream(dir / "script.sh") << "cd '" << dir.string() << "'\n"
                                   << "printf '\\033[?25l'; cat text; touch printed\n"
                                   << "p=0; while [ -e page$p ]; do\n"
                                   << "  while [ ! -e show$p ]; do sleep 0.02; done\n"
                                   << "  printf '\\033[H\\033[2J'; cat page$p; p=$((p+1))\n"
                                   << "done\n"
                                   << "sleep 600\n";
}

std::vector<std::string> write_paged_text(const std::filesystem::path &dir, int lines, int columns, int rows,
                                          unsigned seed) {
  // The same seed gives the same text, so a run can be repeated.
  std::mt19937 random(seed);
  const std::string glyphs = "#@%&MWNBHXKRE8";
  std::vector<std::string> text;
  for (int i = 1; i <= lines; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d ", i);
    std::string line = number;
    while (int(line.size()) < columns - 1) line += glyphs[random() % glyphs.size()];
    text.push_back(line);
  }
  write_paged_lines(dir, text, rows);
  return text;
}

std::vector<std::string> fitted_lines(const std::vector<std::string> &lines, int columns) {
  std::vector<std::string> out;
  for (const std::string &line : lines) {
    std::string shown;
    for (const char c : line) {
      // Pads to the next multiple of 8: after 2 characters a tab adds 6 blanks, after 8 it adds 8.
      if (c == '\t') shown.append(8 - shown.size() % 8, ' ');
      else shown += c;
    }
    // Cut before trimming, so blanks that the cut leaves at the end go too.
    if (int(shown.size()) > columns - 1) shown.resize(size_t(columns - 1));
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    out.push_back(shown);
  }
  return out;
}

std::vector<std::string> paged_text_xterm(const std::filesystem::path &dir, int columns, int rows,
                                          const std::string &position, const std::string &title) {
  // `position` follows the size directly, as in 80x24+0+0. -e comes last because xterm takes
  // everything after it as the command to run.
  return {"xterm", "-geometry", std::to_string(columns) + "x" + std::to_string(rows) + position, "-fn", "fixed",
          "-b", "0", "+sb", "-fg", "black", "-bg", "white", "-sl", "1000", "-title", title, "-e", "sh",
          (dir / "script.sh").string()};
}

} // namespace testing_support
