#include "capture/recognition_words.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct WordCase {
  const char *read;
  const char *written;
};

class WordsAsWritten : public testing::TestWithParam<WordCase> {};

TEST_P(WordsAsWritten, LookAlikeLettersFollowTheWordsKind) {
  EXPECT_EQ(capture::imaging::as_written(GetParam().read), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    TextRecognition, WordsAsWritten,
    testing::Values(
        // A file name's extension is in one case.
        WordCase{"notes-963.xIsx", "notes-963.xlsx"}, WordCase{"2026.xIsx,", "2026.xlsx,"}, WordCase{"index.htmI", "index.html"},
        WordCase{"README.PDF", "README.PDF"}, WordCase{"예산.xIsx", "예산.xlsx"},
        // Code goes on after a dot; a longer ending is no extension; a capital starting a word stays.
        WordCase{"obj.getId()", "obj.getId()"}, WordCase{"value.isInstance", "value.isInstance"}, WordCase{"I", "I"},
        WordCase{"Isx", "Isx"},
        // Hexadecimal runs hold zeros.
        WordCase{"Of97e3c", "0f97e3c"}, WordCase{"a5801cO0", "a5801c00"},
        // A word, or a run with too few digits to be a number, keeps its letter.
        WordCase{"ODBC", "ODBC"}, WordCase{"OfficeO", "OfficeO"}, WordCase{"cafeOO", "cafeOO"}, WordCase{"Of9", "Of9"}));

TEST(TextRecognition, NumbersRunOnPastTheirLastGroupAreTold) {
  struct Case {
    const char *word;
    bool run_on;
  };
  const Case cases[] = {
      {"39,8002!", true}, {"11,7008", true}, {"7,400H", true},  {"1,2345", true},
      {"39,800", false},  {"39,800원", false}, {"(1,097)", false}, {"1,234.56", false}, {"12,5%", false}, {"2026", false},
  };
  for (const Case &c : cases) EXPECT_EQ(capture::imaging::run_on_number(c.word), c.run_on) << c.word;
}

} // namespace
