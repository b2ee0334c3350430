#include "capture/recognition_words.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <utility>

namespace capture::imaging {
namespace {

// A file name's extension is written in one case: a capital I among the lower-case letters of a
// short ending after a dot ("xIsx", "htmI") is the lower-case l the models read it as in most fonts.
std::string extension_in_one_case(std::string word) {
  const size_t dot = word.rfind('.');
  if (dot == std::string::npos || dot == 0) return word;
  size_t end = dot + 1;
  while (end < word.size() && std::isalpha(static_cast<unsigned char>(word[end]))) ++end;
  const size_t length = end - dot - 1;
  // Only at the word's end (closing punctuation aside): a call after a dot in code goes on.
  if (length < 2 || length > 4 || (end < word.size() && !std::ispunct(static_cast<unsigned char>(word[end])))) return word;
  if (end < word.size() && word[end] == '(') return word;
  const auto lower = [&](size_t i) { return std::islower(static_cast<unsigned char>(word[i])) != 0; };
  bool any_lower = false;
  for (size_t i = dot + 1; i < end; ++i) {
    if (word[i] != 'I' && !lower(i)) return word;
    any_lower = any_lower || lower(i);
  }
  if (!any_lower) return word;
  for (size_t i = dot + 1; i < end; ++i)
    if (word[i] == 'I') word[i] = 'l';
  return word;
}

// A run of hexadecimal digits (a commit, a hash, an address) holds zeros, never a capital O: the
// models read a narrow zero in a monospace font as the letter.
std::string hex_in_digits(std::string word) {
  if (word.size() < 6 || word.find('O') == std::string::npos) return word;
  int digits = 0;
  for (const char c : word) {
    if (!(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f') || c == 'O')) return word;
    digits += std::isdigit(static_cast<unsigned char>(c)) != 0;
  }
  if (digits < 2) return word;
  std::replace(word.begin(), word.end(), 'O', '0');
  return word;
}

} // namespace

std::string as_written(std::string word) { return hex_in_digits(extension_in_one_case(std::move(word))); }

bool run_on_number(const std::string &word) {
  static const std::regex grouped(R"(\d{1,3}(,\d{3})+[0-9A-Za-z!?|])");
  return std::regex_search(word, grouped);
}

} // namespace capture::imaging
