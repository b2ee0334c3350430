#include "capture/recognition.h"
#include "support/test_support.h"
#include "support/text_scenes.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include <tesseract/baseapi.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <numeric>
#include <optional>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Whether `got` reads as `want` allowing a fifth of its characters to be wrong. Spacing is left out:
// the recogniser may split or join Hangul words differently without the text being wrong.
bool reads_as(const std::string &got, const std::string &want) {
  return testing_support::character_error_rate(got, want) <= 0.2;
}

std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

// The text read from the fixture picture `name`; nothing, and a failure said, when the picture is
// missing or the reading fails.
std::optional<std::string> read_fixture(const char *name) {
  const QImage image = testing_support::ocr_fixture(name);
  if (image.isNull()) {
    ADD_FAILURE() << "no fixture " << name;
    return std::nullopt;
  }
  auto text = capture::imaging::read_text(image.convertToFormat(QImage::Format_RGB888));
  if (!text.ok()) {
    ADD_FAILURE() << name << ": " << text.error();
    return std::nullopt;
  }
  return *text;
}

// Whether `text` holds `line` as one of its lines, whole.
bool has_line(const std::string &text, const std::string &line) {
  const auto lines = split_lines(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Reads `fixture` and expects each of `lines` among its lines, whole.
void expect_lines(const char *fixture, std::initializer_list<const char *> lines) {
  const auto text = read_fixture(fixture);
  ASSERT_TRUE(text);
  for (const char *line : lines) EXPECT_TRUE(has_line(*text, line)) << line << " in\n" << *text;
}

// A light window-like background with `lines` drawn top to bottom in a CJK-capable font.
QImage text_image(const std::vector<std::string> &lines, int pixel_size = 44) {
  QImage image(1200, 120 + int(lines.size()) * pixel_size * 2, QImage::Format_ARGB32);
  image.fill(QColor(250, 250, 250));
  QPainter painter(&image);
  QFont font("Noto Sans CJK KR");
  font.setPixelSize(pixel_size);
  painter.setFont(font);
  painter.setPen(QColor(20, 20, 20));
  for (size_t i = 0; i < lines.size(); ++i)
    painter.drawText(60, 60 + pixel_size + int(i) * pixel_size * 2, QString::fromStdString(lines[i]));
  painter.end();
  return image;
}

std::vector<uint8_t> encode(const QImage &image, const char *format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return {bytes.begin(), bytes.end()};
}

TEST(TextRecognition, ReadsEachScriptAsItsOwnLineInReadingOrder) {
  struct Case {
    const char *name;
    std::vector<std::string> lines;
    const char *format;
  };
  const Case cases[] = {
      {"english then korean", {"Quarterly report is ready", "분기 보고서가 준비되었습니다"}, "PNG"},
      {"korean only", {"캡처한 화면의 글자를 읽습니다"}, "PNG"},
      {"korean then english, as jpeg", {"설정에서 단축키를 바꿀 수 있습니다", "Choose a capture folder"}, "JPEG"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = capture::imaging::ocr_bytes(encode(text_image(c.lines), c.format));
    ASSERT_TRUE(text.ok()) << text.error();
    const auto lines = split_lines(*text);
    ASSERT_EQ(lines.size(), c.lines.size()) << *text;
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(reads_as(lines[i], c.lines[i])) << lines[i];
  }
}

TEST(TextRecognition, NumbersBesideSyllablesKeepTheirDigits) {
  // A number joined to a syllable, read by the English engine (again on its own, or with the line),
  // must not take in the syllable as one more sign or two.
  struct Case {
    const char *fixture;
    const char *want;
  };
  const Case cases[] = {
      {"top_bar_date_ko", "2026년 4월 20일"}, // a desktop's top bar, the date in small type ("20264년")
      {"shop_prices_ko", "39,800원"},        // a shop's card, its price in bold ("39,8002!원")
      {"table_prices_dark_ko", "11,700원"},  // a dark table's totals column ("11,7008")
      {"table_prices_dark_ko", "21,300원"},  // ("21,3002")
      {"top_bar_clock_ko", "18일 오후 10:36"}, // after Latin lines, read in English first ("182 OF 10:36")
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture);
    const auto text = read_fixture(c.fixture);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(c.want), std::string::npos) << *text;
  }
}

TEST(TextRecognition, CommasAndDotsBetweenDigitsAreReadAsTheyShow) {
  // The engines take a comma for a dot in bold or small type; a comma's tail below the baseline
  // says which it is, and a rating's dot stays a dot.
  struct Case {
    const char *fixture;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"shop_cards_prices_ko", {"5,700원", "28,900원", "4.9 (755)", "3.6 (1,097)"}}, // bold prices ("5.700원")
      {"table_prices_ko", {"24,600원", "27,600원", "36,300원"}},                      // a table's small serif type
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture);
    const auto text = read_fixture(c.fixture);
    ASSERT_TRUE(text);
    for (const std::string &w : c.want) EXPECT_TRUE(has_line(*text, w)) << w << " in\n" << *text;
  }
}

