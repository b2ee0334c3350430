// The editing session without a window: pointer input in image pixels becoming shapes, crops and
// edits, labels typed and ended, and what each change tells the views that follow it.

#include "editor/ui/session.h"
#include "support/editor_windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

using namespace editor::ui;
using editor::document::Document;
using editor::document::Item;
using editor::document::Point;
using editor::document::Shape;
using editor::document::Text;
namespace tool = editor::document::tool;

namespace {

raster::SharedImage plain(uint32_t w, uint32_t h) {
  raster::RgbaImage image(w, h);
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = i % 4 == 3 ? 255 : 200;
  return std::make_shared<const raster::RgbaImage>(std::move(image));
}

// The hit tolerance of a view showing the image at one point per pixel.
constexpr float kTolerance = 6;

// A press at the first point, moves through the others and a release where the last one is, as
// the canvas hands them on: the release position is given once more before the drag ends.
void stroke(Session &session, const std::vector<Point> &path, bool shift = false, int clicks = 1) {
  session.press(path.front(), kTolerance, clicks);
  for (size_t i = 1; i < path.size(); ++i) session.drag_to(path[i], shift);
  session.drag_to(path.back(), shift);
  session.release();
}

void click(Session &session, Point at, int clicks = 1) { stroke(session, {at}, false, clicks); }

class EditingSession : public testing_support::EditorWindowsTest {
protected:
  static std::unique_ptr<Session> editing(Document document) {
    return std::make_unique<Session>(std::move(document), Source::capture("Tovrane Shot 1.png"), nullptr,
                                     read_starting_style(), false);
  }
  static std::unique_ptr<Session> editing(uint32_t w, uint32_t h) { return editing(Document(plain(w, h))); }
};

struct PointerCase {
  const char *name;
  uint8_t tool;
  std::vector<Point> path;
  bool shift;
  std::vector<Point> added; // the new item's points; empty when nothing is added
};

std::ostream &operator<<(std::ostream &out, const PointerCase &c) { return out << c.name; }

class PointerShapes : public EditingSession, public ::testing::WithParamInterface<PointerCase> {};

} // namespace

