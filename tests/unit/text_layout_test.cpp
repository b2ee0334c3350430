// Finding text lines on screen images and putting them in reading order, before any reading.

#include "capture/text_layout.h"
#include "support/text_scenes.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QPainter>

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

namespace {

QFont sans(int px, bool bold = false) {
  QFont f("Noto Sans CJK KR");
  f.setPixelSize(px);
  f.setBold(bold);
  return f;
}

} // namespace

TEST(TextLayout, CardsInAGridAreReadCardByCardRowAfterRow) {
  // White cards on a ground only a shade darker, each with three lines that line up with the
  // lines of the cards beside it: still card after card, not row of text after row of text.
  QImage image(1000, 560, QImage::Format_RGB888);
  image.fill(QColor(241, 245, 249));
  QPainter p(&image);
  p.setFont(sans(22, true));
  p.setPen(QColor(20, 20, 20));
  p.drawText(30, 45, "Overview");
  std::vector<QRect> cards;
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < 3; ++column) {
      const QRect card(30 + column * 320, 80 + row * 220, 290, 180);
      cards.push_back(card);
      p.fillRect(card, Qt::white);
      p.setFont(sans(14));
      p.drawText(card.left() + 20, card.top() + 40, QString("Metric %1").arg(cards.size()));
      p.setFont(sans(30, true));
      p.drawText(card.left() + 20, card.top() + 95, QString::number(cards.size() * 1234));
      p.setFont(sans(13));
      p.drawText(card.left() + 20, card.top() + 140, "since last week");
    }
  p.end();
  const auto lines = find_lines(image);
  ASSERT_EQ(lines.size(), 1 + 3 * cards.size());
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(cards[(i - 1) / 3].contains(lines[i].box)) << i;
}

TEST(TextLayout, BadgesStandApartFromTheTextBesideThemAndSwitchesAreNoText) {
  QImage image(700, 200, QImage::Format_RGB888);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // A badge, white on green, and grey text right beside it.
  const QRect badge(20, 30, 64, 28);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(26, 127, 55));
  p.drawRoundedRect(badge, 14, 14);
  p.setFont(sans(13));
  p.setPen(Qt::white);
  p.drawText(badge, Qt::AlignCenter, "Open");
  p.setPen(QColor(87, 96, 106));
  p.drawText(96, 49, "opened this issue 3 days ago");
  // A switch, on and off, beside its label.
  p.setPen(QColor(30, 30, 30));
  p.drawText(20, 130, "Play a sound");
  p.drawText(20, 170, "Include the pointer");
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(34, 197, 94));
  p.drawRoundedRect(QRect(600, 114, 40, 22), 11, 11);
  p.setBrush(QColor(209, 213, 219));
  p.drawRoundedRect(QRect(600, 154, 40, 22), 11, 11);
  p.end();

  const auto lines = find_lines(image);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(badge.contains(lines[0].box));
  // Held by the badge's own frame, which its reading is cropped to.
  EXPECT_TRUE(badge.adjusted(-2, -2, 2, 2).contains(lines[0].frame) && lines[0].frame.contains(badge.adjusted(2, 2, -2, -2)));
  EXPECT_GT(lines[1].box.left(), badge.right());
  for (size_t i = 2; i < 4; ++i) EXPECT_LT(lines[i].box.right(), 300) << i;
}
