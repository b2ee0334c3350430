#pragma once
// The recogniser's engines and what they read: words with their confidence and place on the screen.
// One Engines per thread: an engine is not safe to share.

#include "base/result.h"
#include "capture/recognition_crops.h"

#include <QImage>
#include <QRect>

#include <memory>
#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace capture::imaging {

// One character as an engine placed it.
struct Glyph {
  std::string text;
  QRect box; // on the screen image
};

struct Word {
  std::string text;
  float confidence = 0; // 0 to 100
  QRect box;            // on the screen image
  bool hangul = false;
  bool spaced = true;   // set apart from the word before it (Korean reads may run syllables together)
  bool by_hangul = false; // read by the Korean engine
  std::vector<Glyph> glyphs;
};

// What was read from one image: its text lines, each a list of words.
struct Reading {
  std::vector<std::vector<Word>> lines;

  bool empty() const;
  // The mean confidence, letter for letter.
  double confidence() const;
  size_t letters() const;
  bool has_hangul() const;
};

enum class Script { latin, hangul };

// An English and a Korean engine. Each reads best in its own script: a line is read by the engine of
// the script it most likely is in, and only when that reading is unsure also by the other, the two
// readings then joined word for word, each word from whichever engine is surer of it. (The engines'
// own combined mode reads almost every line with both.)
class Engines {
public:
  static base::Result<Engines> load();
  Engines(Engines &&) noexcept;
  Engines &operator=(Engines &&) noexcept;
  ~Engines();

  // Reads a prepared line image (or a block of lines, or sparse text anywhere in it), trying
  // `first` before the other script.
  Reading read(const LineImage &image, bool block, Script first);
  Reading read_sparse(const LineImage &image);
  // Reads one word on its own with both engines, or with the English one only.
  Reading read_word(const LineImage &image);
  Reading read_latin_word(const LineImage &image);
  // Whether the Korean model's word list holds `word`.
  bool knows_korean_word(const QString &word) const;

private:
  struct Api;
  explicit Engines(std::unique_ptr<Api> latin, std::unique_ptr<Api> hangul);
  Reading read_with(Api &api, const LineImage &image, int mode);
  std::unique_ptr<Api> latin_, hangul_;
};

// Joins an English and a Korean reading of the same pixels: where words of both overlap, those of
// the surer reading; where neither is sure and the Korean one holds Hangul, its Hangul and the
// English reading's characters around it (a path or a command naming a Korean folder, a Latin word
// with a Korean ending).
Reading merged(const Reading &latin, const Reading &hangul);

// Whether the engines' language data can be found at all.
bool language_data_installed();

} // namespace capture::imaging
