// Finding text lines on screen images and putting them in reading order, before any reading.

#include "capture/text_layout.h"
#include "support/text_scenes.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <cstring>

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

TEST(TextLayout, ATableGridIsAFrameAndEachCellIsALine) {
  // A dark spreadsheet: 1-pixel grid lines joined into one mark around every cell.
  QImage image(760, 260, QImage::Format_RGB888);
  image.fill(QColor(24, 24, 28));
  QPainter p(&image);
  p.setFont(sans(13));
  const int columns = 6, rows = 6, width = 110, height = 22, left = 20, top = 20;
  p.setPen(QColor(70, 70, 80));
  for (int c = 0; c <= columns; ++c) p.drawLine(left + c * width, top, left + c * width, top + rows * height);
  for (int r = 0; r <= rows; ++r) p.drawLine(left, top + r * height, left + columns * width, top + r * height);
  p.setPen(QColor(225, 225, 230));
  std::vector<QRect> cells;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const QRect cell(left + c * width + 1, top + r * height + 1, width - 1, height - 1);
      cells.push_back(cell);
      p.drawText(cell.adjusted(8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QString("%1,%2").arg(r + 1).arg((c + 1) * 137));
    }
  p.end();
  const auto lines = find_lines(image);
  ASSERT_EQ(lines.size(), cells.size());
  // Row after row, cell after cell.
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(cells[i].contains(lines[i].box)) << i;
}

TEST(TextLayout, RowsDividedByRulesKeepWhatStandsAtTheirRightEnd) {
  // A mail list: each row a sender with its time at the right end and a subject below, rows set
  // apart by faint separators that meet the pane's side.
  QImage image(420, 330, QImage::Format_RGB888);
  image.fill(QColor(20, 20, 22));
  QPainter p(&image);
  p.setPen(QColor(48, 48, 52));
  p.drawLine(400, 0, 400, 329);
  const char *senders[] = {"Mina Park", "John Reed", "Ana Silva", "Omar Haddad"};
  const char *times[] = {"09:12", "Yesterday", "Mon", "12:48 PM"};
  for (int i = 0; i < 4; ++i) {
    const int y = 10 + i * 78;
    p.setPen(QColor(48, 48, 52));
    p.drawLine(0, y + 70, 400, y + 70);
    p.setPen(QColor(235, 235, 235));
    p.setFont(sans(14, true));
    p.drawText(16, y + 20, senders[i]);
    p.setFont(sans(12));
    p.setPen(QColor(150, 150, 155));
    p.drawText(QRect(200, y + 6, 184, 18), Qt::AlignRight | Qt::AlignVCenter, times[i]);
    p.setPen(QColor(220, 220, 220));
    p.drawText(16, y + 48, "Design review moved to Friday");
  }
  p.end();
  const auto lines = find_lines(image);
  ASSERT_EQ(lines.size(), 12u);
  for (size_t row = 0; row < 4; ++row) {
    EXPECT_LT(lines[3 * row].box.right(), 200) << row;     // the sender
    EXPECT_GT(lines[3 * row + 1].box.left(), 300) << row;  // its time, before the next row
    EXPECT_GT(lines[3 * row + 2].box.top(), lines[3 * row].box.bottom()) << row;
  }
}

