// Editor and pinned windows on a real X server, driven by real pointer and key events (xdotool)
// and judged on the document and on the pixels the server shows.
#include "editor/document.h"
#include "editor/ui/canvas.h"
#include "editor/ui/labels.h"
#include "editor/ui/open.h"
#include "editor/ui/session.h"
#include "editor/ui/style_settings.h"
#include "editor/ui/windows.h"
#include "platform/defaults.h"
#include "support/editor_windows.h"
#include "support/modal_answers.h"
#include "support/test_support.h"
#include "support/x11_clients.h"
#include "toast/toast.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QProcess>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>

using namespace std::chrono_literals;
using namespace editor::ui;
using editor::document::Item;
using editor::document::Shape;
using editor::document::Text;
using testing_support::pump_for;
using testing_support::pump_until;
using testing_support::xdotool;
namespace tool = editor::document::tool;

namespace {

// Light panels with a darker grid, so that a scaled view and every annotation stand out.
raster::SharedImage picture(uint32_t w, uint32_t h) {
  raster::RgbaImage image(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t *p = image.at(x, y);
      const bool grid = x % 100 < 2 || y % 100 < 2;
      p[0] = grid ? 150 : uint8_t(225 + (x * 30) / std::max(w, 1u));
      p[1] = grid ? 160 : 232;
      p[2] = grid ? 175 : uint8_t(240 - (y * 20) / std::max(h, 1u));
      p[3] = 255;
    }
  return std::make_shared<const raster::RgbaImage>(std::move(image));
}

std::string n(double v) { return std::to_string(int(std::lround(v))); }

// The colour the X server shows at a global point.
QColor shown_at(QPoint global) {
  const QImage pixel = QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage();
  return pixel.pixelColor(0, 0);
}

void keep_screenshot(QWidget *window, const std::string &name) {
  const QRect frame = window->frameGeometry();
  QGuiApplication::primaryScreen()
      ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
      .save(QString::fromStdString(testing_support::artefact_path(name).string()));
}

bool near_colour(const QColor &a, const QColor &b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// The server's keyboard layout for the span of a test; the US layout again afterwards, whatever
// the test did.
class KeyboardLayout {
public:
  ~KeyboardLayout() { testing_support::run_program({"setxkbmap", "us"}); }
  static bool use(const std::string &name) { return testing_support::run_program({"setxkbmap", name}); }
};

// An X server of its own with no window manager, for as long as the object lives. The server picks
// a free display number itself and tells it once it listens.
class BareDisplay {
public:
  BareDisplay() {
    server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "+extension", "XTEST",
                           "-ac"});
    QByteArray said;
    while (!said.contains('\n') && server_.waitForReadyRead(10000)) said += server_.readAllStandardOutput();
    if (said.contains('\n')) name_ = ":" + said.trimmed().toStdString();
  }
  ~BareDisplay() {
    server_.kill();
    server_.waitForFinished();
  }
  BareDisplay(const BareDisplay &) = delete;
  BareDisplay &operator=(const BareDisplay &) = delete;
  const std::string &name() const { return name_; }

private:
  QProcess server_;
  std::string name_;
};

class EditorWindowX11 : public testing_support::EditorWindowsTest {
protected:
  void TearDown() override {
    EditorWindowsTest::TearDown();
    WINDOWS.clear();
    pump_for(30ms);
  }

  // Opens a window on `image` and waits until it is shown and has the keyboard.
  Canvas *open(raster::SharedImage image, bool pinned = false, const std::string &name = "Tovrane Shot test.png") {
    return open(editor::document::Document(std::move(image)), pinned, name);
  }
  Canvas *open(editor::document::Document document, bool pinned = false, const std::string &name = "Tovrane Shot test.png") {
    const auto before = WINDOWS;
    const auto opened = open_window(Source::capture(name), pinned, nullptr, std::move(document));
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error());
    QWidget *window = nullptr;
    for (const auto &[address, w] : WINDOWS)
      if (!before.count(address)) window = w.get();
    EXPECT_NE(window, nullptr);
    if (!window) return nullptr;
    EXPECT_TRUE(pump_until([window] { return window->isActiveWindow() && window->windowHandle()->isExposed(); }, 5s));
    pump_for(50ms);
    return canvas_of(window);
  }

  static EditorChrome *chrome(Canvas *canvas) { return qobject_cast<EditorChrome *>(canvas->window()); }
  static QAbstractButton *tool_button(Canvas *canvas, uint8_t t) { return chrome(canvas)->tool_buttons().at(t); }

  static QPoint at(Canvas *canvas, Point image_point) {
    return canvas->mapToGlobal(canvas->placement().to_view(image_point)).toPoint();
  }
  static Point image_at(Canvas *canvas, QPoint global) {
    return canvas->image_point(canvas->mapFromGlobal(QPointF(global))).value_or(Point{-1, -1});
  }

  // A press at `from`, moves through the middle to `to`, and a release, with `modifier` held.
  static void drag(QPoint from, QPoint to, const std::string &modifier = "") {
    std::vector<std::string> a = {"mousemove", n(from.x()), n(from.y())};
    if (!modifier.empty()) a.insert(a.end(), {"keydown", modifier});
    a.insert(a.end(), {"mousedown", "1", "mousemove", n((from.x() + to.x()) / 2.0 + 1),
                       n((from.y() + to.y()) / 2.0 + 1), "mousemove", n(to.x()), n(to.y()), "mouseup", "1"});
    if (!modifier.empty()) a.insert(a.end(), {"keyup", modifier});
    ASSERT_TRUE(xdotool(a));
  }
  static void click(QPoint where, int repeat = 1) {
    ASSERT_TRUE(xdotool({"mousemove", n(where.x()), n(where.y()), "click", "--repeat", std::to_string(repeat),
                     "--delay", "60", "1"}));
  }
  static void press_button(QAbstractButton *button) {
    click(button->mapToGlobal(button->rect().center()));
    pump_for(50ms);
  }
  static size_t items(Canvas *c) { return c->session().document().items.size(); }
  // What the label field holds; "(no field)" when no label is being typed.
  static QString field_text(Canvas *c) { return c->label_field() ? c->label_field()->text() : QStringLiteral("(no field)"); }
  static std::string text_of(Canvas *c, size_t index) {
    return std::get<Text>(c->session().document().items.at(index).content).text;
  }
  static bool typing(Canvas *c) { return c->label_field() && c->label_field()->hasFocus(); }
  static bool wait_items(Canvas *c, size_t count) { return pump_until([&] { return items(c) == count; }, 3s); }
};

} // namespace

