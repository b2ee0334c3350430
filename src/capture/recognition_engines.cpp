#include "capture/recognition_engines.h"

#include "capture/recognition_words.h"

#include <QString>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <optional>
#include <system_error>

#include <dlfcn.h>

namespace capture::imaging {
namespace {

// The resolution the engine is told: lines arrive with letters scaled to a print-like size.
constexpr int kSourceResolution = 300;
// A reading this sure, with no word much less so, needs no second opinion from the other script.
constexpr double kSettledConfidence = 80;
constexpr float kSettledWord = 50;
// The Korean model reads Latin letters and digits too, but less surely than the English one (and
// now and then turns a Latin word into Hangul): a word with any of them that it reads is kept
// without asking the English engine only when it is this sure of it.
constexpr float kSettledLatinByHangul = 88;
// Where both engines read a group of words less surely than this, it may mix the scripts.
constexpr double kMixedBelow = 75;
// The Korean reading's Hangul counts in such a group when its word is at least this sure.
constexpr float kHangulZoneWord = 60;
constexpr float kLatinFails = 50;
// How much surer the other engine must be to take a word that fits the first one's script.
constexpr double kOwnScript = 20;

bool has_language_data(const std::filesystem::path &dir) {
  std::error_code ec;
  return std::filesystem::is_regular_file(dir / "kor.traineddata", ec) &&
         std::filesystem::is_regular_file(dir / "eng.traineddata", ec);
}

// The folder holding the Korean and English models: TESSDATA_PREFIX (the folder itself or its parent,
// both conventions are in use) when it has them, else the distribution's own locations.
std::optional<std::filesystem::path> language_data_dir() {
  std::vector<std::filesystem::path> candidates;
  if (const char *prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) {
    candidates.emplace_back(prefix);
    candidates.emplace_back(std::filesystem::path(prefix) / "tessdata");
  }
  for (const char *dir : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                          "/usr/share/tessdata", "/usr/local/share/tessdata"})
    candidates.emplace_back(dir);
  for (const auto &dir : candidates)
    if (has_language_data(dir)) return dir;
  return std::nullopt;
}

// Lines are read on several threads already, each with its own engines; the engine's own OpenMP
// teams on top of that oversubscribe the cores and spin (five times slower here). Where the engine
// was built with OpenMP, its parallel regions are switched off for the calling thread (the setting
// belongs to each thread).
void engine_runs_single_threaded() {
  using SetLevels = void (*)(int);
  static const auto set_levels = reinterpret_cast<SetLevels>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
  if (set_levels) set_levels(0);
}

bool is_hangul(const QString &text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) {
    return (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3) || (c.unicode() >= 0x3131 && c.unicode() <= 0x318E);
  });
}

double weight(const Word &w) { return double(QString::fromStdString(w.text).size()); }

// Whether `word` holds Latin letters as words do: not a number run on into a letter or two.
bool latin_word(const std::string &word) {
  return std::any_of(word.begin(), word.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }) && !run_on_number(word);
}

// Whether a reading is one word of a letter or two spanning a mark about as wide as it is tall: a
// Hangul syllable alone (a label, a weekday under a chart), which the English model reads as a
// digit or a letter ("수" as "4") with confidence.
bool lone_syllable_shape(const Reading &reading) {
  if (reading.lines.size() != 1 || reading.lines.front().size() != 1) return false;
  const Word &w = reading.lines.front().front();
  return w.text.size() <= 2 && w.box.width() * 5 >= w.box.height() * 4 * int(w.text.size());
}

// Whether an English reading holds a digit far wider and taller than its smallest: a syllable
// after a number ("18일" as "182", "2분 전" as "224"), which the English model reads as a digit
// with confidence. (Screen fonts' digits share one height.)
bool outsized_digit(const Reading &reading) {
  std::vector<QRect> digits;
  for (const auto &line : reading.lines)
    for (const Word &w : line)
      for (const Glyph &g : w.glyphs)
        if (g.text.size() == 1 && std::isdigit(static_cast<unsigned char>(g.text[0]))) digits.push_back(g.box);
  if (digits.size() < 2) return false;
  int width = digits.front().width(), height = digits.front().height();
  for (const QRect &d : digits) width = std::min(width, d.width()), height = std::min(height, d.height());
  return std::any_of(digits.begin(), digits.end(), [&](const QRect &d) { return d.width() * 10 >= width * 14 && d.height() * 10 >= height * 11; });
}

