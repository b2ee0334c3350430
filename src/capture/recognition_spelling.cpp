#include "capture/recognition_spelling.h"

#include <algorithm>
#include <array>

namespace capture::imaging {
namespace {

constexpr char16_t kFirstSyllable = 0xAC00, kLastSyllable = 0xD7A3;
constexpr int kMedials = 21, kFinals = 28;

// The jamo of a syllable, as indices: initial (0-18), medial (0-20) and final (0 for none, 1-27).
struct Jamo {
  int initial, medial, final;
};

bool syllable(QChar c) { return c.unicode() >= kFirstSyllable && c.unicode() <= kLastSyllable; }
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

// How many syllables of the longest beginning of `word`, two syllables at least, that is a known
// word (the whole word counting one more): what a Korean word's stem is before its endings.
int known_part(const QString &word, const KnownWord &known) {
  if (known(word)) return int(word.size()) + 1;
  for (qsizetype n = word.size() - 1; n >= 2; --n)
    if (known(word.left(n))) return int(n);
  return 0;
}

} // namespace

QString respelled(const QString &word, const KnownWord &known) {
  // (A number before the syllables, or a sign after them, is no part of the Korean word.)
  qsizetype start = 0, end = word.size();
  while (start < end && word[start].isDigit()) ++start;
  while (end > start && !syllable(word[end - 1])) --end;
  const QString body = word.mid(start, end - start);
  if (body.size() < 2 || !std::all_of(body.begin(), body.end(), syllable)) return word;
  // (A word of which a beginning is known already is spelled right as far as the list can tell:
  // "고정하지" is no misreading of "고정화지".)
  if (known_part(body, known) > 0) return word;
  int best = 0;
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
      const int part = known_part(candidate, known);
      // The known beginning must take in the changed syllable (else the change proves nothing), and
      // what follows it be an ending: a name is no known word and a syllable ("임수빈" as "입수"
      // and "빈").
      if (part <= i || part < best || (part < body.size() && !ending(candidate[part]))) continue;
      if (part == best) {
        tie = tie || (!better.isEmpty() && candidate != better);
        continue;
      }
      best = part, better = candidate, tie = false;
    }
  }
  if (better.isEmpty() || tie) return word;
  return word.left(start) + better + word.mid(end);
}

} // namespace capture::imaging
