/*
 * Draws synthetic screens whose text is known exactly and scores recognised text against it.
 * text_scenes paints each scene into its own RGB32 image at fixed pixel sizes and colours, then
 * stores it with the expected lines joined by newlines. The two scores see that text differently:
 * character_error_rate drops blanks and compares code points in order, while word_recall matches
 * whole words wherever they stand. Painting text needs a running QGuiApplication, because Qt's
 * font handling depends on it.
 */
#include "support/text_scenes.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <random>

namespace testing_support {
namespace {

// Sizes in pixels keep the glyph height independent of the display's DPI. Qt substitutes another
// font when the family is not installed, so a scene's exact pixels depend on the fonts of the
// machine.
QFont font(const char *family, int px, bool bold = false) {
  QFont f(family);
  f.setPixelSize(px);
  f.setBold(bold);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

std::string join(const std::vector<std::string> &lines) {
  std::string s;
  for (const auto &line : lines) {
    // The separator goes in only once there is text, which leaves no newline at either end; empty
    // strings at the start of the list would vanish.
    if (!s.empty())
      s += "\n";
    s += line;
  }
  return s;
}

// Levenshtein distance with a single row: after pass i, row[j] is the distance between the first i
// code points of x and the first j of y. For "cat" against "cut" the row goes 0 1 2 3, then 1 0 1
// 2, then 2 1 1 2, then 3 2 2 1, and the last entry, 1, is the answer. An empty x leaves the
// starting row, so the result is the length of y.
size_t edit_distance(const QList<uint> &x, const QList<uint> &y) {
  std::vector<size_t> row(size_t(y.size()) + 1);
  for (size_t j = 0; j < row.size(); ++j)
    row[j] = j;
  for (qsizetype i = 1; i <= x.size(); ++i) {
    // Holds the previous pass's entry one column to the left, which the loop has already
    // overwritten by the time the substitution case needs it.
    size_t diagonal = row[0];
    row[0] = size_t(i);
    for (qsizetype j = 1; j <= y.size(); ++j) {
      const size_t up = row[size_t(j)];
      // The three candidates drop a code point of x, insert one of y, or pair the two at a cost of
      // 0 when equal and 1 otherwise.
      row[size_t(j)] = std::min({up + 1, row[size_t(j) - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row.back();
}

QList<uint> letters(const std::string &text) {
  QString s = QString::fromStdString(text);
  s.remove(QRegularExpression("\\s"));
  // UCS-4 makes a character outside the basic plane one unit instead of a surrogate pair. Nothing
  // is normalised, so a precomposed Hangul syllable differs from the same syllable spelled in
  // separate jamo.
  return s.toUcs4();
}

} // namespace

double character_error_rate(const std::string &got, const std::string &want) {
  const auto w = letters(want);
  // The rate can exceed 1: six letters against two wanted ones, with none in common, give 6 / 2 =
  // 3. An empty want divides by 1, so the result is then the number of letters in got.
  return double(edit_distance(letters(got), w)) / double(std::max<qsizetype>(w.size(), 1));
}

// Words must match exactly, including case and attached punctuation, and extra words in got cost
// nothing. Wanting "a b a" and finding "a b" gives 2 / 3.
double word_recall(const std::string &got, const std::string &want) {
  const QRegularExpression blanks("\\s+");
  QStringList found = QString::fromStdString(got).split(blanks, Qt::SkipEmptyParts);
  const QStringList wanted = QString::fromStdString(want).split(blanks, Qt::SkipEmptyParts);
  int hits = 0;
  for (const QString &word : wanted)
    if (const qsizetype i = found.indexOf(word); i >= 0) {
      ++hits;
      // A matched word is taken out so that a repeated word in want needs its own occurrence in
      // got.
      found.removeAt(i);
    }
  // An empty want scores 0, not 1.
  return double(hits) / double(std::max<qsizetype>(wanted.size(), 1));
}

// Each block limits its painter to one image and stores its copy only after the last drawing call,
// since later painting would not show up in the stored scene. Whatever is drawn must also appear
// in the scene's text, or correct recognition would be scored as an error.
std::vector<TextScene> text_scenes() {
  std::vector<TextScene> out;

  const char *sans = "Noto Sans CJK KR";
  const char *mono = "DejaVu Sans Mono";
  { // English paragraph UI 13px
    QImage im(900, 300, QImage::Format_RGB32);
    im.fill(QColor(255, 255, 255));
    QPainter p(&im);
    p.setFont(font(sans, 13));
    p.setPen(QColor(30, 30, 30));
    std::vector<std::string> lines = {"Settings are saved automatically when you close this window.",
                                      "Choose a folder for your captures before taking the first one.",
                                      "Shortcuts can be changed in the Shortcuts tab at any time.",
                                      "Version 1.0.0 (build 42) was released on 17 December 2026."};
    // Given a point, drawText takes the baseline and not the top of the text: the lines sit at y =
    // 30, 52, 74 and 96.
    for (size_t i = 0; i < lines.size(); ++i)
      p.drawText(20, 30 + int(i) * 22, QString::fromStdString(lines[i]));
    out.push_back(TextScene{"ui-english-13px", im, join(lines)});
  }
  { // 11px UI letters
    QImage im(700, 200, QImage::Format_RGB32);
    im.fill(QColor(246, 246, 246));
    QPainter p(&im);
    p.setFont(font(sans, 11));
    p.setPen(QColor(60, 60, 60));
    // The double spaces set the menu entries apart on screen. Both scores ignore the width of a
    // gap, so reading a single space there costs nothing.
    std::vector<std::string> lines = {"File  Edit  View  Window  Help", "Last modified yesterday at 10:42",
                                      "Size 2.4 MB, 1920 by 1080 pixels"};
    for (size_t i = 0; i < lines.size(); ++i)
      p.drawText(16, 24 + int(i) * 20, QString::fromStdString(lines[i]));
    out.push_back(TextScene{"ui-11px", im, join(lines)});
  }
  { // Korean paragraph
    QImage im(900, 260, QImage::Format_RGB32);
    im.fill(QColor(255, 255, 255));
    QPainter p(&im);
    p.setFont(font(sans, 15));
    p.setPen(QColor(20, 20, 20));
    std::vector<std::string> lines = {
        "캡처한 화면의 글자를 읽어 클립보드에 복사합니다.", "저장 폴더는 설정 창의 일반 탭에서 바꿀 수 있습니다.",
        "단축키를 누르면 화면 전체가 멈추고 영역을 고를 수 있습니다.", "오늘 오후 세 시에 회의가 있습니다."};
    for (size_t i = 0; i < lines.size(); ++i)
      p.drawText(20, 34 + int(i) * 26, QString::fromStdString(lines[i]));
    out.push_back(TextScene{"korean-15px", im, join(lines)});
  }
  { // code, dark theme
    QImage im(900, 240, QImage::Format_RGB32);
    im.fill(QColor(30, 31, 34));
    QPainter p(&im);
    p.setFont(font(mono, 14));
    std::vector<std::string> lines = {"int main(int argc, char **argv) {", "    return run(argc, argv);", "}",
                                      "// prints the sum of two numbers", "let total = first + second;"};
    // One colour for each entry of lines, looked up by the same index; a line added without a
    // colour would read past the end of this array.
    QColor cols[] = {QColor(204, 120, 50), QColor(169, 183, 198), QColor(169, 183, 198), QColor(128, 128, 128),
                     QColor(152, 195, 121)};
    for (size_t i = 0; i < lines.size(); ++i) {
      p.setPen(cols[i]);
      p.drawText(16, 28 + int(i) * 22, QString::fromStdString(lines[i]));
    }
    out.push_back(TextScene{"code-dark", im, join(lines)});
  }
  { // coloured buttons
    QImage im(600, 120, QImage::Format_RGB32);
    im.fill(QColor(250, 250, 250));
    QPainter p(&im);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font(sans, 14, true));
    struct B {
      QRect r;
      QColor c;
      const char *t;
    } bs[] = {{QRect(20, 40, 120, 36), QColor(0, 122, 255), "OK"},
              {QRect(170, 40, 120, 36), QColor(220, 53, 69), "취소"},
              {QRect(320, 40, 120, 36), QColor(40, 167, 69), "저장"},
              {QRect(470, 40, 110, 36), QColor(108, 117, 125), "Apply"}};
    for (auto &b : bs) {
      // The shape is filled without an outline. The pen must be set again before the label,
      // because drawText paints with the pen and draws nothing under NoPen.
      p.setPen(Qt::NoPen);
      p.setBrush(b.c);
      p.drawRoundedRect(b.r, 8, 8);
      p.setPen(Qt::white);
      p.drawText(b.r, Qt::AlignCenter, QString::fromUtf8(b.t));
    }
    // This text repeats the labels of bs by hand, left to right with one to a line, so the two
    // have to change together.
    out.push_back(TextScene{"buttons", im, "OK\n취소\n저장\nApply"});
  }
  { // chat bubbles
    QImage im(700, 320, QImage::Format_RGB32);
    im.fill(QColor(255, 255, 255));
    QPainter p(&im);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font(sans, 14));
    struct M {
      bool mine;
      const char *t;
    } ms[] = {{false, "Are we still meeting at three?"},
              {true, "Yes, see you in the lobby."},
              {false, "좋아요, 이따 봐요!"},
              {true, "I will bring the printed report."}};
    int y = 20;
    std::vector<std::string> lines;
    for (auto &m : ms) {
      QString t = QString::fromUtf8(m.t);
      // The extra 28 pixels leave 14 on each side of the centred text.
      int w = p.fontMetrics().horizontalAdvance(t) + 28;
      // Own messages end at x = 680 and the others start at x = 20, which keeps a margin of 20 in
      // the 700 pixel image. A bubble 200 wide starts at 480 when it is one's own.
      QRect r(m.mine ? 680 - w : 20, y, w, 40);
      p.setPen(Qt::NoPen);
      p.setBrush(m.mine ? QColor(0, 132, 255) : QColor(233, 233, 235));
      p.drawRoundedRect(r, 18, 18);
      p.setPen(m.mine ? Qt::white : QColor(20, 20, 20));
      p.drawText(r, Qt::AlignCenter, t);
      // A bubble is 40 high, so a step of 64 leaves a gap of 24. The four start at y = 20, 84, 148
      // and 212, and the last ends at 252, inside the image height of 320.
      y += 64;
      lines.push_back(m.t);
    }
    out.push_back(TextScene{"chat-bubbles", im, join(lines)});
  }
  { // banner over gradient with button
    QImage im(900, 200, QImage::Format_RGB32);
    QPainter p(&im);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 900, 200);
    g.setColorAt(0, QColor(72, 52, 212));
    g.setColorAt(1, QColor(236, 72, 153));
    // A new QImage holds uninitialised pixels; this fill covers all of them, which is why the
    // scene has no im.fill call.
    p.fillRect(im.rect(), g);
    p.setFont(font(sans, 30, true));
    p.setPen(Qt::white);
    p.drawText(40, 70, "Summer sale ends tonight");
    p.setFont(font(sans, 16));
    p.drawText(40, 110, "Save up to 40 percent on every plan");
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // A radius of half the height makes the ends of the button full half circles.
    p.drawRoundedRect(QRect(40, 135, 160, 40), 20, 20);
    p.setFont(font(sans, 16, true));
    p.setPen(QColor(72, 52, 212));
    p.drawText(QRect(40, 135, 160, 40), Qt::AlignCenter, "Shop now");
    out.push_back(
        TextScene{"banner-gradient", im, "Summer sale ends tonight\nSave up to 40 percent on every plan\nShop now"});
  }
  { // two windows side by side
    QImage im(1200, 400, QImage::Format_RGB32);
    im.fill(QColor(58, 110, 165));
    QPainter p(&im);
    QRect a(20, 20, 560, 360), b(620, 20, 560, 360);
    std::vector<std::string> la = {"Meeting notes", "Budget review moved to Friday", "Alice will send the slides",
                                   "Bob owns the release checklist"};
    std::vector<std::string> lb = {"Terminal", "make test passed in 42 seconds", "three warnings in parser.cpp",
                                   "deploy finished without errors"};
    for (auto [r, ls] : {std::pair{a, la}, std::pair{b, lb}}) {
      p.fillRect(r, QColor(255, 255, 255));
      p.fillRect(QRect(r.left(), r.top(), r.width(), 28), QColor(230, 230, 230));
      p.setPen(QColor(180, 180, 180));
      // A one pixel pen outlines a rectangle one pixel wider and taller than its size, so it is
      // shrunk by one to keep the border inside r.
      p.drawRect(r.adjusted(0, 0, -1, -1));
      p.setPen(QColor(20, 20, 20));
      p.setFont(font(sans, 13, true));
      p.drawText(r.left() + 12, r.top() + 19, QString::fromStdString(ls[0]));
      p.setFont(font(sans, 14));
      // Entry 0 is the title drawn above, so the body starts at 1 and its first baseline lies 68
      // pixels below the window's top.
      for (size_t i = 1; i < ls.size(); ++i)
        p.drawText(r.left() + 16, r.top() + 40 + int(i) * 28, QString::fromStdString(ls[i]));
    }
    // The left window is listed whole before the right one. Output that reads across both windows
    // line by line therefore raises the character error rate, while word recall stays the same.
    std::vector<std::string> all = la;
    all.insert(all.end(), lb.begin(), lb.end());
    out.push_back(TextScene{"two-windows", im, join(all)});
  }
  { // busy background: noisy photo-like texture with a caption box
    QImage im(900, 260, QImage::Format_RGB32);
    // The fixed seed gives the same noise on each run with the same standard library.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> d(0, 255);
    for (int y = 0; y < im.height(); ++y)
      for (int x = 0; x < im.width(); ++x) {
        int v = (x * 3 + y * 5) % 200;
        // The terms are bounded so that no channel leaves 0 to 255: red spans 40 to 137, green 80
        // to 122 and blue 60 to 181.
        im.setPixel(x, y, qRgb(40 + v / 3 + d(rng) / 8, 80 + d(rng) / 6, 60 + (x % 97) + d(rng) / 10));
      }
    QPainter p(&im);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // With an alpha of 170 a third of the background shows through (85 / 255), so a channel value
    // of 120 becomes 40 and the white caption keeps its contrast over the noise.
    p.setBrush(QColor(0, 0, 0, 170));
    p.drawRoundedRect(QRect(30, 150, 600, 80), 10, 10);
    p.setPen(Qt::white);
    p.setFont(font(sans, 18, true));
    p.drawText(50, 182, "Mountain trail at sunrise");
    p.setFont(font(sans, 14));
    p.drawText(50, 210, "사진: 새벽 다섯 시, 해발 천 미터");
    out.push_back(TextScene{"busy-background", im, "Mountain trail at sunrise\n사진: 새벽 다섯 시, 해발 천 미터"});
  }
  { // overlapping windows on a desktop
    QImage im(1280, 600, QImage::Format_RGB32);
    im.fill(QColor(40, 44, 52));
    QPainter p(&im);
    // The order matters: the title bar covers the top of the body, and the frame goes over both so
    // that its edge stays whole.
    auto window = [&](QRect r, const char *title, std::vector<std::string> ls, QColor bg, QColor fg) {
      p.fillRect(r, bg);
      p.fillRect(QRect(r.left(), r.top(), r.width(), 26), QColor(210, 210, 214));
      p.setPen(QColor(120, 120, 120));
      p.drawRect(r.adjusted(0, 0, -1, -1));
      p.setPen(QColor(30, 30, 30));
      p.setFont(font(sans, 12, true));
      p.drawText(r.left() + 10, r.top() + 18, title);
      p.setPen(fg);
      p.setFont(font(sans, 13));
      for (size_t i = 0; i < ls.size(); ++i)
        p.drawText(r.left() + 14, r.top() + 52 + int(i) * 24, QString::fromStdString(ls[i]));
    };
    std::vector<std::string> back = {"Quarterly report draft", "Revenue grew in every region",
                                     "Costs stayed within the plan", "Hiring paused until March"};
    std::vector<std::string> front = {"새 메시지 세 개", "김민수: 회의 자료 보냈어요", "이지은: 내일 점심 어때요?"};
    window(QRect(60, 60, 520, 400), "Report.txt", back, QColor(255, 255, 255), QColor(20, 20, 20));
    // This title's baseline, 160 + 18 = 178, falls between the first window's body baselines at
    // 160 and 184. The expected text still finishes the first window before it starts this one.
    window(QRect(640, 160, 480, 300), "메신저", front, QColor(250, 250, 245), QColor(20, 20, 20));
    // The titles are passed to window separately, so they are repeated here and must match those
    // calls.
    std::vector<std::string> all = {"Report.txt"};
    all.insert(all.end(), back.begin(), back.end());
    all.push_back("메신저");
    all.insert(all.end(), front.begin(), front.end());
    out.push_back(TextScene{"desktop-windows", im, join(all)});
  }
  { // dark theme settings form, 12px
    QImage im(700, 240, QImage::Format_RGB32);
    im.fill(QColor(36, 36, 38));
    QPainter p(&im);
    p.setFont(font(sans, 12));
    std::vector<std::pair<std::string, std::string>> rows = {{"Language", "English"},
                                                             {"After capture", "Open in editor"},
                                                             {"File name", "Application and time"},
                                                             {"Capture folder", "Pictures"}};
    std::vector<std::string> lines;
    for (size_t i = 0; i < rows.size(); ++i) {
      p.setPen(QColor(200, 200, 204));
      p.drawText(24, 36 + int(i) * 40, QString::fromStdString(rows[i].first));
      p.setPen(QColor(230, 230, 232));
      // fillRect uses the colour it is given and leaves the pen alone, so the pen set just before
      // still applies to the value. The field has to be filled first or it would cover that text.
      p.fillRect(QRect(260, 20 + int(i) * 40, 240, 26), QColor(58, 58, 62));
      p.drawText(272, 37 + int(i) * 40, QString::fromStdString(rows[i].second));
      // Label and value share a row on screen, so they count as one line, such as "Language
      // English".
      lines.push_back(rows[i].first + " " + rows[i].second);
    }
    out.push_back(TextScene{"dark-form-12px", im, join(lines)});
  }
  { // mixed Korean and English, 13px
    QImage im(900, 160, QImage::Format_RGB32);
    im.fill(QColor(255, 255, 255));
    QPainter p(&im);
    p.setFont(font(sans, 13));
    p.setPen(QColor(34, 34, 34));
    // Korean and Latin letters mix within a line under a single font setting, so the family has to
    // cover both or Qt falls back to another for part of the line.
    std::vector<std::string> lines = {"Tovrane Capture 1.0 버전이 출시되었습니다.",
                                      "PNG 파일은 sRGB 색 프로필과 함께 저장됩니다.",
                                      "Press Alt+Shift+4 to capture an area."};
    for (size_t i = 0; i < lines.size(); ++i)
      p.drawText(20, 30 + int(i) * 24, QString::fromStdString(lines[i]));
    out.push_back(TextScene{"mixed-13px", im, join(lines)});
  }
  return out;
}

} // namespace testing_support
