#include "capture/recognition.h"

#include "capture/recognition_crops.h"
#include "capture/recognition_engines.h"
#include "capture/recognition_spelling.h"
#include "capture/recognition_words.h"
#include "capture/text_layout.h"
#include "platform/files.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QString>

#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <exception>
#include <functional>
#include <latch>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

namespace capture::imaging {
namespace {

// Letters are scaled to about this height before reading: the models read small screen text badly.
constexpr double kTargetLetterHeight = 26.0;
// A line read with less confidence than this is read again at its own size, and on a busy ground
// also in its second rendering.
constexpr double kSureConfidence = 80.0;
// The confidence a line needs to count as text: more for a few letters, which a textured picture
// easily passes for, than for a longer line.
constexpr int kShortLine = 3;
constexpr double kShortLineConfidence = 60.0;
constexpr double kLineConfidence = 35.0;
constexpr int kLongLine = 8;
constexpr double kLongLineConfidence = 10.0;
constexpr double kSymbolsConfidence = 85.0;
constexpr int kSmallPrint = 10;
constexpr double kSmallShortLineConfidence = 75.0;
constexpr double kBusyShortLineConfidence = 85.0;
// A gap beside a Hangul syllable at least this share of the letters' height is a space.
constexpr double kHangulSpace = 0.25;
// The tallest letters a short word on a busy ground (a badge's, a tag's) is read in; taller marks
// there are pieces of the picture or of a frame.
constexpr int kBadgeHeight = 40;
constexpr double kOutlineConfidence = 90.0;
// A line read with less confidence than this is read again as sparse text, whose words of at least
// this confidence stand for it.
constexpr double kUnsureLine = 60.0;
constexpr float kConfidentWord = 80.0f;
// A word read with less confidence than this is read again on its own, and replaced where that is
// surer by this much.
constexpr float kDoubtfulWord = 75.0f;
constexpr double kBetterBy = 10.0;
// Renderings of a line read this close in score are as good as each other.
constexpr double kCloseScore = 3.0;
constexpr int kMostWordLooks = 6;
// Of a line's renderings, one holding words read with less confidence than this counts less by
// this much (all its letters such words), and one holding Hangul syllables far too wide, by this.
constexpr float kGivenUpWord = 30.0f;
constexpr double kGivenUpWeight = 50.0;
constexpr double kTooWideSyllables = 30.0;
// And less where a number runs on past its last group of three: the English model's reading of a
// syllable after it, which another rendering may show.
constexpr double kRunOnNumber = 15.0;
constexpr size_t kMaxEngines = 8;
// Images of at least this many pixels per engine load their engines while their lines are found, up
// to this many engines; more are loaded once the lines are known, when there are lines enough for
// them (loading an engine costs about what reading three lines does).
constexpr size_t kPixelsPerEngine = 200'000;
constexpr size_t kEarlyEngines = 4;

// Transparent pixels would otherwise read as black; text is laid on light backgrounds far more often.
QImage opaque_rgb(const QImage &decoded) {
  if (!decoded.hasAlphaChannel()) return decoded.convertToFormat(QImage::Format_RGB888);
  QImage flat(decoded.size(), QImage::Format_RGB888);
  flat.fill(Qt::white);
  QPainter painter(&flat);
  painter.drawImage(0, 0, decoded);
  painter.end();
  return flat;
}

// Which script the next line is likely in: the one the reader's previous line was in. Screens are
// mostly in one language, so a line is usually read by one engine only.
class ScriptGuess {
public:
  Script next() const { return last_; }
  void tell(const Reading &reading) {
    if (!reading.empty()) last_ = reading.has_hangul() ? Script::hangul : Script::latin;
  }

private:
  Script last_ = Script::latin;
};

std::string joined(const std::vector<Word> &words) {
  // A lone bar among Latin words is the pronoun: the English model reads a capital I as a bar.
  const bool latin = std::any_of(words.begin(), words.end(), [](const Word &w) {
    return std::any_of(w.text.begin(), w.text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
  });
  std::string text;
  for (const Word &w : words) {
    if (!text.empty() && w.spaced) text += ' ';
    text += latin && w.text == "|" ? "I" : as_written(w.text);
  }
  return text;
}

// Whether a read line is text rather than the engine's guess at a picture, a shape or a border: the
// fewer letters and digits it holds, the more confident the engine must be (a lone brace in code is
// read with near certainty, a texture passing for a letter or two is not). On a busy ground (a
// picture, a gradient) a letter or two is never enough.
bool believable(const std::vector<Word> &words, const text_layout::Line &line, bool busy) {
  double sum = 0, weight = 0;
  int letters = 0, characters = 0;
  QString text;
  for (const Word &w : words) {
    const QString word = QString::fromStdString(w.text);
    sum += w.confidence * double(word.size()), weight += double(word.size());
    // A lone consonant or vowel sign of Hangul is what a speck or a box (a check box) reads as.
    for (const QChar c : word)
      if (!c.isSpace()) ++characters, letters += c.isLetterOrNumber() && !(c.unicode() >= 0x3131 && c.unicode() <= 0x318E);
    text += word;
  }
  if (weight == 0) return false;
  const double confidence = sum / weight;
  // A lone bar is the side of a field or a frame.
  if (text.count(QLatin1Char('|')) == text.size()) return false;
  // What the engine makes of a shape's outline: brackets, bars, round letters and ones, from marks
  // wider than such letters are.
  if (characters <= kShortLine && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.isSpace() || QStringLiteral("()[]{}|/\\!1lIiOo0DCcU<>-_=~.,:;'\"`").contains(c);
      }))
    return confidence >= kOutlineConfidence && line.box.width() <= characters * line.box.height();
  if (letters == 0) return confidence >= kSymbolsConfidence;
  // Many letters in a row on a plain ground are text, however unsure the engine is of a path or a
  // file name (which no dictionary holds): no texture on such a ground reads as a long line.
  if (letters >= kLongLine && !busy) return confidence >= kLongLineConfidence;
  // A few letters of small print on a picture are what its texture most easily passes for.
  if (busy && line.text_height < kSmallPrint && letters <= 2 * kShortLine) return confidence >= kBusyShortLineConfidence;
  if (letters > kShortLine) return confidence >= kLineConfidence;
  // (Two Hangul syllables read with near certainty are a word, a badge's "세일": a texture passes
  // for a Latin letter or two far more easily than for two whole syllables.)
  const auto syllables = std::count_if(text.begin(), text.end(), hangul_syllable);
  if (busy && letters < kShortLine)
    return syllables == letters && syllables >= 2 && line.text_height >= kSmallPrint && confidence >= kBusyShortLineConfidence;
  // One letter read from one mark far wider than any letter is a shape (a switch, a pill).
  if (characters == 1 && line.parts.size() == 1 && line.box.width() * 10 > line.box.height() * 14) return false;
  // A word or two in small print is what a texture most easily passes for.
  int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min();
  for (const Word &w : words) top = std::min(top, w.box.top()), bottom = std::max(bottom, w.box.bottom());
  const bool small = bottom - top + 1 < kSmallPrint;
  return confidence >= (busy ? kBusyShortLineConfidence : small ? kSmallShortLineConfidence : kShortLineConfidence);
}

// Whether a word set apart at a line's end is what the engine makes of an icon beside the text (a
// star before a rating, a check box, a menu's arrow): one or two signs with no letter or digit
// read with doubt, or a lone Hangul consonant or vowel sign, which no text holds on its own.
bool icon_beside(const Word &w) {
  const QString text = QString::fromStdString(w.text);
  if (text.size() > 2) return false;
  if (text.size() == 1 && text[0].unicode() >= 0x3131 && text[0].unicode() <= 0x318E) return true;
  // (Brackets, operators and punctuation stand on their own in code and commands.)
  return w.confidence < kSymbolsConfidence && std::none_of(text.begin(), text.end(), [](QChar c) {
           return c.isLetterOrNumber() || QStringLiteral("()[]{}<>;:,.'\"`/\\-+=_#$%?").contains(c);
         });
}

void without_icons(std::vector<Word> &words) {
  if (words.size() < 2) return;
  if (words.back().spaced && icon_beside(words.back())) words.pop_back();
  if (words.size() >= 2 && words[1].spaced && icon_beside(words.front())) words.erase(words.begin());
}

struct LineReading {
  Reading reading;
  bool busy = false;
};

// The words of a line as its marks show them: marks closer than a space are one word.
std::vector<QRect> visual_words(const text_layout::Line &line) {
  std::vector<QRect> parts = line.parts;
  std::sort(parts.begin(), parts.end(), [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
  std::vector<QRect> words;
  const int space = std::max(2, line.text_height * 3 / 10);
  for (const QRect &p : parts) {
    if (!words.empty() && p.left() - words.back().right() <= space) words.back() = words.back().united(p);
    else words.push_back(p);
  }
  return words;
}

// Where the marks show a space between two words, there is one, whatever the engine wrote: the
// Korean model runs small Hangul words together now and then.
void spaced_as_shown(std::vector<Word> &words, const text_layout::Line &line) {
  const std::vector<QRect> visual = visual_words(line);
  const auto which = [&](int x) {
    for (size_t v = 0; v < visual.size(); ++v)
      if (x <= visual[v].right()) return v;
    return visual.size();
  };
  for (size_t i = 1; i < words.size(); ++i)
    if (!words[i].spaced && which(words[i].box.center().x()) != which(words[i - 1].box.center().x())) words[i].spaced = true;
}

// Between Hangul words the Korean model often writes no space where the letters show one (a space
// in Korean type is narrow: "책상 조명" as "책상조명", "USB-C 허브" as "USB-C허브"). Between two words
// it read, one ending or beginning with a syllable and the other with a syllable or a Latin letter,
// a clear gap (no ink down the whole rendered line, a good part of the letters' height wide) is a
// space. (Not a digit, which a counter's syllable follows closely in a table's monospace ("11월"),
// nor a sign, such as a path's slash before a folder's name.)
void spaced_by_ink(std::vector<Word> &words, const LineImage &image, int letter_height) {
  if (image.grey.isNull() || words.size() < 2) return;
  const QImage &grey = image.grey;
  const double wide = letter_height * kHangulSpace * image.placement.scale;
  const auto latin = [](QChar c) { return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('%'); };
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i].spaced) continue;
    const QString before = QString::fromStdString(words[i - 1].text), after = QString::fromStdString(words[i].text);
    if (before.isEmpty() || after.isEmpty()) continue;
    const QChar a = before.back(), b = after.front();
    if (!((hangul_syllable(a) && (hangul_syllable(b) || latin(b))) || (latin(a) && hangul_syllable(b)))) continue;
    const QRect left = image.placement.to_line(words[i - 1].box), right = image.placement.to_line(words[i].box);
    const int from = std::max(left.center().x(), 0), to = std::min(right.center().x(), grey.width() - 1);
    const int top = std::max(std::min(left.top(), right.top()), 0), bottom = std::min(std::max(left.bottom(), right.bottom()), grey.height() - 1);
    int run = 0, longest = 0;
    for (int x = from; x <= to; ++x) {
      bool ink = false;
      for (int y = top; y <= bottom && !ink; ++y) ink = grey.constScanLine(y)[x] < kInk;
      run = ink ? 0 : run + 1;
      longest = std::max(longest, run);
    }
    if (longest >= wide) words[i].spaced = true;
  }
}