// Whether one engine's reading can stand without the other's.
bool settled(const Reading &reading, Script script) {
  if (reading.empty() || reading.confidence() < kSettledConfidence) return false;
  // What the Korean engine reads without any Hangul (a percentage, a number) the English one reads
  // more surely: it reads "0%" as "096" with near certainty.
  if (script == Script::hangul && !reading.has_hangul()) return false;
  if (script == Script::latin && (lone_syllable_shape(reading) || outsized_digit(reading))) return false;
  for (const auto &line : reading.lines)
    for (const Word &w : line) {
      if (w.confidence < kSettledWord) return false;
      if (script == Script::latin && run_on_number(w.text)) return false;
      if (script == Script::hangul && w.confidence < kSettledLatinByHangul &&
          std::any_of(w.text.begin(), w.text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        return false;
    }
  return true;
}

// Words regrouped into lines by where they lie: top to bottom, left to right within a line.
std::vector<std::vector<Word>> into_lines(std::vector<Word> words) {
  std::sort(words.begin(), words.end(), [](const Word &a, const Word &b) { return a.box.center().y() < b.box.center().y(); });
  std::vector<std::vector<Word>> lines;
  std::vector<QRect> spans;
  for (Word &w : words) {
    bool placed = false;
    for (size_t i = 0; i < lines.size() && !placed; ++i) {
      const int overlap = std::min(spans[i].bottom(), w.box.bottom()) - std::max(spans[i].top(), w.box.top()) + 1;
      if (overlap * 2 >= std::min(spans[i].height(), w.box.height())) {
        lines[i].push_back(std::move(w));
        spans[i] = spans[i].united(lines[i].back().box);
        placed = true;
      }
    }
    if (!placed) {
      spans.push_back(w.box);
      lines.push_back({std::move(w)});
    }
  }
  for (auto &line : lines)
    std::sort(line.begin(), line.end(), [](const Word &a, const Word &b) { return a.box.left() < b.box.left(); });
  return lines;
}

// The words of a group neither engine reads surely, from the Korean reading's Hangul characters and
// the English reading's characters beside them; nothing when the Korean reading holds no Hangul.
std::optional<std::vector<Word>> mixed_words(const std::vector<const Word *> &words, const std::vector<int> &side,
                                             const std::vector<size_t> &members) {
  struct Piece {
    const Glyph *glyph;
    const Word *word;
    bool starts;
  };
  std::vector<QRect> zones;
  std::vector<Piece> pieces;
  for (size_t j : members)
    if (side[j] == 1 && words[j]->confidence >= kHangulZoneWord)
      for (size_t g = 0; g < words[j]->glyphs.size(); ++g)
        if (is_hangul(QString::fromStdString(words[j]->glyphs[g].text))) {
          zones.push_back(words[j]->glyphs[g].box);
          pieces.push_back({&words[j]->glyphs[g], words[j], g == 0});
        }
  if (zones.empty()) return std::nullopt;
  // Only where the English reading fails: the Korean model now and then turns Latin letters into
  // Hangul, which the English one then reads fairly well.
  for (size_t j : members)
    if (side[j] == 0 && words[j]->confidence >= kLatinFails &&
        std::any_of(zones.begin(), zones.end(), [&](const QRect &z) { return z.intersects(words[j]->box); }))
      return std::nullopt;
  for (size_t j : members) {
    if (side[j] != 0) continue;
    for (size_t g = 0; g < words[j]->glyphs.size(); ++g) {
      const int centre = words[j]->glyphs[g].box.center().x();
      if (std::none_of(zones.begin(), zones.end(), [&](const QRect &z) { return centre >= z.left() && centre <= z.right(); }))
        pieces.push_back({&words[j]->glyphs[g], words[j], g == 0});
    }
  }
  std::sort(pieces.begin(), pieces.end(), [](const Piece &a, const Piece &b) { return a.glyph->box.left() < b.glyph->box.left(); });
  std::vector<Word> out;
  double sum = 0, count = 0;
  const auto close = [&] {
    if (!out.empty() && count > 0) out.back().confidence = float(sum / count);
    sum = count = 0;
  };
  for (const Piece &p : pieces) {
    if (out.empty() || p.starts) {
      close();
      out.emplace_back();
      out.back().spaced = p.starts ? p.word->spaced : true;
      out.back().box = p.glyph->box;
    }
    Word &w = out.back();
    w.text += p.glyph->text;
    w.box = w.box.united(p.glyph->box);
    w.glyphs.push_back(*p.glyph);
    w.hangul = w.hangul || p.word->hangul;
    sum += p.word->confidence, count += 1;
  }
  close();
  return out;
}

} // namespace

bool Reading::empty() const {
  return std::all_of(lines.begin(), lines.end(), [](const auto &l) { return l.empty(); });
}

size_t Reading::letters() const {
  size_t n = 0;
  for (const auto &line : lines)
    for (const Word &w : line) n += size_t(weight(w));
  return n;
}

double Reading::confidence() const {
  double sum = 0, count = 0;
  for (const auto &line : lines)
    for (const Word &w : line) sum += w.confidence * weight(w), count += weight(w);
  return count > 0 ? sum / count : 0;
}

bool Reading::has_hangul() const {
  for (const auto &line : lines)
    for (const Word &w : line)
      if (w.hangul) return true;
  return false;
}

Reading merged(const Reading &latin, const Reading &hangul) {
  std::vector<const Word *> words;
  std::vector<int> side; // 0 English, 1 Korean
  for (const auto &line : latin.lines)
    for (const Word &w : line) words.push_back(&w), side.push_back(0);
  for (const auto &line : hangul.lines)
    for (const Word &w : line) words.push_back(&w), side.push_back(1);
  std::vector<size_t> parent(words.size());
  std::iota(parent.begin(), parent.end(), size_t(0));
  const auto find = [&](size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (size_t i = 0; i < words.size(); ++i)
    for (size_t j = i + 1; j < words.size(); ++j) {
      if (side[i] == side[j]) continue;
      const QRect &p = words[i]->box, &q = words[j]->box;
      const int across = std::min(p.right(), q.right()) - std::max(p.left(), q.left()) + 1;
      const int down = std::min(p.bottom(), q.bottom()) - std::max(p.top(), q.top()) + 1;
      if (across * 10 >= std::min(p.width(), q.width()) * 4 && down * 2 >= std::min(p.height(), q.height()))
        parent[find(i)] = find(j);
    }
  // Each group of overlapping words goes to the side that reads it more surely, letter for letter;
  // a side whose reading fits its own script (Latin letters from the English engine, Hangul alone
  // from the Korean one) gets the benefit of the doubt: each model reads the other's letters as
  // its own with confidence now and then (Hangul as digits, a file name's extension as digits).
  std::vector<std::array<double, 4>> score(words.size(), {0, 0, 0, 0});
  std::vector<std::array<bool, 2>> fits(words.size(), {true, true});
  for (size_t i = 0; i < words.size(); ++i) {
    auto &s = score[find(i)];
    s[size_t(2 * side[i])] += words[i]->confidence * weight(*words[i]);
    s[size_t(2 * side[i] + 1)] += weight(*words[i]);
    const std::string &t = words[i]->text;
    const bool latin_letters = latin_word(t);
    const bool latin_alnum = std::any_of(t.begin(), t.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    fits[find(i)][size_t(side[i])] = fits[find(i)][size_t(side[i])] && (side[i] == 0 ? latin_letters : words[i]->hangul && !latin_alnum);
  }
  // Where the Korean reading holds no Hangul, the English one's digits fit it as well as letters.
  // And where the English reading holds no Latin letter, the Korean one's Hangul beside digits fits
  // it: the English engine reads a syllable after a number ("원", "일") as a digit.
  std::vector<bool> korean_hangul(words.size(), false), english_alnum(words.size(), false), english_letters(words.size(), false);
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string &t = words[i]->text;
    if (side[i] == 1 && words[i]->hangul) korean_hangul[find(i)] = true;
    if (side[i] == 0 && std::any_of(t.begin(), t.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) english_alnum[find(i)] = true;
    if (side[i] == 0 && latin_word(t)) english_letters[find(i)] = true;
  }
  for (size_t i = 0; i < words.size(); ++i) {
    if (find(i) != i || score[i][1] == 0 || score[i][3] == 0) continue;
    if (!korean_hangul[i] && english_alnum[i]) fits[i][0] = true;
    if (korean_hangul[i] && !english_letters[i]) fits[i][1] = true;
  }
  for (size_t i = 0; i < words.size(); ++i) {
    if (find(i) != i) continue;
    for (size_t k = 0; k < 2; ++k)
      if (score[i][2 * k + 1] > 0 && fits[i][k]) score[i][2 * k] += kOwnScript * score[i][2 * k + 1];
  }
  std::vector<Word> kept;
  std::vector<bool> done(words.size(), false);
  for (size_t i = 0; i < words.size(); ++i) {
    const size_t group = find(i);
    const auto &s = score[group];
    const double mean_latin = s[1] > 0 ? s[0] / s[1] : -1, mean_hangul = s[3] > 0 ? s[2] / s[3] : -1;
    if (mean_latin >= 0 && mean_hangul >= 0 && mean_latin < kMixedBelow && mean_hangul < kMixedBelow) {
      if (done[group]) continue;
      done[group] = true;
      std::vector<size_t> members;
      for (size_t j = i; j < words.size(); ++j)
        if (find(j) == group) members.push_back(j);
      if (auto mixed = mixed_words(words, side, members)) {
        kept.insert(kept.end(), mixed->begin(), mixed->end());
        continue;
      }
      for (size_t j : members)
        if ((side[j] == 0) == (mean_latin >= mean_hangul)) kept.push_back(*words[j]);
      continue;
    }
    if ((side[i] == 0) == (mean_latin >= mean_hangul)) kept.push_back(*words[i]);
  }
  return {into_lines(std::move(kept))};
}

struct Engines::Api {
  tesseract::TessBaseAPI tess;
};

Engines::Engines(std::unique_ptr<Api> latin, std::unique_ptr<Api> hangul) : latin_(std::move(latin)), hangul_(std::move(hangul)) {}
Engines::Engines(Engines &&) noexcept = default;
Engines &Engines::operator=(Engines &&) noexcept = default;
Engines::~Engines() {
  for (Api *api : {latin_.get(), hangul_.get()})
    if (api) api->tess.End();
}

bool Engines::knows_korean_word(const QString &word) const { return hangul_->tess.IsValidWord(word.toUtf8().constData()) != 0; }

bool language_data_installed() { return language_data_dir().has_value(); }

base::Result<Engines> Engines::load() {
  engine_runs_single_threaded();
  const auto data_dir = language_data_dir();
  if (!data_dir) return base::message("Text recognition data for Korean and English is not installed.");
  // The engine's progress and warning lines would otherwise land on our standard error. Where they go
  // is one setting for the whole process, so it is set once rather than by every concurrent job.
  static std::once_flag quiet;
  std::call_once(quiet, [] { tesseract::TessBaseAPI().SetVariable("debug_file", "/dev/null"); });
  std::unique_ptr<Api> apis[2];
  const char *languages[2] = {"eng", "kor"};
  for (size_t i = 0; i < 2; ++i) {
    apis[i] = std::make_unique<Api>();
    // A model that fails to load is skipped without an error; reading on with one script missing
    // would turn that script's text into noise.
    std::vector<std::string> loaded;
    if (apis[i]->tess.Init(data_dir->c_str(), languages[i], tesseract::OEM_LSTM_ONLY) == 0)
      apis[i]->tess.GetLoadedLanguagesAsVector(&loaded);
    if (loaded != std::vector<std::string>{languages[i]}) return base::message("Text recognition could not load its language data.");
    // Every line arrives dark on white already; the engine's own inversion test only costs time.
    apis[i]->tess.SetVariable("tessedit_do_invert", "0");
  }
  return Engines(std::move(apis[0]), std::move(apis[1]));
}

Reading Engines::read_with(Api &api, const LineImage &image, int mode) {
  tesseract::TessBaseAPI &tess = api.tess;
  tess.SetPageSegMode(tesseract::PageSegMode(mode));
  tess.SetImage(image.grey.constBits(), image.grey.width(), image.grey.height(), 1, int(image.grey.bytesPerLine()));
  tess.SetSourceResolution(kSourceResolution);
  if (tess.Recognize(nullptr) != 0) return {};
  std::unique_ptr<tesseract::ResultIterator> it(tess.GetIterator());
  Reading reading;
  if (!it) return reading;
  const auto box_of = [&](tesseract::PageIteratorLevel level) {
    int x0, y0, x1, y1;
    it->BoundingBox(level, &x0, &y0, &x1, &y1);
    return image.placement.to_screen(QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)));
  };
  // The line's own text says which words the engine set apart with a space: its words are not
  // always whole words (a Korean reading may give syllable after syllable).
  std::string line_text;
  size_t at = 0;
  bool in_word = false;
  do {
    if (it->Empty(tesseract::RIL_SYMBOL)) continue;
    if (reading.lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
      std::unique_ptr<char[]> line(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
      line_text = line ? line.get() : "";
      at = 0;
      reading.lines.emplace_back();
      in_word = false;
    }
    if (!in_word || it->IsAtBeginningOf(tesseract::RIL_WORD)) {
      std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_WORD));
      in_word = raw && raw[0];
      if (!in_word) continue;
      Word word;
      word.text = raw.get();
      word.confidence = it->Confidence(tesseract::RIL_WORD);
      word.box = box_of(tesseract::RIL_WORD);
      word.hangul = is_hangul(QString::fromStdString(word.text));
      word.by_hangul = &api == hangul_.get();
      const size_t found = line_text.find(word.text, at);
      word.spaced = found == std::string::npos || found > at;
      if (found != std::string::npos) at = found + word.text.size();
      reading.lines.back().push_back(std::move(word));
    }
    std::unique_ptr<char[]> symbol(it->GetUTF8Text(tesseract::RIL_SYMBOL));
    if (symbol && symbol[0]) reading.lines.back().back().glyphs.push_back({symbol.get(), box_of(tesseract::RIL_SYMBOL)});
  } while (it->Next(tesseract::RIL_SYMBOL));
  std::erase_if(reading.lines, [](const auto &line) { return line.empty(); });
  return reading;
}

Reading Engines::read(const LineImage &image, bool block, Script first) {
  const int mode = block ? tesseract::PSM_SINGLE_BLOCK : tesseract::PSM_SINGLE_LINE;
  Api &one = first == Script::latin ? *latin_ : *hangul_;
  Api &other = first == Script::latin ? *hangul_ : *latin_;
  Reading reading = read_with(one, image, mode);
  if (settled(reading, first)) return reading;
  Reading second = read_with(other, image, mode);
  return first == Script::latin ? merged(reading, second) : merged(second, reading);
}

Reading Engines::read_word(const LineImage &image) {
  if (image.grey.isNull()) return {};
  return merged(read_with(*latin_, image, tesseract::PSM_SINGLE_LINE), read_with(*hangul_, image, tesseract::PSM_SINGLE_LINE));
}

Reading Engines::read_latin_word(const LineImage &image) {
  if (image.grey.isNull()) return {};
  return read_with(*latin_, image, tesseract::PSM_SINGLE_LINE);
}

Reading Engines::read_sparse(const LineImage &image) {
  return merged(read_with(*latin_, image, tesseract::PSM_SPARSE_TEXT), read_with(*hangul_, image, tesseract::PSM_SPARSE_TEXT));
}

} // namespace capture::imaging