TEST(TextRecognition, AWordOfTwoSyllablesAloneIsNoLatinPair) {
  // A city's name alone in a table's cell, after cells of Latin and digits: the English engine
  // reads "도쿄" as "fa" with confidence, and the Korean one must have its say.
  const auto text = read_fixture("table_cities_dark_ko");
  ASSERT_TRUE(text);
  const auto lines = split_lines(*text);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "도쿄"), 4) << *text;
}

TEST(TextRecognition, ABadgesTwoSyllablesOnAStripedBannerAreAWord) {
  // A sale badge over diagonal stripes: two syllables, no wider than two Latin letters are for
  // their height, where specks of a picture are not worth reading.
  const auto text = read_fixture("banner_badge_ko");
  ASSERT_TRUE(text);
  EXPECT_EQ(split_lines(*text).front(), "세일") << *text;
}

TEST(TextRecognition, AnIconBeforeGreyTextLeavesTheTextReadable) {
  // Shop cards' ratings: a strong orange diamond before small grey digits. The icon is no letter
  // ("$@"), and the digits after it keep their dots ("45 (931)").
  expect_lines("shop_ratings_ko", {"3.5 (1,164)", "4.4 (746)", "4.5 (931)"});
}

TEST(TextRecognition, ALockScreensClockKeepsItsColon) {
  // Display type: the colon's dots are solid squares of their own, a small part of the digits'
  // height ("8 35").
  for (const char *clock : {"8:35", "12:07"}) {
    SCOPED_TRACE(clock);
    QImage image(420, 160, QImage::Format_RGB888);
    image.fill(QColor(40, 70, 50));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font("DejaVu Sans");
    font.setPixelSize(72);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(250, 250, 250));
    p.drawText(40, 115, clock);
    p.end();
    const auto text = capture::imaging::read_text(image);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, clock);
  }
}

TEST(TextRecognition, KoreanWordsInSmallTypeKeepTheNarrowSpaceBetweenThem) {
  // A space in Korean type is narrow, at 12 pixels a few pixels wide: the Korean model writes the
  // words of a shop's card or a status together unless the gap is looked at. (Drawn here in grey:
  // `text_image`'s near-black lines the model happens to space well on its own.)
  const std::vector<std::string> lines = {"책상 조명", "무료 배송", "공유 파일", "빌드 성공"};
  QImage image(240, 40 + 30 * int(lines.size()), QImage::Format_RGB888);
  image.fill(QColor(255, 255, 255));
  QPainter p(&image);
  QFont font("Noto Sans CJK KR");
  font.setPixelSize(12);
  p.setFont(font);
  p.setPen(QColor(40, 40, 40));
  for (size_t i = 0; i < lines.size(); ++i) p.drawText(30, 40 + 30 * int(i), QString::fromStdString(lines[i]));
  p.end();
  const auto text = capture::imaging::read_text(image);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(split_lines(*text), lines) << *text;
}