// The engines take a comma between digits for a dot, or the other way round, where the type is
// small or bold ("5,700원" as "5.700원"). The marks between a word's digits say which each is: a
// comma reaches below the baseline. Where as many marks show as the word holds separators, each
// separator the ink clearly shows is written as shown.
void separators_as_shown(std::vector<Word> &words, const LineImage &image) {
  const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  for (Word &w : words) {
    std::vector<size_t> at;
    for (size_t k = 1; k + 1 < w.text.size(); ++k)
      if ((w.text[k] == '.' || w.text[k] == ',') && digit(w.text[k - 1]) && digit(w.text[k + 1])) at.push_back(k);
    if (at.empty()) continue;
    const std::string shown = separators_shown(image, w.box);
    if (shown.size() != at.size()) continue;
    for (size_t k = 0; k < at.size(); ++k)
      if (shown[k] != '?') w.text[at[k]] = shown[k];
  }
}

// Where the engine read two words of code apart and the ink between them is an underscore, they are
// one word: the models read an underscore between letters as a space now and then ("icmp seq=1").
void underscores_as_shown(std::vector<Word> &words, const LineImage &image) {
  const auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (size_t i = 1; i < words.size(); ++i) {
    Word &before = words[i - 1];
    const Word &after = words[i];
    if (!after.spaced || before.text.empty() || after.text.empty() || !alnum(before.text.back()) || !alnum(after.text.front())) continue;
    if (!underscore_between(image, before.box, after.box)) continue;
    const QRect gap(QPoint(before.box.right() + 1, std::min(before.box.top(), after.box.top())),
                    QPoint(after.box.left() - 1, std::max(before.box.bottom(), after.box.bottom())));
    before.text += '_' + after.text;
    before.glyphs.push_back({"_", gap});
    before.glyphs.insert(before.glyphs.end(), after.glyphs.begin(), after.glyphs.end());
    before.box |= after.box;
    before.confidence = std::min(before.confidence, after.confidence);
    words.erase(words.begin() + long(i));
    --i;
  }
}

