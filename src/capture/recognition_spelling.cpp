#include "capture/recognition_spelling.h"

#include <algorithm>
#include <array>

namespace capture::imaging {
namespace {

constexpr char16_t kFirstSyllable = 0xAC00, kLastSyllable = 0xD7A3;
constexpr int kMedials = 21, kFinals = 28;
constexpr int kFinalM = 16, kFinalB = 17; // ㅁ and ㅂ

// The jamo of a syllable, as indices: initial (0-18), medial (0-20) and final (0 for none, 1-27).
struct Jamo {
  int initial, medial, final;
};

Jamo jamo_of(QChar c) {
  const int o = c.unicode() - kFirstSyllable;
  return {o / (kMedials * kFinals), (o % (kMedials * kFinals)) / kFinals, o % kFinals};
}
QChar syllable_of(Jamo j) { return QChar(char16_t(kFirstSyllable + (j.initial * kMedials + j.medial) * kFinals + j.final)); }

enum class Place { initial, medial, final };
// A jamo the model reads in place of another, most often where a small stroke or tick is lost at
// screen sizes: a final ㅂ as ㅁ, an initial ㅇ as ㅁ, ㅊ as ㅈ, ㄹ as ㄷ, a vowel's tick (ㅗ, ㅜ) as ㅡ.
struct Confusion {
  Place place;
  int read, meant;
};
// (Indices: initials ㄱㄲㄴㄷㄸㄹㅁㅂㅃㅅㅆㅇㅈㅉㅊㅋㅌㅍㅎ, medials ㅏㅐㅑㅒㅓㅔㅕㅖㅗㅘㅙㅚㅛㅜㅝㅞㅟㅠㅡㅢㅣ,
// finals - ㄱㄲㄳㄴㄵㄶㄷㄹㄺㄻㄼㄽㄾㄿㅀㅁㅂㅄㅅㅆㅇㅈㅊㅋㅌㅍㅎ.)
constexpr std::array<Confusion, 11> kConfusions = {{
    {Place::final, 16, 17},   // ㅁ for ㅂ
    {Place::initial, 6, 11},  // ㅁ for ㅇ
    {Place::medial, 18, 8},   // ㅡ for ㅗ
    {Place::initial, 12, 14}, // ㅈ for ㅊ
    {Place::initial, 3, 5},   // ㄷ for ㄹ
    {Place::medial, 18, 13},  // ㅡ for ㅜ
    {Place::medial, 0, 9},    // ㅏ for ㅘ
    {Place::medial, 6, 4},    // ㅕ for ㅓ
    {Place::final, 8, 16},    // ㄹ for ㅁ
    {Place::final, 16, 21},   // ㅁ for ㅇ
    {Place::initial, 6, 7},   // ㅁ for ㅂ
}};

// The first syllables of the endings and particles a Korean word's stem takes ("캡처한", "오후에는",
// "클립보드로").
constexpr char16_t kEndings[] = u"은는이가을를에의로와과도만한할된될하해했되됩입까부처보께며고면여지기서란랑";

bool ending(QChar c) {
  for (const char16_t e : kEndings)
    if (e == c.unicode()) return true;
  return false;
}

// How many syllables from the start of `word` are known words of two syllables or more, one after
// the other, each the longest that is: what a Korean word's stems are before its endings
// ("클립" and "보드" of "클립보드로").
qsizetype known_stems(const QString &word, const KnownWord &known) {
  qsizetype from = 0;
  for (;;) {
    qsizetype n = word.size() - from;
    while (n >= 2 && !known(word.mid(from, n))) --n;
    if (n < 2) return from;
    from += n;
  }
}

} // namespace

bool hangul_syllable(QChar c) { return c.unicode() >= kFirstSyllable && c.unicode() <= kLastSyllable; }

QString respelled(const QString &word, const KnownWord &known) {
  // (A number before the syllables, or a sign after them, is no part of the Korean word.)
  qsizetype start = 0, end = word.size();
  while (start < end && word[start].isDigit()) ++start;
  while (end > start && !hangul_syllable(word[end - 1])) --end;
  QString body = word.mid(start, end - start);
  if (body.size() < 2 || !std::all_of(body.begin(), body.end(), hangul_syllable)) return word;
  // The formal ending "-ㅂ니다" ("-ㅂ니까") is the one a final ㅁ is most often read in, and Korean
  // holds no "-ㅁ니다": "합니다" read as "함니다".
  for (qsizetype i = 0; i + 2 < body.size(); ++i)
    if (jamo_of(body[i]).final == kFinalM && body[i + 1] == QChar(u'니') && (body[i + 2] == QChar(u'다') || body[i + 2] == QChar(u'까')))
      body[i] = syllable_of({jamo_of(body[i]).initial, jamo_of(body[i]).medial, kFinalB});
  const QString as_read = word.left(start) + body + word.mid(end);
  if (known(body)) return as_read;
  // (A word with a known stem already is spelled right as far as the list can tell, unless a change
  // makes all of it a known word: "고정하지" is no misreading of "고정화지", "정구서" is one of
  // "청구서".)
  const bool stem_known = known_stems(body, known) > 0;
  qsizetype best = 0;
  QString better;
  bool tie = false;
  for (qsizetype i = 0; i < body.size(); ++i) {
    const Jamo j = jamo_of(body[i]);
    for (const Confusion &c : kConfusions) {
      Jamo k = j;
      int &at = c.place == Place::initial ? k.initial : c.place == Place::medial ? k.medial : k.final;
      if (at != c.read) continue;
      at = c.meant;
      QString candidate = body;
      candidate[i] = syllable_of(k);
      qsizetype score = 0;
      if (known(candidate)) {
        score = body.size() + 1;
      } else if (!stem_known) {
        // The known stems must take in the changed syllable (else the change proves nothing), and
        // what follows them be an ending: a name is no known word and a syllable ("임수빈" as
        // "입수" and "빈").
        const qsizetype stems = known_stems(candidate, known);
        if (stems <= i || (stems < body.size() && !ending(candidate[stems]))) continue;
        score = stems;
      }
      if (score == 0 || score < best) continue;
      if (score == best) {
        tie = tie || candidate != better;
        continue;
      }
      best = score, better = candidate, tie = false;
    }
  }
  if (better.isEmpty() || tie) return as_read;
  return word.left(start) + better + word.mid(end);
}

} // namespace capture::imaging