TEST_F(EditorWindowX11, OpensTitledAtItsSizeWithTheSavedToolAndIsForgottenAfterClosing) {
  platform::Defaults::standard().set_string(kToolKey, "rect");
  Canvas *canvas = open(picture(1000, 700), false, "Tovrane Shot 2026-12-17 at 10.00.00.png");
  ASSERT_NE(canvas, nullptr);
  QWidget *window = canvas->window();
  EXPECT_EQ(window->windowTitle(), "Tovrane Shot 2026-12-17 at 10.00.00.png");
  EXPECT_EQ(window->size(), QSize(864, 652));
  EXPECT_FALSE(window->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(canvas->session().tool(), tool::rectangle);
  const auto &tool_buttons = chrome(canvas)->tool_buttons();
  ASSERT_EQ(tool_buttons.size(), 10u);
  EXPECT_TRUE(tool_buttons[2]->isChecked());
  const char *tips[] = {"Select (v)", "Arrow (a)", "Rectangle (r)", "Ellipse (o)", "Line (l)",
                        "Pen (p)",    "Text (t)",  "Callout (c)",   "Blur (b)",    "Crop (x)"};
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(tool_buttons[i]->toolTip(), tips[i]);
  // The tool column stays 48 points wide and the bar 46 high; the canvas fills the rest.
  const QPoint canvas_origin = canvas->parentWidget()->mapTo(window, QPoint(0, 0));
  EXPECT_EQ(canvas_origin, QPoint(48, 46));
  EXPECT_EQ(chrome(canvas)->zoom_label()->text(), "Fit");

  // A tool chosen with its button is what the next window starts with.
  press_button(tool_buttons[4]);
  EXPECT_EQ(canvas->session().tool(), tool::line);
  EXPECT_TRUE(tool_buttons[4]->isChecked());
  EXPECT_FALSE(tool_buttons[2]->isChecked());
  EXPECT_EQ(platform::Defaults::standard().string(kToolKey), std::optional<std::string>("line"));

  // Closing: the window is still kept while its close is handled, and forgotten right after.
  const QWidget *address = window;
  window->close();
  EXPECT_EQ(WINDOWS.count(address), 1u);
  EXPECT_TRUE(pump_until([&] { return WINDOWS.count(address) == 0; }, 2s));

  Canvas *next = open(picture(600, 400));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->session().tool(), tool::line);
  EXPECT_EQ(next->window()->size(), QSize(610, 430));
}

TEST_F(EditorWindowX11, ShapesFollowThePointerShiftAndTheImageEdge) {
  Canvas *canvas = open(picture(800, 600));
  ASSERT_NE(canvas, nullptr);
  const float scale = float(canvas->placement().scale);

  // Rectangle with Shift: a square, drawn in the style's colour.
  press_button(tool_button(canvas, tool::rectangle));
  const QPoint a = at(canvas, {200, 300});
  const QPoint b = a + QPoint(50, -80);
  drag(a, b, "shift");
  ASSERT_TRUE(wait_items(canvas, 1));
  const Item &square = canvas->session().document().items.back();
  const Point start = image_at(canvas, a);
  const Point end = constrain(tool::rectangle, start, image_at(canvas, b));
  ASSERT_EQ(square.points.size(), 2u);
  EXPECT_NEAR(square.points[1].x, end.x, 0.01);
  EXPECT_NEAR(square.points[1].y, end.y, 0.01);
  EXPECT_NEAR(square.points[1].x - square.points[0].x, -(square.points[1].y - square.points[0].y), 0.01);
  EXPECT_EQ(std::get<Shape>(square.content).kind, tool::rectangle);
  pump_for(100ms);
  const QPoint edge = at(canvas, {square.points[0].x, (square.points[0].y + square.points[1].y) / 2});
  EXPECT_TRUE(near_colour(shown_at(edge), QColor(233, 57, 60), 40)) << shown_at(edge).name().toStdString();

  // Line with Shift at about 30 degrees: snapped to 45 with the same length.
  press_button(tool_button(canvas, tool::line));
  const QPoint c = at(canvas, {300, 450});
  const QPoint d = c + QPoint(87, -50);
  drag(c, d, "shift");
  ASSERT_TRUE(wait_items(canvas, 2));
  const Item &line = canvas->session().document().items.back();
  const float dx = line.points[1].x - line.points[0].x;
  const float dy = line.points[1].y - line.points[0].y;
  EXPECT_NEAR(dx, -dy, 0.01);
  EXPECT_NEAR(std::hypot(dx, dy), std::hypot(87.0, 50.0) / scale, 1.5 / scale);

  // A press without movement: nothing with the Arrow, a two-point dot with the Pen.
  press_button(tool_button(canvas, tool::arrow));
  click(at(canvas, {500, 100}));
  pump_for(150ms);
  EXPECT_EQ(items(canvas), 2u);
  press_button(tool_button(canvas, tool::pen));
  click(at(canvas, {500, 100}));
  ASSERT_TRUE(wait_items(canvas, 3));
  EXPECT_EQ(canvas->session().document().items.back().points.size(), 2u);

  // A drag that leaves the image ends on its edge; a press outside the image does nothing.
  press_button(tool_button(canvas, tool::ellipse));
  drag(at(canvas, {700, 500}), at(canvas, {900, 700}));
  ASSERT_TRUE(wait_items(canvas, 4));
  EXPECT_EQ(canvas->session().document().items.back().points[1], (Point{800, 600}));
  const QPoint outside = canvas->mapToGlobal(QPoint(canvas->width() / 2, 2));
  if (canvas->placement().image.top() > 4) {
    drag(outside, outside + QPoint(40, 40));
    pump_for(150ms);
    EXPECT_EQ(items(canvas), 4u);
  }
}