TEST(TextLayout, ASidebarBesideAnArticleIsReadAfterIt) {
  // A long article and, beside its top, a short list of related links set apart by a rule; a header
  // with an underline across the page above both.
  QImage image(1100, 520, QImage::Format_RGB888);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(QColor(20, 20, 20));
  p.setFont(sans(22, true));
  p.drawText(30, 40, "Field Notes");
  p.setFont(sans(13));
  p.drawText(880, 38, "Home");
  p.drawText(990, 38, "Blog");
  p.setPen(QColor(220, 220, 220));
  p.drawLine(0, 62, 1099, 62);
  p.drawLine(820, 90, 820, 230);
  p.setPen(QColor(30, 30, 30));
  p.setFont(sans(15));
  for (int i = 0; i < 12; ++i)
    p.drawText(40, 110 + i * 30, QString("Line %1 of the article runs on for a while, as running text does").arg(i + 1));
  p.setFont(sans(13));
  for (int i = 0; i < 4; ++i) p.drawText(840, 112 + i * 34, QString("Related story %1").arg(i + 1));
  p.end();
  const auto lines = find_lines(image);
  ASSERT_EQ(lines.size(), 1u + 2 + 12 + 4);
  // The header first, then all of the article, then the sidebar.
  for (size_t i = 0; i < 3; ++i) EXPECT_LT(lines[i].box.bottom(), 62) << i;
  for (size_t i = 3; i < 15; ++i) EXPECT_LT(lines[i].box.right(), 820) << i;
  for (size_t i = 15; i < lines.size(); ++i) EXPECT_GT(lines[i].box.left(), 820) << i;
}

TEST(TextLayout, LinesHoldTheMarksOfTheirLettersButNotAFieldsEdge) {
  // A value in a field with a border only a little darker than the page: the field's side stays
  // out of the value's line.
  QImage image(500, 80, QImage::Format_RGB888);
  image.fill(QColor(250, 246, 248));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(226, 190, 205), 1));
  p.setBrush(QColor(244, 238, 241));
  p.drawRoundedRect(QRectF(20.5, 20.5, 400, 30), 6, 6);
  p.setPen(QColor(120, 120, 120));
  p.setFont(sans(14));
  p.drawText(32, 41, "Enter your password");
  p.end();
  const auto lines = find_lines(image);
  ASSERT_FALSE(lines.empty());
  const auto text = std::find_if(lines.begin(), lines.end(), [](const Line &l) { return l.box.width() > 100; });
  ASSERT_NE(text, lines.end());
  EXPECT_GT(text->box.left(), 25);
  EXPECT_LT(text->box.height(), 24);
  for (const QRect &part : text->parts) EXPECT_TRUE(text->box.contains(part));
}

TEST(TextLayout, ChatBubblesReachingPastEachOthersEndsAreStillReadInTurn) {
  // Bubbles on alternate sides, each holding a message and its time, whose padding reaches a little
  // past the end of the bubble before: they are read in turn, not one side after the other.
  QImage image(1000, 640, QImage::Format_RGB888);
  image.fill(QColor(236, 229, 221));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  std::vector<QRect> bubbles;
  for (int k = 0; k < 5; ++k) {
    const bool right = k % 2 == 1;
    const QRect bubble(right ? 640 : 30, 40 + k * 85, 320, 100);
    bubbles.push_back(bubble);
    p.setPen(Qt::NoPen);
    p.setBrush(right ? QColor(220, 248, 198) : QColor(Qt::white));
    p.drawRoundedRect(bubble, 12, 12);
    p.setPen(QColor(20, 20, 20));
    p.setFont(sans(18));
    p.drawText(bubble.left() + 14, bubble.top() + 34, QString("Message number %1 here").arg(k + 1));
    p.setPen(QColor(110, 110, 110));
    p.setFont(sans(13));
    p.drawText(bubble.right() - 60, bubble.bottom() - 14, QString("10:0%1").arg(k));
  }
  p.end();
  const auto lines = find_lines(image);
  ASSERT_EQ(lines.size(), 2 * bubbles.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(bubbles[i / 2].contains(lines[i].box)) << i;
}

TEST(TextLayout, WindowsJoinedByAWallpapersShapeAreReadWindowByWindow) {
  // Two file windows side by side whose outlines both touch a shape of the wallpaper between them,
  // so that the three make one mark; each holds a table whose rows line up with the other
  // window's: still one window after the other, never row after row across both.
  QImage image(1280, 800, QImage::Format_RGB888);
  image.fill(QColor(120, 40, 140));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect windows[] = {{150, 136, 520, 536}, {700, 230, 520, 518}};
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(230, 180, 40));
  p.drawEllipse(QPoint(685, 400), 60, 60);
  p.drawEllipse(QPoint(1220, 500), 60, 60);
  for (const QRect &w : windows) {
    p.fillRect(w, QColor(64, 60, 44));
    p.fillRect(QRect(w.left(), w.top(), w.width(), 34), QColor(78, 74, 56));
    p.setPen(QColor(235, 235, 235));
    p.setFont(sans(14, true));
    p.drawText(w.left() + w.width() / 2 - 40, w.top() + 22, "Downloads");
    p.setFont(sans(12));
    // The window's tool area, outlined, in its top left corner.
    p.drawRect(QRect(w.left(), w.top(), 126, 66));
    for (int row = 0; row < 6; ++row) {
      const int y = w.top() + 80 + row * 26;
      p.drawText(w.left() + 18, y, QString("notes-%1.txt").arg(row * 111 + 100));
      p.drawText(w.left() + 280, y, QString("%1 KB").arg(row * 37 + 12));
      p.drawText(w.left() + 380, y, QString("Feb %1, 2026").arg(row + 3));
    }
  }
  p.end();
  const auto lines = find_lines(image);
  ASSERT_EQ(lines.size(), 2u * (1 + 6 * 3));
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(windows[i / 19].contains(lines[i].box)) << i;
}

