#include "capture/recognition_spelling.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// A word list of a few stems, as the Korean model's might hold them.
bool known(const QString &word) {
  static const std::set<QString> words = {"캡처", "클립", "보드", "오후", "청구서", "정구", "고정", "고정화", "입수",
                                          "모자", "무자", "글자", "글자들", "활성", "함성"};
  return words.count(word) > 0;
}

TEST(HangulSpelling, ASyllableWithALostStrokeIsSpelledAsTheWordListKnowsIt) {
  struct Case {
    const char *read;
    const char *spelled;
  };
  const Case cases[] = {
      // A stroke lost, the stem known, an ending after it.
      {"캠처한", "캡처한"},     // a final ㅂ read as ㅁ
      {"클림보드로", "클립보드로"}, // (a stem of two known words)
      {"모후에는", "오후에는"},   // an initial ㅇ as ㅁ
      {"정구서", "청구서"},       // ㅊ as ㅈ: a known stem as read, but the whole word known
      {"3캠처,", "3캡처,"},       // a number before, a sign after
      // No Korean word ends in "-ㅁ니다": the formal ending's ㅂ, known or not.
      {"진행함니다", "진행합니다"}, {"함니다.", "합니다."}, {"있슴니까?", "있습니까?"},
      // Known as read, or known in part already: left alone.
      {"캡처를", "캡처를"},
      {"고정하지", "고정하지"},   // not "고정화지"
      {"글자들", "글자들"},
      // A change that makes no word known, or only a stem followed by no ending (a name).
      {"홈길동", "홈길동"},
      {"임수빈", "임수빈"},       // not "입수빈"
      // Two changes as good as each other: nothing tells which.
      {"므자를", "므자를"}, // ㅡ for ㅗ or for ㅜ
      {"할성", "할성"},     // ㅏ for ㅘ, or ㄹ for ㅁ
      // No Hangul word.
      {"icmp", "icmp"}, {"캠", "캠"}, {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.read);
    EXPECT_EQ(capture::imaging::respelled(QString::fromUtf8(c.read), known).toStdString(), c.spelled);
  }
}

} // namespace