TEST(TextRecognition, UnderscoresBetweenWordsOfCodeAreNoSpaces) {
  // The models read an underscore between two words now and then as a space (an article's code
  // block: "def capture folder(home:"), or at one scale as something else altogether (a terminal's
  // small monospace: "icmp_seq=1" as "1000 _560=1", read with no great doubt). A link's underline and
  // a dash between words are no underscores.
  expect_lines("code_snippet_en", {"def capture_folder(home: Path) -> Path:"});

  struct Case {
    const char *line;
    bool underline;
  };
  const Case cases[] = {
      {"64 bytes from 93.184.216.34: icmp_seq=1 ttl=56 time=44.2 ms", false},
      {"64 bytes from 93.184.216.34: icmp_seq=2 ttl=56 time=52.5 ms", false},
      {"[100%] Built target unit_tests", false},
      {"see the release notes", true},
      {"build - test - deploy", false},
  };
  QImage image(640, 40 + 24 * int(std::size(cases)), QImage::Format_RGB888);
  image.fill(QColor(30, 30, 30));
  QPainter p(&image);
  for (size_t i = 0; i < std::size(cases); ++i) {
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(13);
    font.setUnderline(cases[i].underline);
    p.setFont(font);
    p.setPen(cases[i].underline ? QColor(120, 170, 255) : QColor(220, 220, 220));
    p.drawText(20, 30 + 24 * int(i), QString::fromUtf8(cases[i].line));
  }
  p.end();
  const auto text = capture::imaging::read_text(image);
  ASSERT_TRUE(text.ok()) << text.error();
  for (const Case &c : cases) EXPECT_TRUE(has_line(*text, c.line)) << c.line << " in\n" << *text;
}

TEST(TextRecognition, AHangulWordWithALostStrokeIsSpelledAsTheModelKnowsIt) {
  // A dark settings window's small type: the Korean model loses the bar of a final ㅂ ("캠처"); its
  // own word list knows the word.
  expect_lines("settings_dark_ko", {"캡처 후 편집기 열기"});
}

TEST(TextRecognition, SmallPrintOverANoisyGradientKeepsItsFaintestLetters) {
  // A banner's small print over a gradient with grain: measured against one colour, the far end of
  // the gradient came out as strong as the thin digits, and "30일" was lost.
  expect_lines("banner_gradient_ko", {"쿠폰 사용 시 15% 추가 할인", "30일 무료 반품"});
}

TEST(TextRecognition, LinesReadAsOneBlockKeepTheirKoreanSpaces) {
  // A banner whose lines the layout cannot tell apart is read as one block; its Korean line's
  // spaces must show all the same ("30일무료반품").
  expect_lines("banner_sale_mixed", {"30일 무료 반품"});
}

TEST(TextRecognition, LettersAcrossAStripesBorderKeepTheirWholeShape) {
  // Over diagonal stripes of two fills a letter crossing a border joins the border's edge: the
  // letter must still be drawn whole ("7(%", "con itior").
  expect_lines("banner_stripes_en", {"Up to 70% off selected items", "Terms and conditions apply"});
}

TEST(TextRecognition, APictureWithoutTextReadsAsNothing) {
  // A piece of a blotchy wallpaper, two-toned in places: its specks pass for a letter or a few of
  // small print, and a picture's texture around them says they are not text.
  const auto text = read_fixture("wallpaper_specks");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "");
}

namespace {
// The engine on its own, reading the whole image in one of its page modes. Several of these run
// side by side, each on one core: the engine's own OpenMP teams on top of them oversubscribe a
// loaded machine and spin (three times slower under load). The setting belongs to each thread.
std::string plain_engine(const QImage &image, tesseract::PageSegMode mode) {
  using SetLevels = void (*)(int);
  if (const auto set_levels = reinterpret_cast<SetLevels>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"))) set_levels(0);
  tesseract::TessBaseAPI api;
  if (api.Init("/usr/share/tesseract-ocr/5/tessdata", "kor+eng", tesseract::OEM_LSTM_ONLY) != 0) return {};
  api.SetPageSegMode(mode);
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  api.SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, int(rgb.bytesPerLine()));
  api.SetSourceResolution(96);
  std::unique_ptr<char[]> text(api.GetUTF8Text());
  api.End();
  return text ? text.get() : "";
}
} // namespace

