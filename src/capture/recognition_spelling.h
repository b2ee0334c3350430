#pragma once
// Hangul words the Korean model misspells at screen sizes, and the spelling its own word list knows.

#include <QString>

#include <functional>

namespace capture::imaging {

// Whether a Hangul word is in the Korean model's word list.
using KnownWord = std::function<bool(const QString &)>;

// `word` (Hangul syllables, a sign or two at its end aside) as the word list spells it, where the
// Korean model read one syllable with a stroke lost or taken for another ("캡처" as "캠처", "층" as
// "증", "오후" as "모후"): of the words one such syllable away, the one of which a longer beginning
// is a known word, that beginning taking in the changed syllable. A known word, or one that no
// change makes better known (or two changes equally), stays as read.
QString respelled(const QString &word, const KnownWord &known);

} // namespace capture::imaging
