/*
 * Checks how a key press is turned into a Latin character, first from the keysyms its layouts give
 * and otherwise from the keycode's place on a US keyboard.
 */
#include "platform/key_names.h"

#include <gtest/gtest.h>

#include <vector>

TEST(LatinKey, NamesAKeyByItsLatinLetterWhateverTheLayoutTypes) {
  struct Case {
    const char *what;
    std::vector<uint32_t> keysyms;
    uint32_t keycode;
    char expected;
  };
  // A Latin keysym wins even when it is not first: {0x6c3, 'c'} gives 'c'. With 0x6c3 alone,
  // keycode 54 decides and gives the same letter.
  const Case cases[] = {
      {"a Latin layout gives its own letter", {'c'}, 54, 'c'},
      {"capitals are read as their letter", {'C'}, 54, 'c'},
      {"a French layout's A sits where US has Q", {'a'}, 24, 'a'},
      {"Russian first, US second: the US letter", {0x6c3 /* Cyrillic_es */, 'c'}, 54, 'c'},
      {"Russian alone: the key's place on a US keyboard", {0x6c3}, 54, 'c'},
      {"Greek alone, the A key", {0x7e1 /* Greek_alpha */}, 38, 'a'},
      {"Hangul alone, the Z key", {0xeb7 /* Hangul_K */}, 52, 'z'},
      {"a digit key", {0x6a3}, 13, '4'},
      {"no keysym and no place: nothing", {}, 9, 0},
      {"punctuation places are nothing", {0x6b6}, 34, 0},
      {"beyond the letter rows", {}, 200, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(platform::latin_key(c.keysyms, c.keycode), c.expected) << c.what;
}