// Each Hangul word of a line as the Korean model's word list spells it, where the model lost a
// stroke of one of its syllables. (The model may part a word's syllables into words of their own,
// set apart by no space: they are one word.)
void spelled_as_known(std::vector<Word> &words, const Engines &engines) {
  const KnownWord known = [&](const QString &word) { return engines.knows_korean_word(word); };
  for (size_t from = 0; from < words.size();) {
    size_t to = from + 1;
    while (to < words.size() && !words[to].spaced) ++to;
    QString word;
    for (size_t i = from; i < to; ++i) word += QString::fromStdString(words[i].text);
    const QString spelled = respelled(word, known);
    if (spelled != word) {
      qsizetype at = 0;
      for (size_t i = from; i < to; ++i) {
        const qsizetype length = QString::fromStdString(words[i].text).size();
        words[i].text = spelled.mid(at, length).toStdString();
        at += length;
      }
    }
    from = to;
  }
}

// The height of a read line's letters, as its Hangul words show it (0 without any): the median
// height of their boxes.
int syllable_height(const std::vector<Word> &words) {
  std::vector<int> heights;
  for (const Word &w : words) {
    const QString text = QString::fromStdString(w.text);
    if (!text.isEmpty() && std::all_of(text.begin(), text.end(), hangul_syllable)) heights.push_back(w.box.height());
  }
  if (heights.empty()) return 0;
  std::nth_element(heights.begin(), heights.begin() + long(heights.size() / 2), heights.end());
  return heights[heights.size() / 2];
}