TEST_P(PointerShapes, BecomeTheItemTheToolDraws) {
  const PointerCase &c = GetParam();
  auto session = editing(800, 600);
  session->set_tool(c.tool);
  stroke(*session, c.path, c.shift);
  const auto &items = session->document().items;
  if (c.added.empty()) {
    EXPECT_TRUE(items.empty());
    return;
  }
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(std::get<Shape>(items[0].content).kind, c.tool);
  EXPECT_EQ(items[0].style, session->style());
  ASSERT_EQ(items[0].points.size(), c.added.size());
  for (size_t i = 0; i < c.added.size(); ++i) {
    EXPECT_NEAR(items[0].points[i].x, c.added[i].x, 0.01) << i;
    EXPECT_NEAR(items[0].points[i].y, c.added[i].y, 0.01) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Session, PointerShapes,
    ::testing::Values(
        PointerCase{"a rectangle with Shift keeps a square", tool::rectangle, {{100, 100}, {130, 60}, {150, 20}}, true,
                    {{100, 100}, {150, 50}}},
        PointerCase{"a line with Shift at 30 degrees snaps to 45 with its length", tool::line,
                    {{100, 100}, {100 + 86.60254f, 50}}, true, {{100, 100}, {100 + 70.71068f, 100 - 70.71068f}}},
        PointerCase{"an ellipse spans the drag", tool::ellipse, {{300, 200}, {250, 260}}, false,
                    {{300, 200}, {250, 260}}},
        PointerCase{"a blur spans the drag", tool::blur, {{10, 10}, {60, 40}}, false, {{10, 10}, {60, 40}}},
        PointerCase{"the pen keeps every point", tool::pen, {{10, 10}, {20, 15}, {30, 10}}, false,
                    {{10, 10}, {20, 15}, {30, 10}, {30, 10}}},
        PointerCase{"an arrow press without movement adds nothing", tool::arrow, {{200, 200}}, false, {}},
        PointerCase{"a pen press without movement adds a dot", tool::pen, {{200, 200}}, false,
                    {{200, 200}, {200, 200}}}),
    [](const ::testing::TestParamInfo<PointerCase> &info) { return "Case" + std::to_string(info.index); });

TEST_F(EditingSession, ACropRectangleWaitsAndIsMovedResizedDiscardedOrApplied) {
  auto session = editing(800, 600);
  session->set_tool(tool::crop);

  stroke(*session, {{300, 300}, {300.4f, 340}});
  EXPECT_FALSE(session->crop()) << "less than a pixel wide";

  stroke(*session, {{100, 100}, {400, 300}});
  ASSERT_TRUE(session->crop());
  EXPECT_EQ(*session->crop(), (Box{100, 100, 400, 300}));
  EXPECT_TRUE(session->document().items.empty()) << "cropping waits for Apply Crop";

  // Inside, a drag moves it; its right edge dragged alone widens it.
  stroke(*session, {{250, 200}, {280, 220}});
  EXPECT_EQ(*session->crop(), (Box{130, 120, 430, 320}));
  stroke(*session, {{430, 220}, {480, 250}});
  EXPECT_EQ(*session->crop(), (Box{130, 120, 480, 320}));

  // A press outside discards it.
  click(*session, {600, 500});
  EXPECT_FALSE(session->crop());

  // A double press inside applies it.
  stroke(*session, {{100, 100}, {400, 300}});
  click(*session, {200, 200}, 2);
  EXPECT_FALSE(session->crop());
  EXPECT_EQ(session->document().image->width, 300u);
  EXPECT_EQ(session->document().image->height, 200u);
}

TEST_F(EditingSession, ACalloutTakesTwoPressesAndKeepsItsAnchorWhenEditedAgain) {
  auto session = editing(800, 600);
  session->set_tool(tool::callout);
  click(*session, {150, 150});
  ASSERT_EQ(session->callout(), std::optional<Point>(Point{150, 150}));
  EXPECT_FALSE(session->label_state()) << "the first press only chooses the tail's tip";

  click(*session, {350, 300});
  ASSERT_TRUE(session->label_state());
  EXPECT_FALSE(session->callout());
  EXPECT_EQ(session->label_state()->anchor, std::optional<Point>(Point{150, 150}));
  EXPECT_EQ(session->label_state()->origin, (Point{350, 300}));
  session->set_label_text("Look");
  session->finish_label(true);
  const auto &items = session->document().items;
  ASSERT_EQ(items.size(), 1u);
  const Item first = items[0];
  EXPECT_EQ(std::get<Text>(first.content).text, "Look");
  EXPECT_TRUE(std::get<Text>(first.content).callout);
  EXPECT_EQ(std::get<Text>(first.content).anchor, (Point{150, 150}));
  EXPECT_EQ(first.points[0], (Point{350, 300}));

  // A double press on it opens it again with its text; the anchor and the corner stay.
  const Box box = first.bounds();
  click(*session, {(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2}, 2);
  ASSERT_TRUE(session->label_state());
  EXPECT_EQ(session->label_state()->text, "Look");
  EXPECT_EQ(session->label_state()->target, LabelState::Target::EditAgain);
  session->set_label_text("Look!");
  session->finish_label(true);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(std::get<Text>(items[0].content).text, "Look!");
  EXPECT_EQ(std::get<Text>(items[0].content).anchor, (Point{150, 150}));
  EXPECT_EQ(items[0].points[0], first.points[0]);
}

TEST_F(EditingSession, ASelectPressOnACalloutsAnchorDragsTheAnchorEvenOnAHandle) {
  const raster::SharedImage pixels = plain(40, 20);
  Document document(plain(800, 600));
  // The tail's tip on the box's bottom-right corner, where the corner handle also is.
  document.add(Item{{{100, 100}, {140, 120}}, Text{"Tip", pixels, true, {140, 120}}, editor::document::Style{}});
  auto session = editing(std::move(document));
  session->set_tool(tool::select);
  ASSERT_EQ(session->document().selection, std::optional<size_t>(0));

  stroke(*session, {{140, 120}, {190, 150}});
  const Item &item = session->document().items[0];
  EXPECT_EQ(std::get<Text>(item.content).anchor, (Point{190, 150}));
  EXPECT_EQ(item.bounds(), (Box{100, 100, 140, 120})) << "the box stays";
}

TEST_F(EditingSession, ALabelEndsOnlyWhereItShould) {
  auto session = editing(800, 600);
  session->set_tool(tool::text);
  const auto &items = session->document().items;

  // Blanks add nothing; a cancelled label adds nothing.
  click(*session, {100, 100});
  ASSERT_TRUE(session->label_state());
  EXPECT_FALSE(session->label_state()->anchor);
  session->set_label_text("  \n ");
  session->finish_label(true);
  EXPECT_FALSE(session->label_state());
  EXPECT_TRUE(items.empty());
  click(*session, {100, 100});
  session->set_label_text("abc");
  session->finish_label(false);
  EXPECT_TRUE(items.empty());

  // While a label is typed, keys are the field's: no tool letter, no other shortcut.
  click(*session, {100, 400});
  EXPECT_FALSE(session->keyboard({Qt::Key_R, "r", {}}));
  EXPECT_FALSE(session->keyboard({Qt::Key_Z, "\x1a", Qt::ControlModifier}));
  EXPECT_FALSE(session->keyboard({0x41a, "к", {}, 'r'}));
  EXPECT_EQ(session->tool(), tool::text);
  EXPECT_TRUE(session->label_state());

  // A press elsewhere ends the label, kept, and starts nothing else.
  session->set_label_text("Two");
  click(*session, {500, 400});
  EXPECT_FALSE(session->label_state());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(std::get<Text>(items[0].content).text, "Two");
  EXPECT_EQ(items[0].points[0], (Point{100, 400}));

  // A command ends it too, kept, before it acts.
  click(*session, {300, 200});
  session->set_label_text("Three");
  session->command(Command::Select);
  EXPECT_EQ(items.size(), 2u);
  EXPECT_EQ(session->tool(), tool::select);
}

// Ctrl+W closes while a label is typed (as Ctrl+S saves), the label going into the document first.
TEST_F(EditingSession, CloseKeyWhileALabelIsTypedKeepsTheLabelFirst) {
  auto session = editing(800, 600);
  session->set_tool(tool::text);
  const auto &items = session->document().items;
  std::vector<size_t> items_when_closing;
  QObject::connect(session.get(), &Session::close_asked, [&] { items_when_closing.push_back(items.size()); });
  click(*session, {100, 100});
  session->set_label_text("Bye");
  EXPECT_TRUE(session->keyboard({Qt::Key_W, "\x17", Qt::ControlModifier}));
  EXPECT_FALSE(session->label_state());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(std::get<Text>(items[0].content).text, "Bye");
  EXPECT_EQ(items_when_closing, std::vector<size_t>{1});
}

TEST_F(EditingSession, EachChangeSaysWhatItTouched) {
  auto session = editing(400, 300);
  Changes last;
  QObject::connect(session.get(), &Session::changed, [&](Changes what) { last = what; });

  session->set_tool(tool::rectangle);
  EXPECT_TRUE(last & Change::tool);
  session->press({10, 10}, kTolerance, 1);
  EXPECT_EQ(last, Changes(Change::marks));
  // Moves during a drag touch only the pointer: views repaint the previews, the buttons stay.
  session->drag_to({60, 40}, false);
  EXPECT_EQ(last, Changes(Change::pointer));
  session->drag_to({80, 50}, true);
  EXPECT_EQ(last, Changes(Change::pointer));
  // The release shows the document anew.
  session->release();
  EXPECT_TRUE(last & Change::picture);
  EXPECT_FALSE(session->shown().isNull());
  EXPECT_EQ(session->shown().size(), QSize(400, 300));

  session->set_zoom(2);
  EXPECT_EQ(last, Changes(Change::zoom));
  EXPECT_EQ(session->zoom(), 2);

  session->set_tool(tool::text);
  session->press({200, 200}, kTolerance, 1);
  EXPECT_TRUE(last & Change::marks);
  ASSERT_TRUE(session->label_state());
  session->finish_label(false);
  EXPECT_EQ(last, Changes(Change::label));

  session->command(Command::Undo);
  EXPECT_TRUE(last & Change::picture);
  EXPECT_TRUE(session->document().items.empty());
}