// Rendered screens with their text in reading order: NAME.png beside NAME.txt, all of a folder or
// the ones named.
std::vector<testing_support::TextScene> rendered_scenes(const std::filesystem::path &dir, std::vector<std::string> names = {}) {
  if (names.empty())
    for (const auto &entry : std::filesystem::directory_iterator(dir))
      if (entry.path().extension() == ".png") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  std::vector<testing_support::TextScene> scenes;
  for (const std::string &name : names) {
    std::ifstream file(dir / (name + ".txt"));
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    scenes.push_back({name, QImage(QString::fromStdString((dir / (name + ".png")).string())), text});
  }
  return scenes;
}

// Reads every scene and holds the reader to its targets: each image read no worse than the engine
// reads it on its own in its better page mode, and on average few wrong characters, nearly every
// word found, Korean as well as English.
void expect_reads_better_than_the_engine_alone(const std::vector<testing_support::TextScene> &scenes) {
  ASSERT_FALSE(scenes.empty());
  struct Figures {
    double error = 0, recall = 0, alone = 0;
    std::string text;
  };
  std::vector<Figures> figures(scenes.size());
  // The engine's own readings take longest; they run side by side, one per core at most.
  std::atomic<size_t> next{0};
  std::vector<std::thread> engines;
  for (size_t t = 0; t < std::min<size_t>(scenes.size(), std::max(1u, std::thread::hardware_concurrency())); ++t)
    engines.emplace_back([&] {
      for (size_t i; (i = next++) < scenes.size();)
        figures[i].alone = std::min(
            testing_support::character_error_rate(plain_engine(scenes[i].image, tesseract::PSM_SINGLE_BLOCK), scenes[i].text),
            testing_support::character_error_rate(plain_engine(scenes[i].image, tesseract::PSM_AUTO), scenes[i].text));
    });
  for (size_t i = 0; i < scenes.size(); ++i) {
    const auto text = capture::imaging::read_text(scenes[i].image.convertToFormat(QImage::Format_RGB888));
    ASSERT_TRUE(text.ok()) << text.error();
    figures[i].text = *text;
    figures[i].error = testing_support::character_error_rate(*text, scenes[i].text);
    figures[i].recall = testing_support::word_recall(*text, scenes[i].text);
  }
  for (std::thread &t : engines) t.join();

  double error_sum = 0, recall_sum = 0;
  std::vector<double> korean, english;
  for (size_t i = 0; i < scenes.size(); ++i) {
    SCOPED_TRACE(scenes[i].name);
    const Figures &f = figures[i];
    std::printf("  %-22s error %.3f  recall %.3f  engine alone %.3f\n", scenes[i].name.c_str(), f.error, f.recall, f.alone);
    EXPECT_LE(f.error, f.alone + 0.02) << f.text;
    EXPECT_LE(f.error, 0.10) << f.text;
    error_sum += f.error;
    recall_sum += f.recall;
    const bool hangul = QString::fromStdString(scenes[i].text).contains(QRegularExpression("[\\x{AC00}-\\x{D7A3}]"));
    (hangul ? korean : english).push_back(f.error);
  }
  const auto mean = [](const std::vector<double> &v) { return std::accumulate(v.begin(), v.end(), 0.0) / double(std::max<size_t>(v.size(), 1)); };
  std::printf("  mean error %.4f  mean recall %.4f  korean %.4f  english %.4f\n", error_sum / double(scenes.size()),
              recall_sum / double(scenes.size()), mean(korean), mean(english));
  EXPECT_LE(error_sum / double(scenes.size()), 0.04);
  EXPECT_GE(recall_sum / double(scenes.size()), 0.95);
  EXPECT_LE(mean(korean), 0.04);
}