// Cuts `read` down to the length of `word` where one begins (`at_start`) or ends with the other,
// a comma read as a dot or the other way round.
void trim_to_word(Word &read, const std::string &word, bool at_start) {
  std::string &text = read.text;
  if (text.size() <= word.size()) return;
  const size_t from = at_start ? 0 : text.size() - word.size();
  for (size_t k = 0; k < word.size(); ++k) {
    const char a = text[from + k], b = word[k];
    if (a != b && !((a == ',' || a == '.') && (b == ',' || b == '.'))) return;
  }
  // (The glyphs go with the letters they spell, one byte each where the word is all ASCII.)
  if (read.glyphs.size() == text.size()) read.glyphs = {read.glyphs.begin() + long(from), read.glyphs.begin() + long(from + word.size())};
  else read.glyphs.clear();
  text = text.substr(from, word.size());
}

// What a line's reading loses against a confident reading of the same pixels. A line the engines
// read with little confidence (often several things taken for one line: a label and a slider, cells
// and their grid) is read again as sparse text, and its confident words, if any, stand for it. A
// word read with doubt within a line is read again on its own, clear of its neighbours (a Latin
// word between Korean ones, or the other way round), and replaced where that reading is surer.
Reading second_looks(Engines &engines, const LineImage &image, const text_layout::Line &line, Reading reading) {
  if (reading.confidence() < kUnsureLine && line.box.width() >= 3 * std::max(line.text_height, 1)) {
    Reading sparse = engines.read_sparse(image);
    for (auto &words : sparse.lines) std::erase_if(words, [](const Word &w) { return w.confidence < kConfidentWord; });
    std::erase_if(sparse.lines, [](const auto &words) { return words.empty(); });
    // Unless it keeps too little of the line: then the doubtful reading is still the fuller one.
    if (!sparse.empty() && sparse.letters() * 2 >= reading.letters()) return sparse;
  }
  if (line.several || reading.lines.size() != 1) return reading;
  std::vector<Word> words = std::move(reading.lines.front());
  int looks = 0;
  for (const QRect &visual : visual_words(line)) {
    // A word of two letters or more, and not more of them than a line of doubt deserves.
    if (visual.width() < line.text_height || looks >= kMostWordLooks) continue;
    // The words read over this one, and how surely.
    double sum = 0, count = 0;
    size_t from = words.size(), to = 0;
    for (size_t i = 0; i < words.size(); ++i) {
      const int across = std::min(words[i].box.right(), visual.right()) - std::max(words[i].box.left(), visual.left()) + 1;
      if (across * 2 < std::min(words[i].box.width(), visual.width())) continue;
      const double weight = double(QString::fromStdString(words[i].text).size());
      sum += words[i].confidence * weight, count += weight;
      from = std::min(from, i), to = i + 1;
    }
    if (count == 0 || sum / count >= kDoubtfulWord) continue;
    ++looks;
    Reading alone = engines.read_word(part_of(image, visual, line.text_height, kTargetLetterHeight));
    // Surer, and sure in itself; and about as long: a reading that drops half of the letters is
    // surer of what it kept, not a better reading.
    if (alone.empty() || alone.confidence() < sum / count + kBetterBy || alone.confidence() < kConfidentWord ||
        std::abs(double(alone.letters()) - count) > std::max(2.0, count * 0.3))
      continue;
    std::vector<Word> better;
    for (auto &l : alone.lines)
      for (Word &v : l) better.push_back(std::move(v));
    better.front().spaced = words[from].spaced;
    words.erase(words.begin() + long(from), words.begin() + long(to));
    words.insert(words.begin() + long(from), better.begin(), better.end());
  }
  // Latin letters, digits and dots the Korean engine read, beside Hangul or in a file name, are read
  // again by the English engine, which reads them more surely (a name's extension as digits,
  // a comma as a dot).
  for (size_t i = 0; i < words.size(); ++i) {
    Word &w = words[i];
    if (!w.by_hangul || w.hangul || looks >= 2 * kMostWordLooks) continue;
    const bool alnum = std::any_of(w.text.begin(), w.text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    const bool letters = std::any_of(w.text.begin(), w.text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
    const bool joined_before = i > 0 && !w.spaced && words[i - 1].hangul;
    const bool joined_after = i + 1 < words.size() && !words[i + 1].spaced && words[i + 1].hangul;
    const bool joined = joined_before || joined_after;
    // (Short numbers it reads well, and a crop of them takes in a piece of the syllable beside.)
    const bool long_number = w.text.size() >= 5 && w.text.find_first_of(".,") != std::string::npos;
    if (!alnum || !(letters || (joined && w.text.size() >= 4) || long_number)) continue;
    ++looks;
    Reading latin = engines.read_latin_word(part_of(image, w.box, line.text_height, kTargetLetterHeight));
    if (latin.empty() || latin.lines.size() != 1) continue;
    // The crop of a word joined to a syllable takes in a piece of the syllable, read as one more
    // sign or two: "2026년" as "20264", "39,800원" as "39,8002!". Where the rest matches the word
    // (a comma and a dot aside, which the Korean engine mixes up) only the matching part counts.
    if (joined && latin.lines.front().size() == 1) trim_to_word(latin.lines.front().front(), w.text, joined_after);
    // (Else a number beside a syllable, read as a longer number however it splits, stays as it was.)
    const auto digits_only = [](const std::string &t) {
      return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    };
    const bool longer_number = joined && digits_only(w.text) && latin.letters() > w.text.size() &&
                               std::all_of(latin.lines.front().begin(), latin.lines.front().end(), [&](const Word &v) { return digits_only(v.text); });
    const double weight = double(QString::fromStdString(w.text).size());
    if (latin.confidence() < w.confidence - kBetterBy / 2 || std::abs(double(latin.letters()) - weight) > std::max(2.0, weight * 0.3) ||
        longer_number)
      continue;
    std::vector<Word> better = std::move(latin.lines.front());
    better.front().spaced = w.spaced;
    words.erase(words.begin() + long(i));
    words.insert(words.begin() + long(i), better.begin(), better.end());
    i += better.size() - 1;
  }
  reading.lines.front() = std::move(words);
  return reading;
}

// How well a reading of one rendering of a line stands against the others': its confidence, letter
// for letter, less where it holds short words the engine all but gave up on (a mark read as a
// stray syllable beside confident digits) or Hangul syllables far wider than the line's letters are tall
// (a word's letters run together into one mark, read as one syllable with confidence), or a number
// run on into signs.
double rendering_score(const Reading &reading, const text_layout::Line &line) {
  const double letters = double(reading.letters());
  if (letters == 0) return 0;
  double unsure = 0, penalty = 0;
  const int th = std::max(line.text_height, 1);
  for (const auto &words : reading.lines)
    for (const Word &w : words) {
      const QString text = QString::fromStdString(w.text);
      if (w.confidence < kGivenUpWord && text.size() <= 2) unsure += double(text.size());
      const auto syllables = std::count_if(text.begin(), text.end(), hangul_syllable);
      if (syllables > 0 && syllables == text.size() && w.box.width() > syllables * th * 9 / 5) penalty = kTooWideSyllables;
      if (run_on_number(w.text)) penalty = std::max(penalty, kRunOnNumber);
    }
  return reading.confidence() - kGivenUpWeight * unsure / letters - penalty;
}

// How many of a reading's letters are in words read with less than confidence.
size_t doubtful_letters(const Reading &reading) {
  size_t letters = 0;
  for (const auto &words : reading.lines)
    for (const Word &w : words)
      if (w.confidence < kConfidentWord) letters += size_t(QString::fromStdString(w.text).size());
  return letters;
}

// Reads one line: of its renderings the one read with more confidence, letter for letter, counts.
// A line read with doubt, or holding a word read with less than confidence, is read again at its
// own size: the models mistake small letters now and then, and not at every size.
LineReading read_line(Engines &engines, const QImage &image, const text_layout::Line &line, ScriptGuess &guess) {
  if (solid_shape(image, line)) {
    return {};
  }
  // On a busy ground a line with room for two letters at most would not count whatever it read as,
  // and pictures are full of such specks: they are not read at all. (Unless it is as wide as two
  // Hangul syllables, which may make a word, and tall enough for them.)
  const bool busy = busy_ground(image, line);
  const int th = std::max(line.text_height, 1);
  if (busy && line.box.width() * 2 < th * 5 && (th < kSmallPrint || th > kBadgeHeight || line.box.width() * 4 < th * 7)) return {};
  // Nor is one mark running on for ten letters' widths: the picture's edge, no word.
  if (busy && line.parts.size() == 1 && line.box.width() >= 10 * th) return {};
  // Only a line with room for a few letters is worth a second look: the rest, read once, either
  // counts or not.
  const bool worth_more = line.box.width() >= 2 * th && !(busy && th < kSmallPrint);
  Reading best;
  LineImage best_image;
  double best_score = -std::numeric_limits<double>::infinity();
  bool settled = false;
  for (const double letter_height : {kTargetLetterHeight, 0.0}) {
    std::vector<LineImage> renderings = line_images(image, line, letter_height);
    for (size_t k = 0; k < renderings.size(); ++k) {
      if (k > 0 && (settled || !worth_more)) break;
      Reading reading = engines.read(renderings[k], line.several, guess.next());
      const double score = rendering_score(reading, line);
      // Once a rendering reads surely as a line, another replaces it only where it doubts fewer
      // of its words and reads about as much, however close their scores.
      const bool replaces = best_score < kSureConfidence
                                ? score > best_score
                                : score > best_score - kCloseScore && doubtful_letters(reading) < doubtful_letters(best) &&
                                      reading.letters() * 2 >= best.letters();
      if (replaces) {
        best_score = score, best = std::move(reading), best_image = std::move(renderings[k]);
        settled = best_score >= kSureConfidence && doubtful_letters(best) == 0;
      }
    }
    if (settled || !worth_more) break;
  }
  if (!best.empty() && worth_more) best = second_looks(engines, best_image, line, std::move(best));
  if (!line.several && best.lines.size() == 1) {
    spaced_as_shown(best.lines.front(), line);
    spaced_by_ink(best.lines.front(), best_image, line.text_height);
    separators_as_shown(best.lines.front(), best_image);
    underscores_as_shown(best.lines.front(), best_image);
  } else if (line.several) {
    // Lines read as one block: each has its own letters' height, which its syllables show.
    for (auto &words : best.lines)
      if (const int height = syllable_height(words); height > 0) spaced_by_ink(words, best_image, height);
  }
  for (auto &words : best.lines) {
    without_icons(words);
    spelled_as_known(words, engines);
  }
  guess.tell(best);
  return {std::move(best), busy};
}

// Reads every `readers`-th line from the `first`, with one set of engines. Which reader reads a line
// is fixed, and so is which script it tries first: a picture always reads the same.
base::Status read_lines(const QImage &image, const std::vector<text_layout::Line> &lines, size_t first, const size_t &readers,
                        std::vector<LineReading> &results, std::latch &laid_out) {
  auto engines = Engines::load();
  laid_out.wait(); // the lines and the number of readers are known from here on
  if (!engines.ok()) return engines.failure();
  ScriptGuess guess;
  for (size_t i = first; i < lines.size(); i += readers) results[i] = read_line(*engines, image, lines[i], guess);
  return {};
}

// Reads the text of the picture that `pixels` gives (opaque RGB), whose size is `size` when known
// beforehand. One set of engines per thread: an engine is not safe to share. On a screen-sized
// picture the engines load while it is decoded and its lines are found, which takes about as long
// as loading them.
base::Result<std::string> read_pixels(QSize size, const std::function<base::Result<QImage>()> &pixels) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t area = size.isValid() ? size_t(size.width()) * size_t(size.height()) : 0;
  const size_t early = std::min<size_t>({size_t(cores), kEarlyEngines, area / kPixelsPerEngine});
  QImage rgb;
  std::vector<text_layout::Line> lines;
  std::latch laid_out(1);
  size_t readers = 1;
  std::vector<LineReading> results;
  std::vector<base::Status> outcomes(kMaxEngines);
  std::vector<std::thread> threads;
  const auto add_readers = [&](size_t count) {
    for (size_t t = 0; t < count; ++t) {
      try {
        const size_t slot = threads.size();
        threads.emplace_back([&, slot] { outcomes[slot] = read_lines(rgb, lines, slot, readers, results, laid_out); });
      } catch (const std::system_error &) {
        return; // fewer readers: the lines are still all read
      }
    }
  };
  const auto finish_readers = [&] {
    readers = std::max<size_t>(threads.size(), 1);
    laid_out.count_down();
    for (std::thread &t : threads) t.join();
  };
  if (early > 1) add_readers(early);

  auto decoded = pixels();
  if (!decoded) {
    finish_readers(); // with no lines they read nothing
    return decoded.failure();
  }
  // Where grain covers much of the picture, its lines are read from a smoothed copy.
  text_layout::Layout layout = text_layout::lay_out(std::move(decoded).value());
  rgb = std::move(layout.image);
  lines = std::move(layout.lines);
  results.resize(lines.size());
  // Otherwise engines take about as long to load as three lines take to read.
  const size_t wanted = std::min<size_t>({size_t(cores), (lines.size() + 2) / 3, kMaxEngines});
  if (wanted > threads.size()) add_readers(wanted - threads.size());
  // Without any reader thread this one reads.
  if (threads.empty() && !lines.empty()) {
    laid_out.count_down();
    outcomes[0] = read_lines(rgb, lines, 0, readers, results, laid_out);
  } else {
    finish_readers();
  }

  if (lines.empty()) {
    // Nothing to read, but a missing model is still an error and not an empty page.
    if (!language_data_installed()) return base::message("Text recognition data for Korean and English is not installed.");
    return std::string();
  }
  // A reader whose engines did not load read none of its lines.
  for (size_t r = 0; r < readers; ++r)
    if (!outcomes[r].ok()) return outcomes[r].failure();

  std::string text;
  for (size_t i = 0; i < results.size(); ++i)
    for (const auto &words : results[i].reading.lines) {
      if (!believable(words, lines[i], results[i].busy)) continue;
      if (!text.empty()) text += '\n';
      text += joined(words);
    }
  return text;
}

} // namespace

