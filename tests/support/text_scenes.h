#pragma once
// Screen images with exactly known text, drawn with Qt: UI text at 11 to 15 pixels, Korean, code,
// a dark theme, coloured buttons and chat bubbles, a banner over a gradient, a caption over a busy
// picture, windows side by side and overlapping. Each scene's text lists its lines in reading order.

#include <QImage>
#include <QString>

#include <string>
#include <vector>

namespace testing_support {

struct TextScene {
  std::string name;
  QImage image;
  std::string text;
};

std::vector<TextScene> text_scenes();

// Character error rate of `got` against `want`: edit distance over code points with blanks and line
// breaks left out (Hangul spacing varies), divided by the length of `want`.
double character_error_rate(const std::string &got, const std::string &want);

// The share of `want`'s words (split at blanks and line breaks) found in `got`, each used once.
double word_recall(const std::string &got, const std::string &want);

#ifdef TOVRANE_SOURCE_DIR
// A screen kept among the fixtures: tests/fixtures/ocr/NAME.png.
inline QImage ocr_fixture(const std::string &name) {
  return QImage(QString::fromStdString(std::string(TOVRANE_SOURCE_DIR) + "/tests/fixtures/ocr/" + name + ".png"));
}
#endif

} // namespace testing_support
