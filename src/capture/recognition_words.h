#pragma once

#include <string>

namespace capture::imaging {

// A word as the engine read it, with the letters that look alike in screen fonts (a capital I and a
// lower-case l, a capital O and a zero) set to what the word's own kind of text holds.
std::string as_written(std::string word);

// Whether `word` holds a number grouped by commas that runs on past its last group of three, or
// into a letter or a sign: what the English model makes of a unit written in another script after a
// number ("39,800원" as "39,8002!", "7,400원" as "7,400H").
bool run_on_number(const std::string &word);

} // namespace capture::imaging