base::Result<std::string> read_text(const QImage &image) {
  return read_pixels(image.size(), [&]() -> base::Result<QImage> {
    return image.format() == QImage::Format_RGB888 ? image : opaque_rgb(image);
  });
}

base::Result<std::string> ocr(const std::filesystem::path &path) {
  auto bytes = platform::read_file(path.string());
  if (!bytes) return bytes.failure();
  return ocr_bytes(*bytes);
}

base::Result<std::string> ocr_bytes(const std::vector<uint8_t> &bytes) {
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  QImageReader reader(&buffer);
  // The header gives the size, so the engines can load while the picture is decoded.
  return read_pixels(reader.size(), [&]() -> base::Result<QImage> {
    const QImage decoded = reader.read();
    if (decoded.isNull()) return base::message(reader.errorString().toStdString());
    return opaque_rgb(decoded);
  });
}

base::Result<std::optional<std::string>> barcode(const raster::RgbaImage &image) {
  if (image.empty()) return std::optional<std::string>();
  if (image.pixels.size() < image.stride() * image.height)
    return base::message("The image holds fewer pixels than its size says.");
  const ZXing::ImageView view(image.pixels.data(), int(image.width), int(image.height), ZXing::ImageFormat::RGBX,
                              int(image.stride()));
  // Two passes: the library's multi-symbol search aborts the process when it compares two linear codes
  // (an assertion in its duplicate check), so linear codes are searched one symbol at a time.
  constexpr std::array<std::pair<ZXing::BarcodeFormats, int>, 2> passes = {{
      {ZXing::BarcodeFormat::QRCode | ZXing::BarcodeFormat::DataMatrix | ZXing::BarcodeFormat::PDF417 |
           ZXing::BarcodeFormat::Aztec,
       8},
      {ZXing::BarcodeFormat::EAN13 | ZXing::BarcodeFormat::EAN8 | ZXing::BarcodeFormat::Code128, 1},
  }};
  try {
    for (const auto &[formats, symbols] : passes) {
      ZXing::DecodeHints hints;
      hints.setFormats(formats).setTryHarder(true).setMaxNumberOfSymbols(uint8_t(symbols));
      for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints))
        if (result.isValid() && !result.text().empty()) return std::optional<std::string>(result.text());
    }
  } catch (const std::exception &e) {
    return base::message(e.what());
  }
  return std::optional<std::string>();
}

} // namespace capture::imaging
