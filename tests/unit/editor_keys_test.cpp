// The editor's keyboard tables, the zoom label, the colour code and where an inserted picture goes.

#include "editor/ui/insert_image.h"
#include "editor/ui/key_map.h"
#include "editor/ui/titles.h"

#include <gtest/gtest.h>

using namespace editor::ui;

namespace {

// The modifiers held in a test row are combined from these names with the | operator. In Qt on
// Linux the Super key is reported as MetaModifier.
constexpr Qt::KeyboardModifiers none = Qt::NoModifier;
constexpr auto ctrl = Qt::ControlModifier;
constexpr auto shift = Qt::ShiftModifier;
constexpr auto alt = Qt::AltModifier;
constexpr auto super = Qt::MetaModifier;

// The text X11 delivers with Ctrl held is the control character of the letter.
QString control_of(char letter) { return QString(QChar(letter - 'a' + 1)); }

// Wraps a command number so that a row can state its expected result briefly. The tools take 0 to
// 9, in the order Select, Arrow, Rectangle, Ellipse, Line, Pen, Text, Callout, Blur and Crop.
KeyAction command(int number) { return {KeyAction::Kind::command, number}; }
// The default KeyAction means that the editor does not take the key.
constexpr KeyAction unhandled{};
// The number is -1 because 0 is already a real command, Select.
constexpr KeyAction clear{KeyAction::Kind::clear, -1};

// One row of a key table. A press written with three values leaves its fourth, the Latin letter at
// the key's place, at the default, which stands for a place that is not known.
struct Case {
  const char *what;
  KeyPress press;
  KeyContext context;
  KeyAction expected;
};

// The first flag says that the picture is pinned, the second that a crop is waiting to be applied.
constexpr KeyContext in_editor{false, false};
constexpr KeyContext cropping{false, true};
constexpr KeyContext pinned{true, false};

} // namespace

// With Ctrl held, a letter's text arrives as a control character: Ctrl+Z delivers code 26 and
// Ctrl+C code 3. No letter can be read from that text directly, so these rows show that map_key
// still finds the right one.
TEST(EditorKeys, CommandChords) {
  // Shift matters for some chords and not for others: it turns undo into redo and is required for
  // inserting, but changes nothing for copy. Alt does not stop Ctrl+S either. A chord that matches
  // no command must end there and not fall through to the plain keys, or Ctrl+V would choose the
  // Select tool.
  const Case cases[] = {
      {"Ctrl+Z undoes", {Qt::Key_Z, control_of('z'), ctrl}, in_editor, command(11)},
      {"Ctrl+Shift+Z redoes", {Qt::Key_Z, control_of('z'), ctrl | shift}, in_editor, command(12)},
      {"Ctrl+S saves", {Qt::Key_S, control_of('s'), ctrl}, in_editor, command(13)},
      {"Ctrl+Alt+S saves too", {Qt::Key_S, "s", ctrl | alt}, in_editor, command(13)},
      {"Ctrl+C copies", {Qt::Key_C, control_of('c'), ctrl}, in_editor, command(14)},
      {"Ctrl+Shift+C copies too", {Qt::Key_C, control_of('c'), ctrl | shift}, in_editor, command(14)},
      {"Ctrl+W closes", {Qt::Key_W, control_of('w'), ctrl}, in_editor, command(25)},
      {"Ctrl+minus zooms out", {Qt::Key_Minus, "-", ctrl}, in_editor, command(15)},
      {"Ctrl+= zooms in", {Qt::Key_Equal, "=", ctrl}, in_editor, command(16)},
      {"Ctrl++ zooms in", {Qt::Key_Plus, "+", ctrl | shift}, in_editor, command(16)},
      {"Ctrl+0 fits", {Qt::Key_0, "0", ctrl}, in_editor, command(17)},
      {"Ctrl+L rotates left", {Qt::Key_L, control_of('l'), ctrl}, in_editor, command(18)},
      {"Ctrl+R rotates right", {Qt::Key_R, control_of('r'), ctrl}, in_editor, command(19)},
      {"Ctrl+Shift+I inserts", {Qt::Key_I, control_of('i'), ctrl | shift}, in_editor, command(10)},
      {"Ctrl+I alone does nothing", {Qt::Key_I, control_of('i'), ctrl}, in_editor, unhandled},
      {"Ctrl+Q is no command", {Qt::Key_Q, control_of('q'), ctrl}, in_editor, unhandled},
      {"Ctrl+V is no tool", {Qt::Key_V, control_of('v'), ctrl}, in_editor, unhandled},
      {"Ctrl with a Cyrillic letter at no known place", {0x421, QString::fromUtf8("с"), ctrl}, in_editor, unhandled},
      {"Ctrl+F1", {Qt::Key_F1, "", ctrl}, in_editor, unhandled},
      // A pinned picture keeps copy, save and close, and nothing else.
      {"pinned Ctrl+C", {Qt::Key_C, control_of('c'), ctrl}, pinned, command(14)},
      {"pinned Ctrl+S", {Qt::Key_S, control_of('s'), ctrl}, pinned, command(13)},
      {"pinned Ctrl+W", {Qt::Key_W, control_of('w'), ctrl}, pinned, command(25)},
      {"pinned Ctrl+Z", {Qt::Key_Z, control_of('z'), ctrl}, pinned, unhandled},
      {"pinned Ctrl+L", {Qt::Key_L, control_of('l'), ctrl}, pinned, unhandled},
      {"pinned Ctrl+Shift+I", {Qt::Key_I, control_of('i'), ctrl | shift}, pinned, unhandled},
      {"pinned Ctrl+=", {Qt::Key_Equal, "=", ctrl}, pinned, unhandled},
  };
  // The row's description is printed on failure, since the loop gives every row the same source
  // line.
  for (const Case &c : cases) EXPECT_EQ(map_key(c.press, c.context), c.expected) << c.what;
}