TEST_F(EditorWindowX11, SelectMovesScalesAndResizesItems) {
  editor::document::Document document(picture(800, 600));
  document.add(Item{{{100, 100}, {200, 150}}, Shape{tool::rectangle}, editor::document::Style{}});
  document.selection.reset();
  Canvas *canvas = open(std::move(document));
  ASSERT_NE(canvas, nullptr);
  canvas->session().set_zoom(1);
  const auto &doc = canvas->session().document();
  ASSERT_TRUE(canvas->session().refresh().ok());
  press_button(tool_button(canvas, tool::select));

  // A press on the outline selects; dragging the bottom-right corner scales about the opposite one.
  click(at(canvas, {150, 100}));
  ASSERT_TRUE(pump_until([&] { return doc.selection == std::optional<size_t>(0); }, 2s));
  drag(at(canvas, {200, 150}), at(canvas, {300, 150}));
  ASSERT_TRUE(pump_until([&] { return doc.items[0].bounds().x1 > 201; }, 2s));
  const Box scaled = doc.items[0].bounds();
  EXPECT_NEAR(scaled.x0, 100, 0.01);
  EXPECT_NEAR(scaled.y0, 100, 0.01);
  EXPECT_NEAR(scaled.x1, 280, 0.6);
  EXPECT_NEAR(scaled.y1, 190, 0.6);

  // The left edge dragged far past the right edge leaves a box one pixel wide.
  drag(at(canvas, {scaled.x0, (scaled.y0 + scaled.y1) / 2}), at(canvas, {700, (scaled.y0 + scaled.y1) / 2}));
  ASSERT_TRUE(pump_until([&] { return doc.items[0].bounds().x1 - doc.items[0].bounds().x0 < 2; }, 2s));
  EXPECT_NEAR(doc.items[0].bounds().x1 - doc.items[0].bounds().x0, 1, 0.01);
  EXPECT_EQ(doc.undo.size(), 3u) << "the add and the two drags";

  // A drag from inside the box moves the whole item.
  const Box before = doc.items[0].bounds();
  drag(at(canvas, {before.x0 + 0.5f, before.y0 + 20}), at(canvas, {before.x0 + 40.5f, before.y0 + 50}));
  ASSERT_TRUE(pump_until([&] { return doc.items[0].bounds().y0 > before.y0 + 1; }, 2s));
  EXPECT_NEAR(doc.items[0].bounds().x0 - before.x0, 40, 0.01);
  EXPECT_NEAR(doc.items[0].bounds().y0 - before.y0, 30, 0.01);
  EXPECT_NEAR(doc.items[0].bounds().x1 - doc.items[0].bounds().x0, before.x1 - before.x0, 0.01);

  // A press on empty space clears the selection and starts no drag.
  click(at(canvas, {600, 500}));
  ASSERT_TRUE(pump_until([&] { return !doc.selection; }, 2s));
  EXPECT_FALSE(canvas->session().drag());
}

TEST_F(EditorWindowX11, CropRectangleWaitsForApplyAndCanBeMovedAndResized) {
  Canvas *canvas = open(picture(800, 600));
  ASSERT_NE(canvas, nullptr);
  canvas->session().set_zoom(1);
  press_button(tool_button(canvas, tool::crop));
  QAbstractButton *apply = chrome(canvas)->apply_crop_button();
  EXPECT_TRUE(apply->isHidden());

  // A drag smaller than a pixel leaves no pending crop.
  drag(at(canvas, {300, 300}), at(canvas, {300.4f, 340}));
  pump_for(150ms);
  EXPECT_FALSE(canvas->session().crop());

  drag(at(canvas, {100, 100}), at(canvas, {400, 300}));
  ASSERT_TRUE(pump_until([&] { return canvas->session().crop().has_value(); }, 2s));
  const Box first = *canvas->session().crop();
  EXPECT_NEAR(first.x1 - first.x0, 300, 1);
  EXPECT_NEAR(first.y1 - first.y0, 200, 1);
  EXPECT_FALSE(apply->isHidden());
  EXPECT_TRUE(canvas->session().document().items.empty()) << "cropping waits for Apply Crop";
  pump_for(100ms);
  // Outside the crop rectangle the picture is dimmed; inside it is not.
  const QColor inside = shown_at(at(canvas, {250, 150}));
  const QColor outside = shown_at(at(canvas, {250, 450}));
  EXPECT_GT(inside.lightness(), outside.lightness() + 30);

  // Inside the rectangle a drag moves it; its right edge dragged alone widens it.
  drag(at(canvas, {250, 200}), at(canvas, {280, 220}));
  ASSERT_TRUE(pump_until([&] { return canvas->session().crop()->x0 > first.x0 + 10; }, 2s));
  const Box moved = *canvas->session().crop();
  EXPECT_NEAR(moved.x0 - first.x0, 30, 1);
  EXPECT_NEAR(moved.y0 - first.y0, 20, 1);
  EXPECT_NEAR(moved.x1 - moved.x0, 300, 0.01);
  drag(at(canvas, {moved.x1, (moved.y0 + moved.y1) / 2}), at(canvas, {moved.x1 + 50, (moved.y0 + moved.y1) / 2 + 30}));
  ASSERT_TRUE(pump_until([&] { return canvas->session().crop()->x1 > moved.x1 + 10; }, 2s));
  EXPECT_NEAR(canvas->session().crop()->x1 - moved.x1, 50, 1);
  EXPECT_EQ(canvas->session().crop()->y1, moved.y1);

  // A press outside discards it.
  click(at(canvas, {560, 420}));
  ASSERT_TRUE(pump_until([&] { return !canvas->session().crop(); }, 2s));
  EXPECT_TRUE(apply->isHidden());
}

