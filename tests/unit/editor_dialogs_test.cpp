// The Resize Image and Annotation Style dialogs: their input rules, the live proportions, the
// answers they give, and the error alert.

#include "editor/native.h"
#include "editor/ui/prompt.h"
#include "editor/ui/resize_dialog.h"
#include "editor/ui/restyle.h"
#include "editor/ui/style_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace editor::ui;
using editor::document::Style;

namespace {

// Replaces a field's text the way a user does: select all, then type.
void retype(QLineEdit *field, const QString &text) {
  // The text goes in as real key events, one per character, so anything listening to the field
  // reacts to each step on the way. Typing 500 passes through the empty text, 5 and 50 before it
  // arrives.
  field->setFocus();
  field->selectAll();
  // The selection is deleted by its own key press, so the old text is gone even before the first
  // new character is typed.
  QTest::keyClick(field, Qt::Key_Backspace);
  QTest::keyClicks(field, text);
}

// Runs `body` once the next modal dialog is up.
void when_modal(std::function<void(QWidget *)> body) {
  // The timer cannot fire until an event loop runs, and here that is the loop of the dialog opened
  // next. So when_modal must be called before the blocking call such as run(). The body is
  // captured by value because the parameter is gone by then; what the callers' lambdas capture by
  // reference must outlive that call.
  QTimer::singleShot(0, [body] {
    QWidget *modal = QApplication::activeModalWidget();
    // A failed ASSERT here leaves this lambda and not the test around it, so the body is skipped
    // when no modal is up.
    ASSERT_NE(modal, nullptr);
    body(modal);
  });
}

} // namespace

// Zero parses as a number, while anything unreadable gives nullopt, so the two stay
// distinguishable. The limit is that of uint32_t: 4294967295 passes and one more is refused
// instead of wrapping round to 0. A minus sign is refused even before 0, and blanks are accepted
// around the digits but not between them.
TEST(ResizeDialog, DimensionsAreDigitsWithAtMostALeadingPlus) {
  const struct {
    const char *text;
    std::optional<uint32_t> expected;
  } cases[] = {
      {"800", 800u},        {"  +800  ", 800u}, {"\t42\n", 42u},   {"0", 0u},
      {"4294967295", 4294967295u},              {"4294967296", std::nullopt},
      {"-800", std::nullopt}, {"-0", std::nullopt}, {"8e2", std::nullopt}, {"800.0", std::nullopt},
      {"+", std::nullopt},  {"++8", std::nullopt}, {"", std::nullopt}, {"8 00", std::nullopt},
      {"0x20", std::nullopt}, {"٨٠٠", std::nullopt}, // digits of another script
  };
  for (const auto &c : cases) EXPECT_EQ(parse_dimension(QString::fromUtf8(c.text)), c.expected) << c.text;

  EXPECT_EQ(read_dimensions("  +800 ", "600").value(), (Dimensions{800, 600}));
  for (const char *bad : {"-800", "8e2", "800.0"}) EXPECT_EQ(read_dimensions(bad, "600").error(), "Invalid width") << bad;
  EXPECT_EQ(read_dimensions("800", "six").error(), "Invalid height");
  // Both texts are bad here, so the message shows which field is checked first.
  EXPECT_EQ(read_dimensions("wide", "six").error(), "Invalid width") << "the width is judged first";
}