// Keys without Ctrl. Escape and Return depend on the context, while a tool letter works in either
// case but not with Alt or Super held, nor in a pinned picture.
TEST(EditorKeys, PlainKeys) {
  // Escape clears whether or not a crop is pending, but closes a pinned picture. Return does
  // something only while a crop is pending. The Hangul row reports Qt::Key_V as its key and still
  // chooses nothing: once the text is outside ASCII, the key code alone is not enough. A text of
  // two characters is not taken as a tool letter, even when it begins with one.
  const Case cases[] = {
      {"Escape clears in an editor", {Qt::Key_Escape, "\x1b", none}, in_editor, clear},
      {"Escape clears a pending crop", {Qt::Key_Escape, "\x1b", none}, cropping, clear},
      {"Escape closes a pinned picture", {Qt::Key_Escape, "\x1b", none}, pinned, command(25)},
      {"Backspace deletes", {Qt::Key_Backspace, "\b", none}, in_editor, command(23)},
      {"Delete deletes", {Qt::Key_Delete, "\x7f", none}, in_editor, command(23)},
      {"pinned Delete", {Qt::Key_Delete, "\x7f", none}, pinned, unhandled},
      {"Return applies a pending crop", {Qt::Key_Return, "\r", none}, cropping, command(22)},
      {"Return without a crop", {Qt::Key_Return, "\r", none}, in_editor, unhandled},
      {"V chooses Select", {Qt::Key_V, "v", none}, in_editor, command(0)},
      {"Shift+V chooses Select", {Qt::Key_V, "V", shift}, in_editor, command(0)},
      {"A chooses Arrow", {Qt::Key_A, "a", none}, in_editor, command(1)},
      {"R chooses Rectangle", {Qt::Key_R, "r", none}, in_editor, command(2)},
      {"O chooses Ellipse", {Qt::Key_O, "o", none}, in_editor, command(3)},
      {"L chooses Line", {Qt::Key_L, "l", none}, in_editor, command(4)},
      {"P chooses Pen", {Qt::Key_P, "p", none}, in_editor, command(5)},
      {"T chooses Text", {Qt::Key_T, "t", none}, in_editor, command(6)},
      {"C chooses Callout", {Qt::Key_C, "c", none}, in_editor, command(7)},
      {"B chooses Blur", {Qt::Key_B, "b", none}, in_editor, command(8)},
      {"X chooses Crop", {Qt::Key_X, "x", none}, in_editor, command(9)},
      {"Q is no tool", {Qt::Key_Q, "q", none}, in_editor, unhandled},
      {"Alt+V", {Qt::Key_V, "v", alt}, in_editor, unhandled},
      {"Super+V", {Qt::Key_V, "v", super}, in_editor, unhandled},
      {"pinned V", {Qt::Key_V, "v", none}, pinned, unhandled},
      // A letter outside ASCII whose key's place is not known chooses nothing.
      {"Hangul at no known place", {Qt::Key_V, QString::fromUtf8("ㅍ"), none}, in_editor, unhandled},
      {"Cyrillic at no known place", {0x41c, QString::fromUtf8("м"), none}, in_editor, unhandled},
      {"a letter with an accent", {Qt::Key_Agrave, QString::fromUtf8("à"), none}, in_editor, unhandled},
      {"two characters at once", {Qt::Key_V, "va", none}, in_editor, unhandled},
      {"a key without text", {Qt::Key_F2, "", none}, in_editor, unhandled},
  };
  for (const Case &c : cases) EXPECT_EQ(map_key(c.press, c.context), c.expected) << c.what;
}

