#include "support/paged_text.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

namespace testing_support {

std::vector<std::string> write_paged_text(const std::filesystem::path &dir, int lines, int columns, int rows,
                                          unsigned seed) {
  std::mt19937 random(seed);
  const std::string glyphs = "#@%&MWNBHXKRE8";
  std::vector<std::string> text;
  std::string all;
  for (int i = 1; i <= lines; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d ", i);
    std::string line = number;
    while (int(line.size()) < columns - 1) line += glyphs[random() % glyphs.size()];
    text.push_back(line);
    all += line + "\n";
  }
  std::ofstream(dir / "text") << all;
  const int pages = (lines + rows - 1) / rows;
  for (int p = 0; p < pages; ++p) {
    std::string page;
    for (int i = p * rows; i < std::min(lines, (p + 1) * rows); ++i) page += (page.empty() ? "" : "\n") + text[i];
    std::ofstream(dir / ("page" + std::to_string(p))) << page; // no final newline: the screen must not scroll
  }
  std::ofstream(dir / "script.sh") << "cd '" << dir.string() << "'\n"
                                   << "printf '\\033[?25l'; cat text; touch printed\n"
                                   << "p=0; while [ -e page$p ]; do\n"
                                   << "  while [ ! -e show$p ]; do sleep 0.02; done\n"
                                   << "  printf '\\033[H\\033[2J'; cat page$p; p=$((p+1))\n"
                                   << "done\n"
                                   << "sleep 600\n";
  return text;
}

std::vector<std::string> paged_text_xterm(const std::filesystem::path &dir, int columns, int rows,
                                          const std::string &position, const std::string &title) {
  return {"xterm", "-geometry", std::to_string(columns) + "x" + std::to_string(rows) + position, "-fn", "fixed",
          "-b", "0", "+sb", "-fg", "black", "-bg", "white", "-sl", "1000", "-title", title, "-e", "sh",
          (dir / "script.sh").string()};
}

} // namespace testing_support