TEST(TextLayout, TextOverSharpStripesIsFoundWhole) {
  // Dark letters straight on diagonal stripes of two colours: the stripes' edges run into the
  // letters', and the line is still found from its first letter to its last.
  QImage image(900, 400, QImage::Format_RGB888);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixelColor(x, y, (x + y) / 36 % 2 ? QColor(235, 205, 235) : QColor(170, 215, 195));
  QPainter p(&image);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(QColor(30, 35, 20));
  p.setFont(sans(34, true));
  p.drawText(200, 230, "Big savings this weekend");
  p.end();
  const auto lines = find_lines(image);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const Line &l) {
    return l.box.left() < 210 && l.box.right() > 590 && l.box.top() > 190 && l.box.bottom() < 245;
  }));
}

TEST(TextLayout, SmallWordsWhoseLettersTouchAreNoFrames) {
  // In small Hangul the syllables of a word touch, and the hole of one lies against the word's own
  // top: the word is letters, not a frame around its hole.
  QImage image(420, 80, QImage::Format_RGB888);
  image.fill(QColor(120, 200, 130));
  QPainter p(&image);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(QColor(250, 250, 250));
  for (int px = 13; px <= 16; ++px) {
    QFont font = sans(px);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -1.5); // syllables set tightly, as some pages do
    p.setFont(font);
    p.drawText(20 + (px - 13) * 100, 45, "무료 배송");
  }
  p.end();
  const auto lines = find_lines(image);
  for (int px = 13; px <= 16; ++px) {
    const int left = 20 + (px - 13) * 100;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const Line &l) { return l.box.left() <= left + 1 && l.box.right() >= left + 3 * px; }))
        << px;
  }
}