// Layouts that type another script: the key's place decides, as the letters printed beside the
// Latin ones on such keyboards say. `latin` is what the platform finds at the key's place.
TEST(EditorKeys, OtherScriptsGoByTheKeysPlace) {
  // Builds a press that also carries the Latin character at the key's place. The text is decoded
  // from UTF-8 because nearly every row types a letter outside ASCII.
  const auto press = [](int key, const char *text, Qt::KeyboardModifiers held, char latin) {
    return KeyPress{key, QString::fromUtf8(text), held, latin};
  };
  // ASCII text is used first, and the key's place decides only when there is none. So a French A
  // on the Q key gives Arrow, although Q itself has no tool. The two Greek rows for sigma share
  // the key code 0x3a3 and differ by place: s saves and w closes, so the code cannot decide.
  // Ctrl+Ц has no text at all and still closes through its place. The context rules apply after
  // this lookup, so a pinned picture keeps copy but not undo.
  const Case cases[] = {
      {"Russian С on the C key chooses Callout", press(0x421, "с", none, 'c'), in_editor, command(7)},
      {"Russian М on the V key chooses Select", press(0x41c, "м", none, 'v'), in_editor, command(0)},
      {"Russian К on the R key chooses Rectangle", press(0x41a, "к", none, 'r'), in_editor, command(2)},
      {"Russian Shift+Ч on the X key chooses Crop", press(0x427, "Ч", shift, 'x'), in_editor, command(9)},
      {"Greek ψ on the C key chooses Callout", press(0x3a8, "ψ", none, 'c'), in_editor, command(7)},
      {"Greek ρ on the R key chooses Rectangle", press(0x3a1, "ρ", none, 'r'), in_editor, command(2)},
      {"Hangul ㅍ on the V key chooses Select", press(Qt::Key_V, "ㅍ", none, 'v'), in_editor, command(0)},
      {"Russian Ctrl+Я undoes", press(0x42f, "я", ctrl, 'z'), in_editor, command(11)},
      {"Russian Ctrl+Shift+Я redoes", press(0x42f, "Я", ctrl | shift, 'z'), in_editor, command(12)},
      {"Russian Ctrl+Ы saves", press(0x42b, "ы", ctrl, 's'), in_editor, command(13)},
      {"Russian Ctrl+Ц closes", press(0x426, "", ctrl, 'w'), in_editor, command(25)},
      {"Russian Ctrl+К rotates right", press(0x41a, "к", ctrl, 'r'), in_editor, command(19)},
      {"Greek Ctrl+ζ undoes", press(0x396, "ζ", ctrl, 'z'), in_editor, command(11)},
      {"Greek Ctrl+σ saves", press(0x3a3, "σ", ctrl, 's'), in_editor, command(13)},
      {"Greek Ctrl+ψ copies", press(0x3a8, "ψ", ctrl, 'c'), in_editor, command(14)},
      {"Greek Ctrl+ς closes", press(0x3a3, "ς", ctrl, 'w'), in_editor, command(25)},
      {"pinned Russian Ctrl+С copies", press(0x421, "с", ctrl, 'c'), pinned, command(14)},
      {"pinned Russian Ctrl+Я does nothing", press(0x42f, "я", ctrl, 'z'), pinned, unhandled},
      {"pinned Russian М chooses nothing", press(0x41c, "м", none, 'v'), pinned, unhandled},
      // Alt and Super combinations stay the desktop's, whatever the script.
      {"Russian Alt+М", press(0x41c, "м", alt, 'v'), in_editor, unhandled},
      // A key whose place has no tool: the digit row, a letter outside the tools table.
      {"Russian Й on the Q key", press(0x419, "й", none, 'q'), in_editor, unhandled},
      {"French à on the 0 key with Ctrl fits", press(Qt::Key_Agrave, "à", ctrl, '0'), in_editor, command(17)},
      // What a key types in ASCII comes first: a French minus on the 6 key zooms out.
      {"ASCII text before the place", press(Qt::Key_Minus, "-", ctrl, '6'), in_editor, command(15)},
      {"French A on the Q key is the Arrow", press(Qt::Key_A, "a", none, 'q'), in_editor, command(1)},
  };
  // The same map_key call as for the Latin tables, so the place lookup adds no separate path that
  // callers would have to choose.
  for (const Case &c : cases) EXPECT_EQ(map_key(c.press, c.context), c.expected) << c.what;
}