TEST(TextRecognition, ReadsScreensBetterThanTheEngineAlone) {
  expect_reads_better_than_the_engine_alone(testing_support::text_scenes());
}

// Web pages, application windows and desktops as a browser draws them, a few at a time so each
// group stays quick on a loaded machine.
struct PageGroup {
  const char *name;
  std::vector<std::string> pages;
};

class RenderedPages : public testing::TestWithParam<PageGroup> {};

TEST_P(RenderedPages, ReadBetterThanTheEngineAlone) {
  const auto dir = std::filesystem::path(TOVRANE_SOURCE_DIR) / "tests/fixtures/ocr";
  const auto scenes = rendered_scenes(dir, GetParam().pages);
  for (const auto &scene : scenes) ASSERT_FALSE(scene.image.isNull()) << scene.name;
  expect_reads_better_than_the_engine_alone(scenes);
}

INSTANTIATE_TEST_SUITE_P(
    TextRecognition, RenderedPages,
    testing::Values(
        PageGroup{"windows",
                  {"buttons", "dark_stats", "dashboard", "menu", "modal", "overlap", "settings_switches", "spreadsheet",
                   "spreadsheet_dark", "toggles_ko"}},
        PageGroup{"pages_and_chats",
                  {"agenda", "banner_photo_ko", "banner_stripes_ko", "chat", "chat_bubbles_ko", "chat_bubbles_photo", "docs",
                   "feature_columns", "hero_photo_ko", "news_ko", "team_chat_dark"}},
        // Drawn from many templates with random fonts, sizes, colours, themes and grounds
        // (scripts/ocr-eval), from the screens the reader was tuned on.
        PageGroup{"terminals_forms_desktops",
                  {"desktop_mixed", "desktop_windows_en", "form_ko", "ide_ko", "mail_ko", "stripes_word", "table_mixed",
                   "terminal_en"}},
        // From a second set drawn with another seed, which the reader was later tuned on too.
        PageGroup{"second_set", {"banner_badge_ko", "form_path_ko", "table_cities"}}),
    [](const testing::TestParamInfo<PageGroup> &info) { return std::string(info.param.name); });

TEST(TextRecognition, ReadsAnotherFolderOfScreensBetterThanTheEngineAlone) {
  // TOVRANE_OCR_SCENES names a folder of screens of the same kind, for measuring the reader on a
  // larger set than the fixtures.
  const char *elsewhere = std::getenv("TOVRANE_OCR_SCENES");
  if (!elsewhere || !*elsewhere) GTEST_SKIP() << "TOVRANE_OCR_SCENES names no folder";
  expect_reads_better_than_the_engine_alone(rendered_scenes(elsewhere));
}