TEST(TextLayout, AWindowWithAWallpaperBlotAcrossItsEdgeIsStillOneRegion) {
  // A dark blot of the wallpaper lies across the top right corner of the left window, passing for
  // one huge letter; the windows' rows line up with each other, and still the left window is read
  // whole before the right one.
  QImage image(1280, 800, QImage::Format_RGB888);
  image.fill(QColor(200, 190, 170));
  QPainter p(&image);
  const QRect windows[] = {{150, 200, 500, 500}, {760, 130, 500, 520}};
  for (const QRect &w : windows) {
    p.fillRect(w, QColor(40, 34, 48));
    p.setPen(QColor(235, 235, 235));
    p.setFont(sans(12));
    for (int row = 0; row < 12; ++row) {
      const int y = w.top() + 60 + row * 26;
      p.drawText(w.left() + 18, y, QString("notes-%1.txt").arg(row * 111 + 100));
      p.drawText(w.left() + 300, y, QString("%1 KB").arg(row * 37 + 12));
    }
  }
  p.fillRect(QRect(610, 180, 70, 60), QColor(90, 60, 20));
  p.end();
  std::vector<int> in_window;
  for (const Line &l : find_lines(image))
    for (int w = 0; w < 2; ++w)
      if (windows[w].contains(l.box)) in_window.push_back(w);
  ASSERT_EQ(in_window.size(), 2u * 12 * 2);
  EXPECT_TRUE(std::is_sorted(in_window.begin(), in_window.end()));
}

TEST(TextLayout, AWindowOverGrainKeepsItsSharpLettersAndItsRows) {
  // A file window on a grainy wallpaper: only the grain is smoothed, so the window's letters are
  // read as sharp as they are drawn, and its outline still makes it a region whose table is read
  // row by row, however far apart its columns stand.
  QImage image(1280, 800, QImage::Format_RGB888);
  uint32_t state = 11;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      state = state * 1664525u + 1013904223u;
      const int grain = int(state >> 24) % 121 - 60;
      image.setPixelColor(x, y, QColor(std::clamp(150 + grain, 0, 255), std::clamp(170 + grain, 0, 255), std::clamp(140 + grain, 0, 255)));
    }
  const QRect window(120, 150, 1100, 560);
  QPainter p(&image);
  p.fillRect(window, QColor(244, 244, 246));
  p.setPen(QColor(30, 30, 30));
  p.setFont(sans(13));
  for (int row = 0; row < 8; ++row) {
    const int y = window.top() + 60 + row * 30;
    p.drawText(window.left() + 20, y, QString("report-%1.pdf").arg(row * 73 + 101));
    p.drawText(window.left() + 640, y, QString("%1 KB").arg(row * 41 + 17));
    p.drawText(window.left() + 900, y, QString("Mar %1, 2026").arg(row + 2));
  }
  p.end();
  const auto layout = capture::text_layout::lay_out(image);
  // (The window's edge itself may be smoothed with the grain beside it.)
  const QRect inside = window.adjusted(8, 8, -8, -8);
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    ASSERT_EQ(std::memcmp(layout.image.constScanLine(y) + 3 * inside.left(), image.constScanLine(y) + 3 * inside.left(), size_t(inside.width()) * 3), 0)
        << "row " << y << " of the window was changed";
  std::vector<QRect> rows;
  for (const Line &l : layout.lines)
    if (window.contains(l.box)) rows.push_back(l.box);
  ASSERT_EQ(rows.size(), 8u * 3);
  for (size_t i = 1; i < rows.size(); ++i)
    EXPECT_TRUE(i % 3 ? rows[i].left() > rows[i - 1].right() : rows[i].top() > rows[i - 1].bottom()) << i;
}

TEST(TextLayout, ARowOfCardsIsReadCardByCardWhateverStandsBetweenThem) {
  // Five product cards side by side whose pictures' edges leave specks between them, one beside
  // two cards at once: still each card's lines in turn, from left to right.
  const QImage image = testing_support::ocr_fixture("shop_cards_mixed");
  ASSERT_FALSE(image.isNull());
  std::vector<int> cards;
  for (const Line &l : find_lines(image.convertToFormat(QImage::Format_RGB888)))
    if (l.box.top() >= 270 && l.box.bottom() <= 370 && l.box.width() >= 30) cards.push_back((l.box.left() - 40) / 244);
  ASSERT_EQ(cards.size(), 5u * 4);
  EXPECT_TRUE(std::is_sorted(cards.begin(), cards.end()));
}

