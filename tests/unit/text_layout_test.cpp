// Finding text lines on screen images and putting them in reading order, before any reading.

#include "capture/text_layout.h"
#include "support/text_scenes.h"

#include <gtest/gtest.h>

#include <algorithm>

using capture::text_layout::find_lines;
using capture::text_layout::Line;

namespace {

std::vector<Line> lines_of(const std::string &scene) {
  for (const auto &s : testing_support::text_scenes())
    if (s.name == scene) return find_lines(s.image.convertToFormat(QImage::Format_RGB888));
  ADD_FAILURE() << "no scene " << scene;
  return {};
}

} // namespace

TEST(TextLayout, WindowsSideBySideAreReadOneAfterTheOther) {
  // Both windows have lines at the same heights; none of the right one may come between the left one's.
  const auto lines = lines_of("two-windows");
  ASSERT_EQ(lines.size(), 8u);
  for (size_t i = 0; i < 4; ++i) EXPECT_LT(lines[i].box.right(), 600) << i;
  for (size_t i = 4; i < 8; ++i) EXPECT_GT(lines[i].box.left(), 600) << i;
}

TEST(TextLayout, ChatBubblesLeftAndRightAreReadInTheirOrder) {
  const auto lines = lines_of("chat-bubbles");
  ASSERT_EQ(lines.size(), 4u);
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_GT(lines[i].box.top(), lines[i - 1].box.bottom()) << i;
}

TEST(TextLayout, FormRowsAreReadLabelThenValue) {
  const auto lines = lines_of("dark-form-12px");
  ASSERT_EQ(lines.size(), 8u);
  for (size_t i = 0; i < lines.size(); i += 2) {
    EXPECT_LT(lines[i].box.right(), 260) << i;      // the label
    EXPECT_GT(lines[i + 1].box.left(), 260) << i;   // its value, before the next row
  }
}

TEST(TextLayout, ButtonsAreLinesOfTheirOwnAndTheirOutlinesAreNoLetters) {
  const auto lines = lines_of("buttons");
  ASSERT_EQ(lines.size(), 4u);
  const QRect buttons[] = {{20, 40, 120, 36}, {170, 40, 120, 36}, {320, 40, 120, 36}, {470, 40, 110, 36}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(buttons[i].contains(lines[i].box)) << i;
    EXPECT_LT(lines[i].box.height(), 20) << i;
  }
}

TEST(TextLayout, BoldLettersWithHolesStayInTheirLine) {
  // "Summer sale ends tonight" in 30-pixel bold: the closed loops of e, a and o are letters, not frames.
  const auto lines = lines_of("banner-gradient");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_LT(lines[0].box.left(), 45);
  EXPECT_GT(lines[0].box.right(), 380);
}

TEST(TextLayout, PlainAndGradientImagesHaveNoLines) {
  QImage plain(400, 300, QImage::Format_RGB888);
  plain.fill(QColor(240, 240, 240));
  EXPECT_TRUE(find_lines(plain).empty());
  QImage gradient(800, 200, QImage::Format_RGB888);
  for (int y = 0; y < gradient.height(); ++y)
    for (int x = 0; x < gradient.width(); ++x) gradient.setPixelColor(x, y, QColor(x * 255 / 800, 80, 255 - y));
  EXPECT_TRUE(find_lines(gradient).empty());
  EXPECT_TRUE(find_lines(QImage(0, 0, QImage::Format_RGB888)).empty());
}
