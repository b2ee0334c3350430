// The editor's keyboard tables, the zoom label, the colour code and where an inserted picture goes.

#include "editor/ui/insert_image.h"
#include "editor/ui/key_map.h"
#include "editor/ui/titles.h"

#include <gtest/gtest.h>

using namespace editor::ui;

namespace {

constexpr Qt::KeyboardModifiers none = Qt::NoModifier;
constexpr auto ctrl = Qt::ControlModifier;
constexpr auto shift = Qt::ShiftModifier;
constexpr auto alt = Qt::AltModifier;
constexpr auto super = Qt::MetaModifier;

// The text X11 delivers with Ctrl held is the control character of the letter.
QString control_of(char letter) { return QString(QChar(letter - 'a' + 1)); }

KeyAction command(int number) { return {KeyAction::Kind::command, number}; }
constexpr KeyAction unhandled{};
constexpr KeyAction clear{KeyAction::Kind::clear, -1};

struct Case {
  const char *what;
  KeyPress press;
  KeyContext context;
  KeyAction expected;
};

constexpr KeyContext in_editor{false, false};
constexpr KeyContext cropping{false, true};
constexpr KeyContext pinned{true, false};

} // namespace

TEST(EditorKeys, CommandChords) {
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
      {"Ctrl with a Cyrillic letter", {0x421, QString::fromUtf8("с"), ctrl}, in_editor, unhandled},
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
  for (const Case &c : cases) EXPECT_EQ(map_key(c.press, c.context), c.expected) << c.what;
}

TEST(EditorKeys, PlainKeys) {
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
      // The text decides, not the key's position: a Hangul or Cyrillic letter on the V key.
      {"Hangul on the V key", {Qt::Key_V, QString::fromUtf8("ㅍ"), none}, in_editor, unhandled},
      {"Cyrillic on the V key", {0x41c, QString::fromUtf8("м"), none}, in_editor, unhandled},
      {"a letter with an accent", {Qt::Key_Agrave, QString::fromUtf8("à"), none}, in_editor, unhandled},
      {"two characters at once", {Qt::Key_V, "va", none}, in_editor, unhandled},
      {"a key without text", {Qt::Key_F2, "", none}, in_editor, unhandled},
  };
  for (const Case &c : cases) EXPECT_EQ(map_key(c.press, c.context), c.expected) << c.what;
}

TEST(EditorLabels, ZoomTitleAndColourCode) {
  EXPECT_EQ(zoom_title(1.25), "125%");
  EXPECT_EQ(zoom_title(1.25 * 1.25), "156%");
  EXPECT_EQ(zoom_title(0.05), "5%");
  EXPECT_EQ(zoom_title(0), "Fit");
  EXPECT_EQ(colour_code(0xFF3C39E9), "#E9393C"); // the default colour
  EXPECT_EQ(colour_code(0x00FFFFFF), "#FFFFFF"); // alpha left out
  EXPECT_EQ(colour_code(0xFF0A0B0C), "#0C0B0A");
}

TEST(EditorInsert, PicturesAreCentredAtMostHalfTheImageAndNeverEnlarged) {
  struct {
    float W, H, w, h;
    editor::document::Point first, second;
  } cases[] = {
      {1000, 800, 4000, 3000, {250, 212.5f}, {750, 587.5f}}, // scale 0.125
      {1000, 800, 100, 50, {450, 375}, {550, 425}},          // scale 1: never enlarged
      {1000, 800, 2000, 100, {250, 387.5f}, {750, 412.5f}},  // the width decides
      {1000, 800, 100, 3200, {493.75f, 200}, {506.25f, 600}}, // the height decides
  };
  for (const auto &c : cases) {
    const auto [first, second] = insert_points(c.W, c.H, c.w, c.h);
    EXPECT_EQ(first, c.first) << c.w << "x" << c.h;
    EXPECT_EQ(second, c.second) << c.w << "x" << c.h;
  }
}