// The expected numbers follow from the 2:1 shape of 1000 by 500. Each step starts from the texts
// the previous one left behind, so the order of the steps matters.
TEST(ResizeDialog, TypingKeepsTheProportionsWhileLocked) {
  ResizeDialog dialog(1000, 500);
  const ResizeControls &c = dialog.controls();
  EXPECT_EQ(c.width->text(), "1000");
  EXPECT_EQ(c.height->text(), "500");
  EXPECT_TRUE(c.lock->isChecked());

  // 500 * 500 / 1000 gives 250.
  retype(c.width, "500");
  EXPECT_EQ(c.height->text(), "250");
  // The link works in the other direction too: 3 * 1000 / 500 gives 6.
  retype(c.height, "3");
  EXPECT_EQ(c.width->text(), "6");
  retype(c.width, "1");
  EXPECT_EQ(c.height->text(), "1") << "0.5 rounds away from zero";
  retype(c.width, "0");
  EXPECT_EQ(c.height->text(), "1") << "0 changes nothing";
  retype(c.width, "abc");
  EXPECT_EQ(c.height->text(), "1") << "letters change nothing";
  // The ratio comes from the size given to the constructor, not from the current texts. The last
  // numbers that went together were 1 and 1, which would give 40, yet the height becomes 20.
  // Blanks and the plus sign are accepted while typing, as in parse_dimension.
  retype(c.width, " +40 ");
  EXPECT_EQ(c.height->text(), "20");

  c.lock->setChecked(false);
  retype(c.width, "700");
  EXPECT_EQ(c.height->text(), "20") << "unlocked fields are independent";

  // 1 * 300 / 1000 is 0.3, which would round to 0, so the follower has a floor of 1.
  ResizeDialog thin(1000, 300);
  retype(thin.controls().width, "1");
  EXPECT_EQ(thin.controls().height->text(), "1") << "0.3 is raised to 1";
  // 4294967295 * 1000 / 300 is exactly 14316557650. That is more than 32 bits hold, so the
  // follower's text must be computed in a wider type.
  retype(thin.controls().height, "4294967295");
  EXPECT_EQ(thin.controls().width->text(), "14316557650") << "whole numbers, never an exponent";
}

// One dialog is run three times and keeps its texts between runs. The answer has two layers: an
// empty optional means the user cancelled, while a filled one holds either the dimensions or the
// message for bad input.
TEST(ResizeDialog, AnswersOnlyForResize) {
  ResizeDialog dialog(1000, 500);
  EXPECT_EQ(dialog.prompt().button(0)->text(), "Resize");
  EXPECT_EQ(dialog.prompt().button(1)->text(), "Cancel");

  when_modal([&](QWidget *) { dialog.prompt().button(1)->click(); });
  EXPECT_FALSE(dialog.run().has_value());

  when_modal([&](QWidget *) {
    retype(dialog.controls().width, "640");
    QTest::keyClick(dialog.controls().width, Qt::Key_Return); // the default button
  });
  const auto answer = dialog.run();
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->ok());
  // Only the width was typed; the 320 comes from the locked proportions.
  EXPECT_EQ(answer->value(), (Dimensions{640, 320}));

  when_modal([&](QWidget *) {
    // An invalid height does not change the width, which stays at the valid 640. The width check
    // therefore passes and the message is about the height.
    retype(dialog.controls().height, "-800");
    dialog.prompt().button(0)->click();
  });
  const auto refused = dialog.run();
  // Refused input still counts as an answer, so the optional is filled and the error sits inside
  // it.
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->error(), "Invalid height");
}