TEST_F(EditorWindowX11, CalloutTakesTwoPressesAndKeepsItsAnchorWhenEditedAgain) {
  Canvas *canvas = open(picture(800, 600));
  ASSERT_NE(canvas, nullptr);
  press_button(tool_button(canvas, tool::callout));
  const QPoint tip = at(canvas, {150, 150});
  click(tip);
  ASSERT_TRUE(pump_until([&] { return canvas->session().callout().has_value(); }, 2s));
  EXPECT_FALSE(canvas->session().label_state());
  const Point anchor = *canvas->session().callout();

  const QPoint where = at(canvas, {350, 300});
  click(where);
  ASSERT_TRUE(pump_until([&] { return typing(canvas); }, 2s));
  EXPECT_EQ(canvas->session().label_state()->anchor, std::optional<Point>(anchor));
  EXPECT_EQ(canvas->label_field()->placeholderText(), "Callout text");
  ASSERT_TRUE(xdotool({"type", "--delay", "20", "Look"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(wait_items(canvas, 1));
  const Item first = canvas->session().document().items[0];
  const Text &text = std::get<Text>(first.content);
  EXPECT_EQ(text.text, "Look");
  EXPECT_TRUE(text.callout);
  EXPECT_EQ(text.anchor, anchor);

  // A double press on the label opens it again with its text; the anchor and corner stay.
  const Box box = first.bounds();
  click(at(canvas, {(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2}), 2);
  ASSERT_TRUE(pump_until([&] { return typing(canvas); }, 2s));
  EXPECT_EQ(canvas->label_field()->text(), "Look");
  ASSERT_TRUE(xdotool({"key", "End", "exclam", "Return"}));
  ASSERT_TRUE(pump_until([&] { return std::get<Text>(canvas->session().document().items[0].content).text == "Look!"; }, 3s));
  const Item &again = canvas->session().document().items[0];
  EXPECT_EQ(std::get<Text>(again.content).anchor, anchor);
  EXPECT_EQ(again.points[0], first.points[0]);
  EXPECT_EQ(items(canvas), 1u);
}

TEST_F(EditorWindowX11, LabelFieldEndsOnlyWhereItShould) {
  Canvas *canvas = open(picture(800, 600));
  ASSERT_NE(canvas, nullptr);
  press_button(tool_button(canvas, tool::text));
  const QPoint where = at(canvas, {100, 100});
  const auto open_field = [&](QPoint at_point) {
    click(at_point);
    return pump_until([&] { return typing(canvas); }, 2s);
  };

  // Blanks and Return add nothing; Escape discards typed text.
  ASSERT_TRUE(open_field(where));
  EXPECT_EQ(canvas->label_field()->placeholderText(), "Annotation text");
  ASSERT_TRUE(xdotool({"type", "   "}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(pump_until([&] { return !canvas->session().label_state(); }, 2s));
  EXPECT_EQ(items(canvas), 0u);
  ASSERT_TRUE(open_field(where));
  ASSERT_TRUE(xdotool({"type", "abc"}));
  pump_for(100ms);
  keep_screenshot(canvas->window(), "editor-label-field.png");
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  ASSERT_TRUE(pump_until([&] { return !canvas->session().label_state(); }, 2s));
  EXPECT_EQ(items(canvas), 0u);

  // While an input method composes a syllable, Return is not the field's.
  ASSERT_TRUE(open_field(where));
  LabelField *field = canvas->label_field();
  QInputMethodEvent composing(QStringLiteral("하"), {});
  QCoreApplication::sendEvent(field, &composing);
  EXPECT_TRUE(field->composing());
  ASSERT_TRUE(xdotool({"key", "Return"}));
  pump_for(200ms);
  EXPECT_TRUE(canvas->session().label_state().has_value()) << "Return during composition ended the label";
  QInputMethodEvent committed;
  committed.setCommitString(QStringLiteral("한"));
  QCoreApplication::sendEvent(field, &committed);
  EXPECT_FALSE(field->composing());
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(wait_items(canvas, 1));
  EXPECT_NE(std::get<Text>(canvas->session().document().items[0].content).text.find("한"), std::string::npos);

  // Tab ends the label like Return.
  ASSERT_TRUE(open_field(at(canvas, {400, 100})));
  ASSERT_TRUE(xdotool({"type", "Tab"}));
  ASSERT_TRUE(xdotool({"key", "Tab"}));
  ASSERT_TRUE(wait_items(canvas, 2));
  EXPECT_EQ(std::get<Text>(canvas->session().document().items[1].content).text, "Tab");

  // A press on the canvas while a label is open commits it and starts nothing else.
  ASSERT_TRUE(open_field(at(canvas, {100, 400})));
  ASSERT_TRUE(xdotool({"type", "Two"}));
  click(at(canvas, {500, 400}));
  ASSERT_TRUE(wait_items(canvas, 3));
  pump_for(100ms);
  EXPECT_FALSE(canvas->session().label_state());
  EXPECT_EQ(items(canvas), 3u);
}

TEST_F(EditorWindowX11, WheelWithControlZoomsWithinTheLimitsAroundThePointer) {
  Canvas *canvas = open(picture(800, 600));
  ASSERT_NE(canvas, nullptr);
  const QPoint pointer = at(canvas, {300, 200});
  const Point under = image_at(canvas, pointer);
  ASSERT_TRUE(xdotool({"mousemove", n(pointer.x()), n(pointer.y()), "keydown", "ctrl", "click", "4", "keyup", "ctrl"}));
  ASSERT_TRUE(pump_until([&] { return canvas->session().zoom() > 0; }, 2s));
  const double fitted = canvas->session().zoom() / std::exp(0.015 * 15);
  EXPECT_GT(fitted, 0.5);
  pump_for(100ms);
  keep_screenshot(canvas->window(), "editor-zoomed.png");
  const Point still = image_at(canvas, pointer);
  EXPECT_NEAR(still.x, under.x, 2);
  EXPECT_NEAR(still.y, under.y, 2);

  ASSERT_TRUE(xdotool({"keydown", "ctrl", "click", "--repeat", "25", "--delay", "5", "4", "keyup", "ctrl"}));
  ASSERT_TRUE(pump_until([&] { return canvas->session().zoom() == 8; }, 3s)) << canvas->session().zoom();
  EXPECT_EQ(chrome(canvas)->zoom_label()->text(), "800%");
  ASSERT_TRUE(xdotool({"keydown", "ctrl", "click", "--repeat", "40", "--delay", "5", "5", "keyup", "ctrl"}));
  ASSERT_TRUE(pump_until([&] { return canvas->session().zoom() == 0.05; }, 3s)) << canvas->session().zoom();
  EXPECT_EQ(chrome(canvas)->zoom_label()->text(), "5%");

  // Without a modifier the wheel leaves the zoom alone.
  ASSERT_TRUE(xdotool({"click", "4"}));
  pump_for(150ms);
  EXPECT_EQ(canvas->session().zoom(), 0.05);
}

TEST_F(EditorWindowX11, PinnedWindowFloatsOnEveryDesktopAndMovesWithThePicture) {
  Canvas *canvas = open(picture(1200, 800), true, "Tovrane Shot pinned.png");
  ASSERT_NE(canvas, nullptr);
  QWidget *window = canvas->window();
  EXPECT_EQ(window->size(), QSize(600, 400));
  EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(qobject_cast<EditorChrome *>(window), nullptr) << "no tools";
  EXPECT_TRUE(window->isActiveWindow()) << "the pinned window takes the keyboard";

  // What the window manager was told.
  const std::string id = std::to_string(window->winId());
  QString properties;
  EXPECT_TRUE(pump_until(
      [&] {
        QProcess xprop;
        xprop.start("xprop", {"-id", QString::fromStdString(id), "_NET_WM_STATE", "_NET_WM_DESKTOP"});
        xprop.waitForFinished(2000);
        properties = QString::fromUtf8(xprop.readAllStandardOutput());
        // Window managers without sticky windows (openbox) show them on all desktops instead.
        return properties.contains("_NET_WM_STATE_ABOVE") && properties.contains("_NET_WM_DESKTOP(CARDINAL) = 4294967295");
      },
      3s))
      << properties.toStdString();
  pump_for(200ms);
  QGuiApplication::primaryScreen()
      ->grabWindow(0, window->x(), window->y(), window->width(), window->height())
      .save(QString::fromStdString(testing_support::artefact_path("pinned-window.png").string()));

  // Zoom gestures do nothing; dragging the picture moves the window.
  const QPoint middle = window->mapToGlobal(QPoint(300, 200));
  ASSERT_TRUE(xdotool({"mousemove", n(middle.x()), n(middle.y()), "keydown", "ctrl", "click", "4", "keyup", "ctrl"}));
  pump_for(100ms);
  EXPECT_EQ(canvas->session().zoom(), 0);
  const QPoint before = window->pos();
  ASSERT_TRUE(xdotool({"mousemove", n(middle.x()), n(middle.y()), "mousedown", "1", "sleep", "0.1", "mousemove",
                   n(middle.x() + 60), n(middle.y() + 30), "sleep", "0.1", "mousemove",
                   n(middle.x() + 120), n(middle.y() + 60), "sleep", "0.1", "mouseup", "1"}));
  ASSERT_TRUE(pump_until([&] { return window->pos() == before + QPoint(120, 60); }, 3s))
      << window->pos().x() << "," << window->pos().y();
  EXPECT_EQ(canvas->session().document().items.size(), 0u);

  // Its close button closes it.
  QAbstractButton *close = window->findChild<QAbstractButton *>();
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->geometry(), QRect(4, 4, 24, 24));
  EXPECT_EQ(close->toolTip(), "Close pinned image (Esc)");
}

TEST_F(EditorWindowX11, UnreadableFileGivesOneNoticeAndNoWindow) {
  testing_support::TempDir dir;
  const auto path = dir / "broken.png";
  std::ofstream(path, std::ios::binary) << "\x89PNG not really";
  const uint64_t before = toast::sequence();
  ASSERT_TRUE(editor::ui::open(path.string(), false).ok());
  EXPECT_EQ(toast::sequence(), before) << "the notice comes from the loading thread, later";
  ASSERT_TRUE(pump_until([&] { return toast::sequence() == before + 1; }, 5s));
  pump_for(300ms);
  EXPECT_EQ(toast::sequence(), before + 1);
  EXPECT_TRUE(WINDOWS.empty());
}

TEST_F(EditorWindowX11, ReadableFileOpensTitledWithItsName) {
  testing_support::TempDir dir;
  const auto path = dir / "스크린샷 1.png";
  ASSERT_TRUE(QImage(QSize(300, 200), QImage::Format_RGB32).save(QString::fromStdString(path.string())));
  ASSERT_TRUE(editor::ui::open(path.string(), true).ok());
  ASSERT_TRUE(pump_until([] { return WINDOWS.size() == 1; }, 5s));
  QWidget *window = WINDOWS.begin()->second.get();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("스크린샷 1.png"));
  EXPECT_EQ(window->size(), QSize(300, 200));
  ASSERT_NE(canvas_of(window), nullptr);
  EXPECT_EQ(*canvas_of(window)->session().source().path(), path.string());
}

TEST_F(EditorWindowX11, EveryKindOfItemDrawnByHandShowsInTheWindow) {
  Canvas *canvas = open(picture(900, 600), false, "Tovrane Shot every item.png");
  ASSERT_NE(canvas, nullptr);
  const auto with_tool = [&](uint8_t t) { press_button(tool_button(canvas, t)); };
  size_t count = 0;
  const auto drawn = [&] { return wait_items(canvas, ++count); };

  with_tool(tool::arrow);
  drag(at(canvas, {60, 60}), at(canvas, {220, 160}));
  ASSERT_TRUE(drawn());
  with_tool(tool::rectangle);
  drag(at(canvas, {260, 50}), at(canvas, {420, 160}));
  ASSERT_TRUE(drawn());
  with_tool(tool::ellipse);
  drag(at(canvas, {470, 50}), at(canvas, {640, 170}));
  ASSERT_TRUE(drawn());
  with_tool(tool::line);
  drag(at(canvas, {690, 60}), at(canvas, {860, 170}));
  ASSERT_TRUE(drawn());
  with_tool(tool::pen);
  // A stroke given over time, as a hand gives it: each move reaches the canvas on its own.
  ASSERT_TRUE(xdotool({"mousemove", n(at(canvas, {60, 300}).x()), n(at(canvas, {60, 300}).y()), "mousedown", "1"}));
  for (int i = 1; i <= 24; ++i) {
    const QPoint p = at(canvas, {60 + 7.0f * i, 300 + 40 * std::sin(i / 3.0f)});
    ASSERT_TRUE(xdotool({"mousemove", n(p.x()), n(p.y())}));
    pump_for(5ms);
  }
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  ASSERT_TRUE(drawn());
  EXPECT_GT(canvas->session().document().items.back().points.size(), 5u);
  with_tool(tool::blur);
  drag(at(canvas, {280, 230}), at(canvas, {430, 380}));
  ASSERT_TRUE(drawn());
  with_tool(tool::text);
  click(at(canvas, {480, 250}));
  ASSERT_TRUE(pump_until([&] { return typing(canvas); }, 2s));
  ASSERT_TRUE(xdotool({"type", "--delay", "10", "Label"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(drawn());
  with_tool(tool::callout);
  click(at(canvas, {700, 260}));
  click(at(canvas, {640, 400}));
  ASSERT_TRUE(pump_until([&] { return typing(canvas); }, 2s));
  ASSERT_TRUE(xdotool({"type", "--delay", "10", "Callout"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(drawn());
  // An inserted picture, as the Insert Image command places it.
  const auto &doc = canvas->session().document();
  canvas->session().insert_picture(picture(150, 120));
  ASSERT_TRUE(drawn());
  // It comes in the middle with the Select tool, which moves it down to the left, clear of the rest.
  EXPECT_EQ(canvas->session().tool(), tool::select);
  drag(at(canvas, {450, 300}), at(canvas, {155, 500}));
  ASSERT_TRUE(pump_until([&] { return doc.items.back().bounds().x0 < 100; }, 2s));
  EXPECT_NEAR(doc.items.back().bounds().x0, 80, 2);
  EXPECT_NEAR(doc.items.back().bounds().y0, 440, 2);

  // The rectangle selected, with its handles.
  with_tool(tool::select);
  click(at(canvas, {340, 50}));
  ASSERT_TRUE(pump_until([&] { return doc.selection == std::optional<size_t>(1); }, 2s));
  pump_for(200ms);
  EXPECT_EQ(items(canvas), 9u);

  // The rendered arrow is on screen in the style's colour.
  EXPECT_TRUE(near_colour(shown_at(at(canvas, {140, 110})), QColor(233, 57, 60), 40));
  // The blur smeared the grid line at x = 300 inside its box, and left it sharp outside.
  const QColor blurred = shown_at(at(canvas, {300.5f, 330}));
  const QColor sharp = shown_at(at(canvas, {300.5f, 460}));
  EXPECT_GT(blurred.red(), sharp.red());

  keep_screenshot(canvas->window(), "editor-every-item.png");
}

// With a layout that types another script, a key keeps its place: the key under the Latin C
// still chooses the Callout and Ctrl with the key under Z still undoes. While a label is typed the
// same keys type the layout's own letters.
TEST_F(EditorWindowX11, ToolLettersAndShortcutsGoByTheKeysPlaceWhateverScriptTheLayoutTypes) {
  struct Layout {
    const char *name;
    const char *c_key, *r_key, *z_key; // what the keys at the places of C, R and Z type there
    const char *c_text;
  };
  Canvas *canvas = open(picture(800, 600));
  ASSERT_NE(canvas, nullptr);
  const KeyboardLayout restore;
  for (const Layout layout : {Layout{"ru", "Cyrillic_es", "Cyrillic_ka", "Cyrillic_ya", "с"},
                              Layout{"gr", "Greek_psi", "Greek_rho", "Greek_zeta", "ψ"}}) {
    SCOPED_TRACE(layout.name);
    // In a label the key types the layout's letter and chooses nothing. The tool is chosen before
    // the layout changes: the toolkit can lose a click that comes right after the keymap is replaced.
    press_button(tool_button(canvas, tool::text));
    ASSERT_TRUE(pump_until([&] { return canvas->session().tool() == tool::text; }, 2s));
    ASSERT_TRUE(KeyboardLayout::use(layout.name));
    click(at(canvas, {100, 100}));
    ASSERT_TRUE(pump_until([&] { return typing(canvas); }, 2s));
    ASSERT_TRUE(xdotool({"key", layout.c_key}));
    ASSERT_TRUE(pump_until([&] { return field_text(canvas) == QString::fromUtf8(layout.c_text); }, 2s))
        << field_text(canvas).toStdString();
    EXPECT_EQ(canvas->session().tool(), tool::text);
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(pump_until([&] { return !canvas->session().label_state() && canvas->hasFocus(); }, 2s));

    // Outside a label the key at R's place chooses the Rectangle, Ctrl with Z's place undoes and
    // Ctrl+Shift with it redoes.
    ASSERT_TRUE(xdotool({"key", layout.r_key}));
    ASSERT_TRUE(pump_until([&] { return canvas->session().tool() == tool::rectangle; }, 2s));
    const size_t before = items(canvas);
    drag(at(canvas, {200, 200}), at(canvas, {400, 300}));
    ASSERT_TRUE(wait_items(canvas, before + 1));
    ASSERT_TRUE(xdotool({"key", std::string("ctrl+") + layout.z_key}));
    ASSERT_TRUE(wait_items(canvas, before));
    ASSERT_TRUE(xdotool({"key", std::string("ctrl+shift+") + layout.z_key}));
    ASSERT_TRUE(wait_items(canvas, before + 1));
    ASSERT_TRUE(xdotool({"key", layout.c_key}));
    ASSERT_TRUE(pump_until([&] { return canvas->session().tool() == tool::callout; }, 2s));
  }
}

// Return with Alt starts a new line in a label; the letters after it stay in the label instead of
// choosing tools, and only a plain Return ends it.
TEST_F(EditorWindowX11, AltReturnStartsANewLineInALabel) {
  Canvas *canvas = open(picture(800, 600));
  ASSERT_NE(canvas, nullptr);
  press_button(tool_button(canvas, tool::text));
  ASSERT_TRUE(pump_until([&] { return canvas->session().tool() == tool::text; }, 2s));
  click(at(canvas, {100, 100}));
  ASSERT_TRUE(pump_until([&] { return typing(canvas); }, 2s));
  ASSERT_TRUE(xdotool({"type", "--delay", "20", "one"}));
  ASSERT_TRUE(xdotool({"key", "alt+Return"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "20", "two or"}));
  ASSERT_TRUE(pump_until([&] { return field_text(canvas) == "one\ntwo or"; }, 2s))
      << field_text(canvas).toStdString();
  EXPECT_EQ(canvas->session().tool(), tool::text) << "the letters after the line break chose a tool";
  EXPECT_TRUE(canvas->session().label_state().has_value());
  // The field grew to two rows.
  EXPECT_GT(canvas->label_field()->height(), 40);
  pump_for(100ms);
  keep_screenshot(canvas->window(), "editor-label-two-lines.png");

  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(wait_items(canvas, 1));
  EXPECT_EQ(text_of(canvas, 0), "one\ntwo or");
  EXPECT_FALSE(canvas->session().label_state());
}

// Ctrl+S and Ctrl+W answer while a label is typed, and the label goes into the document first.
TEST_F(EditorWindowX11, SaveAndCloseKeysKeepTheLabelBeingTyped) {
  Canvas *canvas = open(picture(800, 600));
  ASSERT_NE(canvas, nullptr);
  const auto type_label = [&](QPoint where, const char *text) {
    click(where);
    ASSERT_TRUE(pump_until([&] { return typing(canvas); }, 2s));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", text}));
    ASSERT_TRUE(pump_until([&] { return field_text(canvas) == text; }, 2s));
  };
  press_button(tool_button(canvas, tool::text));
  ASSERT_TRUE(pump_until([&] { return canvas->session().tool() == tool::text; }, 2s));

  // Ctrl+S: the save panel opens on a document that holds the label.
  std::vector<std::string> texts_when_saving;
  testing_support::ModalAnswers save({[&](QWidget *panel) {
    for (const Item &item : canvas->session().document().items)
      if (const Text *text = std::get_if<Text>(&item.content)) texts_when_saving.push_back(text->text);
    QMetaObject::invokeMethod(panel, "reject", Qt::QueuedConnection);
  }});
  type_label(at(canvas, {100, 100}), "Kept");
  ASSERT_TRUE(xdotool({"key", "ctrl+s"}));
  ASSERT_TRUE(pump_until([&] { return save.all_answered() && !canvas->session().saving(); }, 5s));
  EXPECT_EQ(texts_when_saving, std::vector<std::string>{"Kept"});
  EXPECT_FALSE(canvas->session().label_state());
  EXPECT_EQ(WINDOWS.size(), 1u) << "cancelling the panel keeps the editor";

  // Ctrl+W: the window closes, with the label in the document as it goes.
  std::vector<std::string> texts_when_closing;
  QObject::connect(&canvas->session(), &Session::close_asked, [&, canvas] {
    for (const Item &item : canvas->session().document().items)
      if (const Text *text = std::get_if<Text>(&item.content)) texts_when_closing.push_back(text->text);
  });
  type_label(at(canvas, {100, 300}), "Last");
  ASSERT_TRUE(xdotool({"key", "ctrl+w"}));
  ASSERT_TRUE(pump_until([] { return WINDOWS.empty(); }, 3s));
  EXPECT_EQ(texts_when_closing, (std::vector<std::string>{"Kept", "Last"}));
}

// Another window taking the keyboard leaves the label open; back in the editor the typing goes on.
TEST_F(EditorWindowX11, LabelStaysOpenWhileAnotherWindowHasTheKeyboard) {
  Canvas *canvas = open(picture(800, 600));
  ASSERT_NE(canvas, nullptr);
  QWidget *window = canvas->window();
  press_button(tool_button(canvas, tool::text));
  ASSERT_TRUE(pump_until([&] { return canvas->session().tool() == tool::text; }, 2s));
  click(at(canvas, {100, 100}));
  ASSERT_TRUE(pump_until([&] { return typing(canvas); }, 2s));
  ASSERT_TRUE(xdotool({"type", "--delay", "20", "Stay"}));
  ASSERT_TRUE(pump_until([&] { return field_text(canvas) == "Stay"; }, 2s));

  {
    testing_support::Xterm other({.title = "Another window", .geometry = "40x10+1300+700"});
    ASSERT_TRUE(other.wait_active());
    ASSERT_TRUE(pump_until([&] { return !window->isActiveWindow(); }, 3s));
    pump_for(100ms);
    EXPECT_TRUE(canvas->session().label_state().has_value()) << "the label ended when the window lost the keyboard";
    EXPECT_NE(canvas->label_field(), nullptr);
    EXPECT_EQ(items(canvas), 0u);

    ASSERT_TRUE(xdotool({"windowactivate", std::to_string(window->winId())}));
    ASSERT_TRUE(pump_until([&] { return window->isActiveWindow() && typing(canvas); }, 3s));
  }
  pump_for(100ms);
  keep_screenshot(window, "editor-label-after-another-window.png");
  ASSERT_TRUE(xdotool({"type", "--delay", "20", " here"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(wait_items(canvas, 1));
  EXPECT_EQ(text_of(canvas, 0), "Stay here");
}

// Alt with the wheel zooms as Ctrl does, though the toolkit hands it on as a sideways turn. The
// test session's window manager keeps Alt with the wheel for itself (it switches desktops, as some
// window managers do), so the check runs in a copy of this program on a display of its own that
// has none.
TEST(EditorAltWheelX11, WheelWithAltZoomsAsWithControl) {
  const BareDisplay bare;
  ASSERT_FALSE(bare.name().empty()) << "no display of its own";
  const QByteArray session = qgetenv("DISPLAY");
  qputenv("DISPLAY", QByteArray::fromStdString(bare.name()));
  const auto child = testing_support::run_tests_in_child("EditorWindowX11.DISABLED_WheelWithAltZoomsAsWithControl", 60s);
  qputenv("DISPLAY", session);
  EXPECT_TRUE(child);
}
TEST_F(EditorWindowX11, DISABLED_WheelWithAltZoomsAsWithControl) {
  Canvas *canvas = open(picture(800, 600));
  ASSERT_NE(canvas, nullptr);
  const double fitted = canvas->placement().scale;
  const QPoint pointer = at(canvas, {300, 200});
  const Point under = image_at(canvas, pointer);
  ASSERT_TRUE(xdotool({"mousemove", n(pointer.x()), n(pointer.y()), "keydown", "alt", "click", "4", "keyup", "alt"}));
  ASSERT_TRUE(pump_until([&] { return canvas->session().zoom() > 0; }, 2s));
  EXPECT_NEAR(canvas->session().zoom(), fitted * std::exp(0.015 * 15), 1e-6);
  const Point still = image_at(canvas, pointer);
  EXPECT_NEAR(still.x, under.x, 2);
  EXPECT_NEAR(still.y, under.y, 2);
  ASSERT_TRUE(xdotool({"keydown", "alt", "click", "5", "click", "5", "keyup", "alt"}));
  ASSERT_TRUE(pump_until([&] { return canvas->session().zoom() > 0 && canvas->session().zoom() < fitted; }, 2s))
      << canvas->session().zoom();
}

// A window tells when its first frame is on screen: after it has been painted and has the keyboard,
// never while it is being opened; a window closed before that tells as it goes.
TEST_F(EditorWindowX11, TellsWhenItsFirstFrameIsOnScreen) {
  bool told = false, active_when_told = false;
  QWidget *window = nullptr;
  ASSERT_TRUE(open_window(Source::capture("Tovrane Shot first frame.png"), false, nullptr,
                          editor::document::Document(picture(800, 600)), [&] {
                            told = true;
                            active_when_told = window && window->isActiveWindow() && window->windowHandle()->isExposed();
                          })
                  .ok());
  ASSERT_EQ(WINDOWS.size(), 1u);
  window = WINDOWS.begin()->second.get();
  EXPECT_FALSE(told) << "told before the window was even shown";
  ASSERT_TRUE(pump_until([&] { return told; }, 5s));
  EXPECT_TRUE(active_when_told);

  bool closed_told = false;
  ASSERT_TRUE(open_window(Source::capture("Tovrane Shot closed at once.png"), false, nullptr,
                          editor::document::Document(picture(400, 300)), [&] { closed_told = true; })
                  .ok());
  testing_support::close_editor_windows();
  // A closed window is deleted from the event loop; the test's own pumping hands that on itself.
  EXPECT_TRUE(pump_until(
      [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closed_told;
      },
      3s));
}