TEST(TextRecognition, ReadsTextOnBubblesAndOverBusyGrounds) {
  // What lies on a bubble, over a photograph or noise, in a dark table's grid or beside switches is
  // text like any other: each of these lines must be read, none dropped as a picture or an outline.
  struct Case {
    const char *picture;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"chat_bubbles_photo",
       {"Merged it last night", "The password was reset", "Nice work on the demo today", "Lunch at noon?",
        "Yes, room 4B on the second floor", "Did you water the plants?", "Could you send the capture from yesterday?",
        "Are we still meeting at three?", "Can we talk about the budget later?", "I will be out of office tomorrow"}},
      {"chat_bubbles_ko",
       {"기차가 또 지연됐어요", "확인하고 다시 연락드릴게요", "빠른 답변 감사합니다", "주말 잘 보내세요",
        "두 번째 실행에서 테스트가 모두 통과했어요", "회의용으로 두 부 출력해 주세요", "예산 얘기는 나중에 할까요?"}},
      {"banner_photo_ko", {"한정 수량 판매", "쿠폰 사용 시 15% 추가 할인", "12월 31일까지 진행합니다", "지금 구매하기"}},
      {"hero_photo_ko", {"무엇이든 캡처하세요", "다운로드", "혜택 보기"}},
      // A line running from one stripe into the next: neither stripe is the letters' own fill.
      {"banner_crossing_stripes_ko", {"오늘의 특가", "하나 사면 하나 더 반값", "지금 구매하기"}},
      {"banner_headline_grain_ko", {"회원 전용 할인", "하나 사면 하나 더 반값"}},
      // Letters over light and dark patches of a blurred photograph, each measured from its own.
      {"banner_bokeh_ko", {"봄맞이 대청소 세일", "연간 결제 시 두 달 무료"}},
      {"spreadsheet_dark", {"North 1,524 1,751 2,246 2,365 7,886", "Central 1,339 1,853 1,411 2,932 7,535"}},
  };
  const std::filesystem::path dir = std::filesystem::path(TOVRANE_SOURCE_DIR) / "tests/fixtures/ocr";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.picture);
    const QImage picture(QString::fromStdString((dir / (std::string(c.picture) + ".png")).string()));
    ASSERT_FALSE(picture.isNull());
    const auto text = capture::imaging::read_text(picture.convertToFormat(QImage::Format_RGB888));
    ASSERT_TRUE(text.ok()) << text.error();
    const auto read = split_lines(*text);
    for (const std::string &line : c.lines) {
      // Found on one line, or on a few lines one after the other (cells of a row).
      bool found = false;
      for (size_t i = 0; i < read.size() && !found; ++i) {
        std::string joined;
        for (size_t j = i; j < std::min(read.size(), i + 6) && !found; ++j) found = reads_as(joined += read[j] + " ", line);
      }
      EXPECT_TRUE(found) << line << "\n--- read:\n" << *text;
    }
  }
}

TEST(TextRecognition, ReadsTextOverGrain) {
  // Over grain every pixel is an edge: letters and ground make one mark the size of the banner.
  // Its lines are text all the same.
  QImage banner(720, 300, QImage::Format_RGB32);
  uint32_t state = 7;
  for (int y = 0; y < banner.height(); ++y)
    for (int x = 0; x < banner.width(); ++x) {
      state = state * 1664525u + 1013904223u;
      const int grain = int(state >> 24) % 81 - 40, t = x * 255 / banner.width();
      banner.setPixel(x, y, qRgb(std::clamp(120 + t / 2 + grain, 0, 255), std::clamp(40 + t / 3 + grain, 0, 255),
                                 std::clamp(170 - t / 2 + grain, 0, 255)));
    }
  const std::vector<std::pair<int, std::string>> lines = {
      {40, "Summer sale ends tonight"}, {22, "Save up to 40 percent on every plan"}, {20, "5만 원 이상 구매 시 무료 배송"}};
  QPainter painter(&banner);
  int baseline = 80;
  for (const auto &[size, line] : lines) {
    QFont font("Noto Sans CJK KR");
    font.setPixelSize(size);
    font.setBold(size > 30);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(40, baseline, QString::fromStdString(line));
    baseline += 80;
  }
  painter.end();
  const auto text = capture::imaging::ocr_bytes(encode(banner, "PNG"));
  ASSERT_TRUE(text.ok()) << text.error();
  const auto read = split_lines(*text);
  ASSERT_EQ(read.size(), lines.size()) << *text;
  for (size_t i = 0; i < read.size(); ++i) EXPECT_TRUE(reads_as(read[i], lines[i].second)) << read[i];
}

TEST(TextRecognition, ConcurrentJobsEachGetTheirOwnRecogniser) {
  const auto english = encode(text_image({"Copied to the clipboard"}), "PNG");
  const auto korean = encode(text_image({"클립보드에 복사했습니다"}), "PNG");
  std::vector<base::Result<std::string>> results(4, base::message("not run"));
  std::vector<std::thread> jobs;
  for (size_t i = 0; i < results.size(); ++i)
    jobs.emplace_back([&, i] { results[i] = capture::imaging::ocr_bytes(i % 2 ? korean : english); });
  for (auto &job : jobs) job.join();
  for (size_t i = 0; i < results.size(); ++i) {
    ASSERT_TRUE(results[i].ok()) << results[i].error();
    EXPECT_TRUE(reads_as(*results[i], i % 2 ? "클립보드에 복사했습니다" : "Copied to the clipboard")) << *results[i];
  }
}