// Both limits are inclusive, as .5 and 96 show. Unlike parse_dimension, this parser takes
// fractions and exponents, so 1e1 is 10. 1e40 is beyond what a float can hold, and the decimal
// comma is not understood.
TEST(StyleDialog, NumbersMustBeFiniteAndInRange) {
  const struct {
    const char *text;
    float minimum, maximum;
    std::optional<float> expected;
  } cases[] = {
      {" 12 ", 0.5f, 96, 12.0f},  {"1e1", 6, 300, 10.0f},   {"4.3", 0.5f, 96, 4.3f}, {"+5", 0.5f, 96, 5.0f},
      {".5", 0.5f, 96, 0.5f},     {"96", 0.5f, 96, 96.0f},  {"0.4", 0.5f, 96, std::nullopt},
      {"96.01", 0.5f, 96, std::nullopt}, {"inf", 0.5f, 96, std::nullopt}, {"infinity", 1, 80, std::nullopt},
      {"nan", 1, 80, std::nullopt}, {"1e40", 1, 80, std::nullopt}, {"", 1, 80, std::nullopt},
      {"5px", 1, 80, std::nullopt}, {"0x10", 1, 80, std::nullopt}, {"+-5", 1, 80, std::nullopt},
      {"5,5", 1, 80, std::nullopt},
  };
  for (const auto &c : cases) {
    const auto read = parse_style_number(QString::fromUtf8(c.text), c.minimum, c.maximum);
    if (c.expected) {
      // This must stop the test on failure, because the next line dereferences the result.
      ASSERT_TRUE(read.ok()) << c.text << ": " << read.error();
      EXPECT_EQ(*read, *c.expected) << c.text;
    } else {
      EXPECT_FALSE(read.ok()) << c.text;
    }
  }
  // The message is built from the limits passed in, whether the text was out of range or no number
  // at all.
  EXPECT_EQ(parse_style_number("0.4", min_width, max_width).error(), "Enter a number from 0.5 to 96");
  EXPECT_EQ(parse_style_number("x", min_font_size, max_font_size).error(), "Enter a number from 6 to 300");
  EXPECT_EQ(parse_style_number("x", min_blur_radius, max_blur_radius).error(), "Enter a number from 1 to 80");
}

// A float such as 4.3f is not exactly 4.3; widened to double it is 4.300000190734863. The field
// must show the shortest decimal that stands for the same float, not those extra digits.
TEST(StyleDialog, ShowsTheStyleInShortestDecimals) {
  EXPECT_EQ(shortest_text(4), "4");
  EXPECT_EQ(shortest_text(0.5f), "0.5");
  EXPECT_EQ(shortest_text(4.3f), "4.3");
  EXPECT_EQ(shortest_text(0.1f), "0.1");
  EXPECT_EQ(shortest_text(300), "300");

  Style initial;
  // Only the width and pixelate are set, so the 40, the 15, the unticked fill and the colour
  // expected below are the defaults of Style.
  initial.width = 4.3f;
  initial.pixelate = true;
  StyleDialog dialog(initial);
  EXPECT_EQ(dialog.stroke()->text(), "4.3");
  EXPECT_EQ(dialog.text_size()->text(), "40");
  EXPECT_EQ(dialog.blur_radius()->text(), "15");
  EXPECT_FALSE(dialog.fill()->isChecked());
  EXPECT_TRUE(dialog.pixelate()->isChecked());
  EXPECT_EQ(dialog.well()->colour(), QColor(233, 57, 60, 255));
  EXPECT_EQ(dialog.stroke()->accessibleName(), "Stroke (px)");
  EXPECT_EQ(dialog.prompt().button(0)->text(), "Apply");
}

