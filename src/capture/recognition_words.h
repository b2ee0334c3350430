#pragma once

#include <string>

namespace capture::imaging {

// A word as the engine read it, with the letters that look alike in screen fonts (a capital I and a
// lower-case l, a capital O and a zero) set to what the word's own kind of text holds.
std::string as_written(std::string word);

} // namespace capture::imaging