TEST(TextRecognition, TakesLanguageDataFromTessdataPrefixFirst) {
  const std::filesystem::path system_data = "/usr/share/tesseract-ocr/5/tessdata";
  testing_support::TempDir prefix;
  std::filesystem::create_directory(prefix / "tessdata");
  const auto image = encode(text_image({"Open the capture folder"}), "PNG");
  struct Case {
    const char *name;
    std::filesystem::path prefix;
    bool damaged_korean;
    bool reads;
  };
  const Case cases[] = {
      {"the data folder itself", prefix / "tessdata", false, true},
      {"its parent", prefix.path(), false, true},
      {"damaged models there", prefix / "tessdata", true, false},
      {"a folder without models", prefix / "elsewhere", false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const char *model : {"kor.traineddata", "eng.traineddata"}) std::filesystem::remove(prefix / "tessdata" / model);
    std::filesystem::create_symlink(system_data / "eng.traineddata", prefix / "tessdata" / "eng.traineddata");
    if (c.damaged_korean) std::ofstream(prefix / "tessdata" / "kor.traineddata") << "not a model";
    else std::filesystem::create_symlink(system_data / "kor.traineddata", prefix / "tessdata" / "kor.traineddata");
    ::setenv("TESSDATA_PREFIX", c.prefix.c_str(), 1);
    const auto text = capture::imaging::ocr_bytes(image);
    ASSERT_EQ(text.ok(), c.reads) << (text.ok() ? *text : text.error());
    if (c.reads) EXPECT_TRUE(reads_as(*text, "Open the capture folder")) << *text;
    else EXPECT_EQ(text.error(), "Text recognition could not load its language data.");
  }
  ::unsetenv("TESSDATA_PREFIX");
}

TEST(TextRecognition, BlankImageGivesEmptyTextNotFailure) {
  QImage blank(800, 500, QImage::Format_ARGB32);
  for (const QColor colour : {QColor(255, 255, 255), QColor(0, 0, 0, 0)}) {
    blank.fill(colour);
    const auto text = capture::imaging::ocr_bytes(encode(blank, "PNG"));
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, "");
  }
}

TEST(TextRecognition, ReadsImagesTallerThanTheEngineTakesAtOnce) {
  // A long scrolling capture: the engine refuses images of 32,768 rows or more, so the text must
  // be read in bands, without cutting the line that lies across the band's natural end in two.
  QImage tall(500, 34000, QImage::Format_RGB32);
  tall.fill(QColor(250, 250, 250));
  QPainter painter(&tall);
  QFont font("Noto Sans CJK KR");
  font.setPixelSize(40);
  painter.setFont(font);
  painter.setPen(QColor(20, 20, 20));
  const std::vector<std::pair<int, std::string>> lines = {
      {100, "Top of the page"}, {32767, "Across the edge"}, {33900, "End of the page"}};
  for (const auto &[baseline, line] : lines) painter.drawText(40, baseline + 12, QString::fromStdString(line));
  painter.end();

  const auto text = capture::imaging::ocr_bytes(encode(tall, "PNG"));
  ASSERT_TRUE(text.ok()) << text.error();
  const auto got = split_lines(*text);
  ASSERT_EQ(got.size(), lines.size()) << *text;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(reads_as(got[i], lines[i].second)) << got[i];
}