TEST(StyleDialog, GivesTheChosenStyleOrTheFirstRefusal) {
  StyleDialog dialog(Style{});
  retype(dialog.stroke(), "4.3");
  retype(dialog.text_size(), " 1e1 ");
  retype(dialog.blur_radius(), "80");
  dialog.fill()->setChecked(true);
  dialog.well()->set_colour(QColor(255, 0, 0, 128));
  const auto chosen = dialog.chosen();
  ASSERT_TRUE(chosen.ok()) << chosen.error();
  EXPECT_EQ(chosen->width, 4.3f);
  // Pins the precise float nearest to 4.3 by widening it to double.
  EXPECT_EQ(double(chosen->width), 4.300000190734863);
  EXPECT_EQ(chosen->font_size, 10.0f);
  EXPECT_EQ(chosen->blur_radius, 80.0f);
  EXPECT_TRUE(chosen->fill);
  EXPECT_FALSE(chosen->pixelate);
  // The packed colour has alpha in the top byte and red in the lowest. Red 255 with alpha 128
  // therefore becomes 0x800000FF.
  EXPECT_EQ(chosen->colour, 0x800000FFu);

  // Stroke is judged before text size, text size before the blur radius.
  retype(dialog.stroke(), "0.4");
  // Stroke and text size are now both bad, and the stroke's message wins. Mending one field at a
  // time then brings up the next message.
  retype(dialog.text_size(), "inf");
  EXPECT_EQ(dialog.chosen().error(), "Enter a number from 0.5 to 96");
  retype(dialog.stroke(), "2");
  EXPECT_EQ(dialog.chosen().error(), "Enter a number from 6 to 300");
  retype(dialog.text_size(), "12");
  retype(dialog.blur_radius(), "0");
  EXPECT_EQ(dialog.chosen().error(), "Enter a number from 1 to 80");

  // The blur radius is still the refused 0 here, so Cancel has to answer without judging the
  // fields.
  when_modal([&](QWidget *) { dialog.prompt().button(1)->click(); });
  EXPECT_FALSE(dialog.run().has_value()) << "Cancel answers nothing";

  // Return applies, wherever the focus is.
  retype(dialog.blur_radius(), "20");
  // The key goes to the colour well, which is not a text field, and must still set off Apply. The
  // blur radius was put back in range first, otherwise the answer would hold an error.
  when_modal([&](QWidget *) {
    dialog.well()->setFocus();
    QTest::keyClick(dialog.well(), Qt::Key_Return);
  });
  const auto applied = dialog.run();
  ASSERT_TRUE(applied.has_value());
  ASSERT_TRUE(applied->ok()) << applied->error();
  EXPECT_EQ(applied->value().blur_radius, 20.0f);
}

TEST(StyleDialog, ALabelIsRasterisedAgainAndKeepsItsCorner) {
  using namespace editor::document;
  Style small;
  small.font_size = 20;
  auto pixels = editor::native::text_pixels("Hello", small, false);
  ASSERT_TRUE(pixels.ok()) << pixels.error();
  const Point origin{30, 40};
  // The second point is the origin plus the pixel size, so the label's box matches its raster one
  // to one. That is the relation restyled has to restore after a new raster is made.
  Item label{{origin, {origin.x + float(pixels->width), origin.y + float(pixels->height)}},
             Text{"Hello", std::make_shared<const raster::RgbaImage>(*pixels), false, {}}, small};

  Style large = small;
  large.font_size = 60;
  const auto bigger = restyled(label, large);
  ASSERT_TRUE(bigger.ok()) << bigger.error();
  const auto &text = std::get<Text>(bigger->content);
  // The font is three times as large, but the exact height depends on the font's metrics, so only
  // more than double is asked for.
  EXPECT_GT(text.pixels->height, pixels->height * 2);
  EXPECT_EQ(bigger->points.front(), origin);
  EXPECT_EQ(bigger->points.back(), (Point{origin.x + float(text.pixels->width), origin.y + float(text.pixels->height)}));
  EXPECT_EQ(bigger->style, large);

  // A shape keeps its points; only the style changes.
  Item arrow{{{1, 2}, {30, 40}}, Shape{tool::arrow}, small};
  const auto restyled_arrow = restyled(arrow, large);
  ASSERT_TRUE(restyled_arrow.ok());
  EXPECT_EQ(restyled_arrow->points, arrow.points);
  EXPECT_EQ(restyled_arrow->style, large);
}

TEST(ErrorAlert, NamesTheFailureAndOffersOK) {
  // These are filled while the alert is up and compared after show_error returns.
  QString title, informative, button;
  when_modal([&](QWidget *modal) {
    auto *box = qobject_cast<QMessageBox *>(modal);
    ASSERT_NE(box, nullptr);
    title = box->text();
    informative = box->informativeText();
    // Guards the calls to front() below, which need a button to exist.
    ASSERT_EQ(box->buttons().size(), 1);
    button = box->buttons().front()->text();
    // Closing the alert lets the blocked show_error return.
    box->buttons().front()->click();
  });
  show_error("Invalid width");
  EXPECT_EQ(title, "The action could not be completed");
  EXPECT_EQ(informative, "Invalid width");
  EXPECT_EQ(button, "OK");
}
