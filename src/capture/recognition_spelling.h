#pragma once
// Hangul words the Korean model misspells at screen sizes, and the spelling its own word list knows.

#include <QString>

#include <functional>

namespace capture::imaging {

// Whether `c` is a whole Hangul syllable (not a lone consonant or vowel sign).
bool hangul_syllable(QChar c);

// Whether a Hangul word is in the Korean model's word list.
using KnownWord = std::function<bool(const QString &)>;

// `word` (Hangul syllables, a number before them and a sign after them aside) as the word list
// spells it, where the Korean model read one syllable with a stroke lost or taken for another
// ("캡처" as "캠처", "청구서" as "정구서", "오후" as "모후"): of the words one such syllable away, a
// known word, or else (where no stem of the word as read is known) the one whose known stems
// reach furthest, taking in the changed syllable, with an ending after them. A known word, or one
// that no change makes better known (or two changes equally), stays as read.
QString respelled(const QString &word, const KnownWord &known);

} // namespace capture::imaging