TEST(TextLayout, ABoldHeadingOverStripesIsOneLine) {
  // Large bold letters over dark stripes: their ink is told from the stripes by what lies well
  // around each letter, not by the letter itself, and the heading's four words make one line.
  const QImage image = testing_support::ocr_fixture("banner_heading_stripes_ko");
  ASSERT_FALSE(image.isNull());
  const auto lines = find_lines(image.convertToFormat(QImage::Format_RGB888));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const Line &l) {
    return l.box.left() <= 345 && l.box.right() >= 615 && l.box.top() >= 90 && l.box.bottom() <= 135 && l.text_height >= 24;
  }));
}

TEST(TextLayout, AHeadlineOverGrainIsOneLineOfItsOwnHeight) {
  // White display type with a shadow over a noisy picture: grain lies inside the syllables and
  // joins them by the dozen, yet no syllable is a frame around its specks, and the specks do not
  // set the letters' height.
  const QImage image = testing_support::ocr_fixture("banner_headline_grain_ko");
  ASSERT_FALSE(image.isNull());
  const auto lines = find_lines(image.convertToFormat(QImage::Format_RGB888));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const Line &l) {
    return l.box.left() <= 40 && l.box.right() >= 355 && l.box.top() >= 25 && l.box.bottom() <= 95 && l.text_height >= 40 &&
           !l.several;
  }));
}

TEST(TextLayout, ADisplayHeadingsTallStrokesDoNotCutItsLine) {
  // The long bars of large bold letters ("ㅣ", "l") are straight edges as long as a rule, but they
  // lie within their letters: the heading is one line.
  QImage image(1000, 200, QImage::Format_RGB888);
  image.fill(QColor(250, 248, 240));
  QPainter p(&image);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(QColor(25, 25, 30));
  QFont font("Noto Sans CJK KR");
  font.setPixelSize(72);
  font.setBold(true);
  p.setFont(font);
  p.drawText(40, 130, "이미지 저장하기 Illustrated");
  p.end();
  const auto lines = find_lines(image);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_LE(lines.front().box.left(), 45);
  EXPECT_GE(lines.front().box.right(), 880);
}

TEST(TextLayout, ACardWhoseOutlineShowsOnlyOverALightWallpaperIsNoBoxAtThatEnd) {
  // Opaque dark notification cards over a wallpaper as dark as they are on the left and lighter on
  // the right: only the right part of each card's outline stands out, a box open at its left end.
  // Each card's time still belongs to its first row, not after the card's other lines.
  QImage image(540, 400, QImage::Format_RGB888);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient ground(0, 0, 540, 0);
  ground.setColorAt(0, QColor(34, 77, 31));
  ground.setColorAt(0.7, QColor(40, 82, 40));
  ground.setColorAt(0.75, QColor(150, 110, 170));
  ground.setColorAt(1, QColor(160, 120, 180));
  p.fillRect(image.rect(), ground);
  const QRect cards[] = {{15, 60, 510, 75}, {15, 150, 510, 75}};
  const char *texts[][3] = {{"Mail", "Download complete", "report-final.pdf (2.1 MB)"},
                            {"Calendar", "New message", "Mina: are you coming tonight?"}};
  for (int c = 0; c < 2; ++c) {
    const QRect &card = cards[c];
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(43, 43, 43));
    p.drawRoundedRect(card, 12, 12);
    p.setPen(QColor(235, 235, 235));
    p.setFont(sans(11));
    p.drawText(card.left() + 16, card.top() + 20, texts[c][0]);
    p.drawText(card.right() - 60, card.top() + 20, "2 min ago");
    p.setFont(sans(12, true));
    p.drawText(card.left() + 16, card.top() + 40, texts[c][1]);
    p.setFont(sans(11));
    p.drawText(card.left() + 16, card.top() + 58, texts[c][2]);
  }
  p.end();
  const auto lines = find_lines(image);
  ASSERT_EQ(lines.size(), 8u);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(cards[i / 4].contains(lines[i].box)) << i;
    // The time (far right) comes second in its card.
    EXPECT_EQ(lines[i].box.left() > 300, i % 4 == 1) << i;
  }
}

