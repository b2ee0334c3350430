// The style and tool a new editor window starts with, read from whatever the settings hold.

#include "editor/ui/style_settings.h"
#include "platform/defaults.h"
#include "support/editor_windows.h"

#include <gtest/gtest.h>

#include <limits>

using namespace editor::ui;

namespace {

// The settings are one store shared by the whole process, so the stored style is cleared both
// before and after each test.
class StartingStyleTest : public ::testing::Test {
protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() { testing_support::forget_editor_style(); }
  static platform::Defaults &defaults() { return platform::Defaults::standard(); }
};

} // namespace

TEST_F(StartingStyleTest, NothingStoredGivesTheDefaults) {
  const StartingStyle s = read_starting_style();
  EXPECT_EQ(s.tool, editor::document::tool::arrow);
  // The bytes run alpha, blue, green, red from the top: 0xE9 is red 233, 0x39 green 57 and 0x3C
  // blue 60.
  EXPECT_EQ(s.style.colour, 0xFF3C39E9u);
  EXPECT_EQ(s.style.width, 4);
  EXPECT_EQ(s.style.font_size, 40);
  EXPECT_EQ(s.style.blur_radius, 15);
  EXPECT_FALSE(s.style.pixelate);
  EXPECT_FALSE(s.style.fill);
}

TEST_F(StartingStyleTest, ColourTexts) {
  struct Case {
    const char *text;
    uint32_t colour;
  };
  // Pieces that are no number are dropped, and exactly four must remain, otherwise the default
  // applies. Thus "1,x,0,0,1" still works, while "1, 0, 0, 1" fails because a piece with a leading
  // space is dropped. Values are clamped to 0 to 1 and then rounded: 0.5 gives 127.5, stored as
  // 0x80.
  const Case cases[] = {
      {"1,0,0,1", 0xFF0000FF},
      {"2,-1,0.5,1", 0xFF8000FF},
      {"1,x,0,0,1", 0xFF0000FF},
      {"0.9137254901960784,0.2235294117647059,0.23529411764705882,1", 0xFF3C39E9},
      {"1, 0, 0, 1", 0xFF3C39E9},
      {"1,0,0", 0xFF3C39E9},
      {"1,0,0,1,0", 0xFF3C39E9},
      {"", 0xFF3C39E9},
      {"nan,1e999,+0.5,1", 0xFF80FF00}, // not-a-number is 0, beyond any float is 1
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    defaults().set_string(kColorKey, c.text);
    EXPECT_EQ(read_starting_style().style.colour, c.colour);
  }
  // A colour stored as a number is no text: the default.
  defaults().set_real(kColorKey, 1);
  EXPECT_EQ(read_starting_style().style.colour, 0xFF3C39E9u);
}

TEST_F(StartingStyleTest, ColourTextsRoundTrip) {
  const auto strings = color_strings(0xFF3C39E9);
  EXPECT_EQ(strings[0], "0.9137254901960784");
  EXPECT_EQ(strings[1], "0.2235294117647059");
  EXPECT_EQ(strings[2], "0.23529411764705882");
  EXPECT_EQ(strings[3], "1");
  EXPECT_EQ(color_strings(0x00000000)[0], "0");
  // The smallest alpha step is 1/255, small enough to tempt a number formatter into an exponent.
  EXPECT_EQ(color_strings(0x01000000)[3], "0.00392156862745098") << "never an exponent";
  EXPECT_EQ(color_bytes(0.9137254901960784, 0.2235294117647059, 0.23529411764705882, 1), 0xFF3C39E9u);
  EXPECT_EQ(color_bytes(2, -1, 0.5, 1), 0xFF8000FFu);
  // The empty piece, "x" and " 2" are dropped, leaving 1 and 3.
  const std::vector<float> pieces = parse_color_components("1,,x, 2,3");
  EXPECT_EQ(pieces, (std::vector<float>{1, 3}));
}

TEST_F(StartingStyleTest, SizesFallBackAndClamp) {
  struct Case {
    const char *key;
    double stored;
    float read;
  };
  const double huge = std::numeric_limits<double>::max();
  // Zero, negative and hugely oversized widths give the default 4, while other values are clamped:
  // widths to 0.5 to 96, font sizes to 6 to 300, blur radii to 1 to 80.
  const Case cases[] = {
      {kLineWidthKey, 0, 4},    {kLineWidthKey, -3, 4},  {kLineWidthKey, huge, 4}, {kLineWidthKey, 0.1, 0.5f},
      {kLineWidthKey, 100, 96}, {kFontSizeKey, 2, 6},    {kFontSizeKey, 500, 300}, {kBlurRadiusKey, 0.5, 1},
      {kBlurRadiusKey, 90, 80}, {kBlurRadiusKey, 22, 22},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.stored));
    // Clearing on each pass keeps one key stored at a time, so no earlier case can affect the
    // next.
    clear();
    defaults().set_real(c.key, c.stored);
    const auto style = read_starting_style().style;
    const float read = std::string(c.key) == kLineWidthKey  ? style.width
                       : std::string(c.key) == kFontSizeKey ? style.font_size
                                                            : style.blur_radius;
    EXPECT_EQ(read, c.read);
  }
  // A number setting holding a text is no number: the default.
  clear();
  defaults().set_string(kLineWidthKey, "wide");
  EXPECT_EQ(read_starting_style().style.width, 4);
}

TEST_F(StartingStyleTest, ToolAndBlurStyleAreWholeTexts) {
  // Names must match exactly, case included. "Select" and "rectangle" are unknown and give 1, the
  // arrow; the rectangle's stored name is "rect".
  const std::pair<const char *, uint8_t> tools[] = {
      {"select", 0}, {"Select", 1}, {"rectangle", 1}, {"rect", 2}, {"crop", 9}, {"callout", 7}};
  for (const auto &[text, tool] : tools) {
    defaults().set_string(kToolKey, text);
    EXPECT_EQ(read_starting_style().tool, tool) << text;
  }
  // Taken as a tool number, 0 would mean select; the result 1 shows that a stored integer is
  // ignored.
  defaults().set_integer(kToolKey, 0);
  EXPECT_EQ(read_starting_style().tool, 1);
  defaults().set_string(kBlurStyleKey, "pixelate");
  EXPECT_TRUE(read_starting_style().style.pixelate);
  defaults().set_string(kBlurStyleKey, "Pixelate");
  EXPECT_FALSE(read_starting_style().style.pixelate);
}