TEST(TextRecognition, ReadsFilesAndReportsWhyAFileCannotBeRead) {
  testing_support::TempDir dir;
  const auto path = dir / "shot.png";
  ASSERT_TRUE(text_image({"Saved to Pictures"}).save(QString::fromStdString(path.string())));
  const auto text = capture::imaging::ocr(path);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_TRUE(reads_as(*text, "Saved to Pictures")) << *text;

  const auto missing = capture::imaging::ocr(dir / "gone.png");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
  const auto folder = capture::imaging::ocr(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Is a directory");

  const auto garbage = capture::imaging::ocr_bytes({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  ASSERT_FALSE(garbage.ok());
  EXPECT_FALSE(garbage.error().empty());
}

// The code as an image of one pixel per module.
QImage make_code(ZXing::BarcodeFormat format, const std::string &contents, int height = 0) {
  const ZXing::BitMatrix bits = ZXing::MultiFormatWriter(format)
                                    .setMargin(4)
                                    .setEncoding(ZXing::CharacterSet::UTF8)
                                    .encode(QString::fromStdString(contents).toStdWString(), 0, height);
  QImage code(bits.width(), bits.height(), QImage::Format_RGB32);
  for (int y = 0; y < bits.height(); ++y)
    for (int x = 0; x < bits.width(); ++x) code.setPixel(x, y, bits.get(x, y) ? 0xff000000u : 0xffffffffu);
  return code;
}

struct Placed {
  QImage code;
  QPoint at;
};

// A screenshot-like RGBA image: a window with a title bar, some text and the codes drawn at 3 pixels
// per module inside it.
raster::RgbaImage screenshot_with(const std::vector<Placed> &codes) {
  QImage screen(1280, 800, QImage::Format_RGBA8888);
  screen.fill(QColor(236, 239, 244));
  QPainter painter(&screen);
  painter.fillRect(80, 60, 1100, 680, Qt::white);
  painter.fillRect(80, 60, 1100, 32, QColor(60, 64, 72));
  painter.setPen(Qt::black);
  painter.drawText(120, 140, "Scan to open the order page");
  constexpr int kModule = 3;
  for (const auto &[code, at] : codes) painter.drawImage(QRect(at, code.size() * kModule), code);
  painter.end();
  return raster::RgbaImage::from_qimage(screen);
}

TEST(BarcodeReading, FindsCodesInScreenshotsAndNothingInBlankOnes) {
  struct Case {
    const char *name;
    std::vector<Placed> codes;
    std::vector<std::string> accepted;
  };
  const std::string url = "https://example.org/orders/4471?lang=ko", korean = "주문 번호 4471",
                    ean = "5901234123457", other_ean = "4006381333931";
  const Case cases[] = {
      {"qr", {{make_code(ZXing::BarcodeFormat::QRCode, url), {420, 260}}}, {url}},
      {"qr with korean text", {{make_code(ZXing::BarcodeFormat::QRCode, korean), {700, 400}}}, {korean}},
      {"ean-13", {{make_code(ZXing::BarcodeFormat::EAN13, ean, 30), {420, 260}}}, {ean}},
      {"two ean-13 codes", // more than one linear code once aborted inside the library's duplicate check
       {{make_code(ZXing::BarcodeFormat::EAN13, ean, 30), {200, 260}},
        {make_code(ZXing::BarcodeFormat::EAN13, other_ean, 30), {700, 500}}},
       {ean, other_ean}},
      {"qr beside a code 128",
       {{make_code(ZXing::BarcodeFormat::QRCode, url), {200, 260}},
        {make_code(ZXing::BarcodeFormat::Code128, "PKG-0042", 30), {700, 500}}},
       {url, "PKG-0042"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = capture::imaging::barcode(screenshot_with(c.codes));
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_TRUE(found->has_value());
    EXPECT_NE(std::find(c.accepted.begin(), c.accepted.end(), **found), c.accepted.end()) << **found;
  }

  for (const raster::RgbaImage &empty : {raster::RgbaImage(640, 400), raster::RgbaImage()}) {
    const auto found = capture::imaging::barcode(empty);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_FALSE(found->has_value());
  }
}

TEST(BarcodeReading, RefusesPixelBuffersShorterThanTheirSize) {
  raster::RgbaImage torn(100, 100);
  torn.pixels.resize(100);
  EXPECT_FALSE(capture::imaging::barcode(torn).ok());
}

} // namespace