TEST(EditorLabels, ZoomTitleAndColourCode) {
  EXPECT_EQ(zoom_title(1.25), "125%");
  // Two steps of 1.25 make 1.5625; the label shows whole percents, so 156.25 becomes 156.
  EXPECT_EQ(zoom_title(1.25 * 1.25), "156%");
  EXPECT_EQ(zoom_title(0.05), "5%");
  // A zoom of 0 stands for fitting the image to the view, as in place(), and so is not shown as
  // 0%.
  EXPECT_EQ(zoom_title(0), "Fit");
  // The packed value holds alpha, blue, green and red from the top byte down, while the code lists
  // red first. The bytes 3C 39 E9 are therefore written in reverse, as E9 39 3C.
  EXPECT_EQ(colour_code(0xFF3C39E9), "#E9393C"); // the default colour
  EXPECT_EQ(colour_code(0x00FFFFFF), "#FFFFFF"); // alpha left out
  // Each channel keeps two digits, so 0C does not shrink to C, which would shift the ones after
  // it.
  EXPECT_EQ(colour_code(0xFF0A0B0C), "#0C0B0A");
}

// The scale is the smallest of 1, half the image width over the picture width, and half the image
// height over the picture height. The scaled picture is then centred on the image.
TEST(EditorInsert, PicturesAreCentredAtMostHalfTheImageAndNeverEnlarged) {
  struct {
    // The upper-case pair is the size of the image, the lower-case pair the size of the picture
    // being inserted.
    float W, H, w, h;
    // The top-left and bottom-right corners in image pixels.
    editor::document::Point first, second;
  } cases[] = {
      {1000, 800, 4000, 3000, {250, 212.5f}, {750, 587.5f}}, // scale 0.125
      {1000, 800, 100, 50, {450, 375}, {550, 425}},          // scale 1: never enlarged
      {1000, 800, 2000, 100, {250, 387.5f}, {750, 412.5f}},  // the width decides
      {1000, 800, 100, 3200, {493.75f, 200}, {506.25f, 600}}, // the height decides
  };
  // In the first row 500 / 4000 is 0.125 and 400 / 3000 is about 0.133, so the smaller 0.125 wins.
  // The picture becomes 500 by 375, and centring it on (500, 400) puts its corner at (250, 212.5).
  // In the last row the height gives 400 / 3200 = 0.125, so the picture is 12.5 by 400 and starts
  // at 493.75.
  for (const auto &c : cases) {
    const auto [first, second] = insert_points(c.W, c.H, c.w, c.h);
    // Exact comparison works because the expected coordinates are whole numbers or quarters, which
    // a float holds without rounding.
    EXPECT_EQ(first, c.first) << c.w << "x" << c.h;
    EXPECT_EQ(second, c.second) << c.w << "x" << c.h;
  }
}