TEST(TextLayout, WindowsCloseSideBySideAreReadLeftFirstWhicheverStartsHigher) {
  // Two windows only a few pixels apart, the right one starting higher and ending sooner: the gap
  // between them is narrower than a letter, yet they stand level, left then right.
  QImage image(1280, 800, QImage::Format_RGB888);
  image.fill(QColor(70, 110, 150));
  QPainter p(&image);
  const QRect windows[] = {{150, 150, 500, 600}, {658, 100, 500, 560}};
  for (const QRect &w : windows) {
    p.fillRect(w, QColor(250, 250, 250));
    p.setPen(QColor(160, 160, 160));
    p.drawRect(w.adjusted(0, 0, -1, -1));
    p.setPen(QColor(30, 30, 30));
    p.setFont(sans(13));
    for (int row = 0; row < 8; ++row) {
      const int y = w.top() + 40 + row * 28;
      p.drawText(w.left() + 18, y, QString("summary-%1.pdf").arg(row * 111 + 100));
      p.drawText(w.left() + 300, y, QString("%1 KB").arg(row * 37 + 12));
    }
  }
  p.end();
  const auto lines = find_lines(image);
  ASSERT_EQ(lines.size(), 32u);
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(windows[i / 16].contains(lines[i].box)) << i;
}

TEST(TextLayout, AHangulConsonantStandingApartFromItsVowelIsPartOfItsLine) {
  // In "누" the ㄴ stands apart from the ㅜ below it, as empty inside as a switch's outline but open
  // on two sides: it is a letter's mark, and every mark of the line's letters is among its parts.
  for (const int px : {18, 20, 22}) {
    SCOPED_TRACE(px);
    QImage image(520, 60, QImage::Format_RGB888);
    const QColor ground(58, 40, 52), ink(235, 235, 235);
    image.fill(ground);
    QPainter p(&image);
    p.setFont(sans(px));
    p.setPen(ink);
    p.drawText(20, 38, QString::fromUtf8("떠 있으며 두 번 누르면 닫힙니다. 최근 캡처"));
    p.end();
    const auto lines = find_lines(image);
    ASSERT_EQ(lines.size(), 1u);
    const Line &line = lines.front();
    int outside = 0;
    for (int y = line.box.top(); y <= line.box.bottom(); ++y)
      for (int x = line.box.left(); x <= line.box.right(); ++x)
        if (qGray(image.pixel(x, y)) > 160 &&
            std::none_of(line.parts.begin(), line.parts.end(), [&](const QRect &r) { return r.adjusted(-1, -1, 1, 1).contains(x, y); }))
          ++outside;
    EXPECT_EQ(outside, 0);
  }
}

TEST(TextLayout, FaintTextBrokenIntoPiecesIsALine) {
  // White dates on a light grey pill in a chat: against so light a ground each letter falls apart
  // into pieces smaller than any letter, which still stack up into letters standing on one line.
  struct Case {
    const char *fixture;
    int first, last; // the columns of the date's letters
  };
  for (const Case &c : {Case{"chat_date_pill_en", 73, 168}, Case{"chat_date_pill_ko", 69, 167}}) {
    SCOPED_TRACE(c.fixture);
    const QImage image = testing_support::ocr_fixture(c.fixture).convertToFormat(QImage::Format_RGB888);
    ASSERT_FALSE(image.isNull());
    const auto lines = find_lines(image);
    int covered = 0;
    for (int x = c.first; x <= c.last; ++x)
      if (std::any_of(lines.begin(), lines.end(), [&](const Line &l) { return l.box.left() <= x && x <= l.box.right(); })) ++covered;
    EXPECT_GE(covered * 10, (c.last - c.first + 1) * 9);
  }
}
