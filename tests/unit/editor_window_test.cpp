// The editor and pinned windows' controls, built offscreen: texts in both languages, places, and
// the state the session gives them.
#include "editor/ui/canvas.h"
#include "editor/ui/session.h"
#include "editor/ui/windows.h"
#include "platform/defaults.h"
#include "prefs/capture_folder.h"
#include "support/editor_windows.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace editor::ui;
namespace tool = editor::document::tool;

namespace {

// Fills every byte with 200, alpha included; these tests look at controls and geometry, not at
// pixels.
raster::SharedImage blank(uint32_t w, uint32_t h) {
  raster::RgbaImage image(w, h);
  std::fill(image.pixels.begin(), image.pixels.end(), uint8_t(200));
  return std::make_shared<const raster::RgbaImage>(std::move(image));
}

class EditorWindowControls : public ::testing::Test {
protected:
  void TearDown() override {
    // Closing inside the loop works because a window stays in WINDOWS until later events are
    // handled, so the map does not change under the iteration. The wait afterwards lets those
    // events run, and the next test starts with no windows.
    for (const auto &[address, window] : WINDOWS) window->close();
    testing_support::pump_until([] { return WINDOWS.empty(); }, std::chrono::seconds(2));
    // The language is a process-wide setting that open() changes, so it is put back to English for
    // later tests.
    platform::Defaults::standard().set_string_array("AppleLanguages", {"en"});
    testing_support::forget_editor_style();
  }
  // Opens a window in the given language and returns it. The language is stored first because the
  // window's texts are made while it is built. The new window is the one whose address was not in
  // the map before, so others may already be open. Returns null when none was added.
  static QWidget *open(uint32_t w, uint32_t h, bool pinned, const std::string &language) {
    platform::Defaults::standard().set_string_array("AppleLanguages", {language});
    const auto before = WINDOWS;
    EXPECT_TRUE(open_window(Source::capture("shot.png"), pinned, nullptr, editor::document::Document(blank(w, h))).ok());
    for (const auto &[address, window] : WINDOWS)
      if (!before.count(address)) return window.get();
    return nullptr;
  }
  static EditorChrome *chrome(QWidget *window) { return qobject_cast<EditorChrome *>(window); }
  // Returns the first button carrying the tag, or null. The validity check matters: a button
  // without the property would read as 0, which is the tag of the select tool.
  static QAbstractButton *with_tag(QWidget *window, int tag) {
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
      if (b->property("tag").isValid() && b->property("tag").toInt() == tag) return b;
    return nullptr;
  }
};

} // namespace

TEST_F(EditorWindowControls, KoreanToolTipsAndTheRightGroupKeepsToTheRightEdge) {
  QWidget *window = open(2000, 1000, false, "ko-KR");
  ASSERT_NE(window, nullptr);
  EditorChrome *editor = chrome(window);
  ASSERT_NE(editor, nullptr);
  const char *tips[] = {"선택 (v)", "화살표 (a)", "사각형 (r)", "원 (o)", "직선 (l)",
                        "펜 (p)",   "텍스트 (t)", "콜아웃 (c)", "블러 (b)", "자르기 (x)"};
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(editor->tool_buttons()[i]->toolTip(), QString::fromUtf8(tips[i]));
  EXPECT_EQ(with_tag(window, 11)->toolTip(), "실행 취소 (Ctrl+Z)");
  EXPECT_EQ(with_tag(window, 12)->toolTip(), "다시 실행 (Ctrl+Shift+Z)");
  EXPECT_EQ(editor->zoom_label()->text(), "맞춤");

  struct Place {
    int tag;
    QRect frame; // for a window 1040 wide
  };
  // The tool column steps down by 31: tool 0 is at 53, tool 9 at 53 + 9 * 31 = 332, and tag 10
  // follows at 363.
  const Place places[] = {{0, {6, 53, 36, 29}},     {9, {6, 332, 36, 29}},    {10, {6, 363, 36, 29}},
                          {11, {8, 9, 32, 28}},     {21, {178, 9, 83, 28}},   {15, {793, 9, 28, 28}},
                          {17, {820, 9, 55, 28}},   {13, {969, 9, 64, 28}}};
  for (const Place &p : places) EXPECT_EQ(with_tag(window, p.tag)->geometry(), p.frame) << p.tag;
  window->resize(1200, 800);
  // The window grows from 1040 to 1200, so the button moves 160 to the right, from 969 to 1129.
  // Its right edge stays 7 from the window's edge, while the left group below does not move.
  EXPECT_EQ(with_tag(window, 13)->geometry(), QRect(1129, 9, 64, 28));
  EXPECT_EQ(with_tag(window, 11)->geometry(), QRect(8, 9, 32, 28));

  // Nothing to undo yet, no crop pending.
  EXPECT_FALSE(editor->undo_button()->isEnabled());
  EXPECT_FALSE(editor->redo_button()->isEnabled());
  // isHidden() asks about the button itself; isVisible() would also depend on whether its parents
  // are shown.
  EXPECT_TRUE(editor->apply_crop_button()->isHidden());
}

TEST_F(EditorWindowControls, TheControlsFollowTheSession) {
  // Clears a style that may have been stored before this test, since the first check expects the
  // default tool.
  testing_support::forget_editor_style();
  QWidget *window = open(400, 300, false, "en");
  ASSERT_NE(window, nullptr);
  EditorChrome *editor = chrome(window);
  Canvas *canvas = editor->canvas();
  Session &session = canvas->session();
  // Gathers all checked buttons rather than the first, so comparing with a single index also
  // proves that no other tool stays checked.
  const auto chosen = [&] {
    std::vector<size_t> checked;
    for (size_t i = 0; i < editor->tool_buttons().size(); ++i)
      if (editor->tool_buttons()[i]->isChecked()) checked.push_back(i);
    return checked;
  };
  EXPECT_EQ(chosen(), std::vector<size_t>{tool::arrow});

  // A rectangle drawn: it can be undone; undone, it can be redone.
  session.set_tool(tool::rectangle);
  EXPECT_EQ(chosen(), std::vector<size_t>{tool::rectangle});
  // The input goes straight to the session in image pixels, so the result does not depend on how
  // the canvas is scaled.
  session.press({10, 10}, 1, 1);
  session.drag_to({100, 80}, false);
  session.release();
  EXPECT_TRUE(editor->undo_button()->isEnabled());
  EXPECT_FALSE(editor->redo_button()->isEnabled());
  // Sent to the canvas as a real key press, so this also covers the path from the keyboard to the
  // session's undo.
  QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(editor->undo_button()->isEnabled());
  EXPECT_TRUE(editor->redo_button()->isEnabled());

  // Apply Crop shows while a crop rectangle waits, and goes with Escape.
  with_tag(window, tool::crop)->click();
  EXPECT_EQ(chosen(), std::vector<size_t>{tool::crop});
  with_tag(window, tool::crop)->click();
  EXPECT_EQ(chosen(), std::vector<size_t>{tool::crop}) << "a second click keeps the tool";
  EXPECT_TRUE(editor->apply_crop_button()->isHidden());
  // Leaves a rectangle of 200 by 100 waiting; releasing the pointer does not crop yet.
  session.press({50, 40}, 1, 1);
  session.drag_to({250, 140}, false);
  session.release();
  EXPECT_FALSE(editor->apply_crop_button()->isHidden());
  QTest::keyClick(canvas, Qt::Key_Escape);
  EXPECT_TRUE(editor->apply_crop_button()->isHidden());
  EXPECT_TRUE(WINDOWS.count(window)) << "Escape keeps an editor open";
}

TEST_F(EditorWindowControls, ZoomCommandsZoomTheViewAndTheLabelNamesTheZoom) {
  QWidget *window = open(400, 300, false, "en");
  ASSERT_NE(window, nullptr);
  EditorChrome *editor = chrome(window);
  Canvas *canvas = editor->canvas();
  Session &session = canvas->session();
  EXPECT_EQ(editor->zoom_label()->text(), "Fit");
  // Starts from a fixed scale, because from fit the percentage would depend on the window's size.
  // One step multiplies by 1.25, and the step out divides by it again: 100%, 125%, 100%.
  session.set_zoom(1);
  session.command(Command::ZoomIn);
  EXPECT_EQ(editor->zoom_label()->text(), "125%");
  with_tag(window, tag(Command::ZoomOut))->click();
  EXPECT_EQ(editor->zoom_label()->text(), "100%");
  QTest::keyClick(canvas, Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(editor->zoom_label()->text(), "Fit");
  // Must be read while the picture is still fitted, since the next command replaces the scale.
  const double fitted = canvas->placement().scale;
  session.command(Command::ZoomIn); // from fit: a quarter more than the fitted scale
  EXPECT_DOUBLE_EQ(session.zoom(), 1.25 * fitted);
  with_tag(window, tag(Command::Fit))->click();
  // A zoom of 0 stands for fit, not for a scale; the actual scale then comes from the canvas's
  // placement.
  EXPECT_EQ(session.zoom(), 0);
}

TEST_F(EditorWindowControls, ImageMenuAndPinnedMenuCarryTheirCommands) {
  QWidget *editor = open(600, 400, false, "en");
  ASSERT_NE(editor, nullptr);
  // The button is found by its English text, so the window has to be opened in "en".
  QPushButton *image = nullptr;
  for (QPushButton *b : editor->findChildren<QPushButton *>())
    if (b->text() == "Image") image = b;
  ASSERT_NE(image, nullptr);
  ASSERT_NE(image->menu(), nullptr);
  // Pairs each entry's text with its tag, so the comparison checks wording, order and the command
  // behind each entry at once.
  std::vector<std::pair<QString, int>> items;
  for (QAction *a : image->menu()->actions()) items.emplace_back(a->text(), a->property("tag").toInt());
  EXPECT_EQ(items, (std::vector<std::pair<QString, int>>{{"Rotate Left", 18},
                                                         {"Rotate Right", 19},
                                                         {"Resize…", 20},
                                                         {"Insert Image…", 10},
                                                         {"Copy Annotation Color Code", 26}}));

  QWidget *pinned = open(1200, 800, true, "ko");
  ASSERT_NE(pinned, nullptr);
  auto *pin = qobject_cast<PinWindow *>(pinned);
  ASSERT_NE(pin, nullptr);
  ASSERT_NE(pin->menu(), nullptr);
  items.clear();
  for (QAction *a : pin->menu()->actions()) items.emplace_back(a->text(), a->property("tag").toInt());
  EXPECT_EQ(items, (std::vector<std::pair<QString, int>>{
                       {"이미지 복사", 14}, {"PNG 저장…", 13}, {"텍스트 추출", 24}, {"닫기", 25}}));
  EXPECT_EQ(with_tag(pinned, 25)->toolTip(), "핀 이미지 닫기 (Esc)");
  // The close button is its only control: no tools, no undo.
  std::vector<int> tags;
  for (QAbstractButton *b : pinned->findChildren<QAbstractButton *>())
    if (b->property("tag").isValid()) tags.push_back(b->property("tag").toInt());
  EXPECT_EQ(tags, std::vector<int>{25});
}

TEST_F(EditorWindowControls, AClosedWindowIsForgottenAfterItsCloseAndLetsGoOfItsFolder) {
  testing_support::TempDir dir;
  auto adopted = prefs::adopt(dir.path().string());
  ASSERT_TRUE(adopted.ok()) << adopted.error();
  const prefs::FolderHandle lease = *adopted;
  // The baseline counts the handles this test holds itself, so the checks look only at the
  // difference the window makes: one more while it is open, none after it is gone.
  const long held = lease.use_count();
  ASSERT_TRUE(open_window(Source::file((dir / "a.png").string()), false, lease,
                          editor::document::Document(blank(40, 30)))
                  .ok());
  ASSERT_EQ(WINDOWS.size(), 1u);
  EXPECT_EQ(lease.use_count(), held + 1);
  QWidget *window = WINDOWS.begin()->second.get();
  EXPECT_EQ(window->windowTitle(), "a.png");
  // QPointer becomes null when the widget is destroyed, so the wait below can watch for that
  // without touching a deleted window.
  QPointer<QWidget> watch = window;
  window->close();
  EXPECT_EQ(WINDOWS.size(), 1u) << "kept while its close is being handled";
  // Runs the event loop, because close() alone neither removes the window from the map nor deletes
  // it.
  ASSERT_TRUE(testing_support::pump_until([&] { return watch.isNull(); }, std::chrono::seconds(2)));
  EXPECT_TRUE(WINDOWS.empty());
  EXPECT_EQ(lease.use_count(), held);
}

TEST_F(EditorWindowControls, GesturesZoomTheEditorAndLeaveThePinnedPictureAlone) {
  QWidget *window = open(2000, 1000, false, "en");
  ASSERT_NE(window, nullptr);
  Canvas *canvas = canvas_of(window);
  const double fitted = canvas->placement().scale;
  // Sends a two-finger touchpad gesture at a fixed point of the canvas. sendEvent delivers it at
  // once, so the zoom can be checked straight afterwards.
  const auto gesture = [&](Canvas *target, Qt::NativeGestureType type, double value) {
    const QPointF at(200, 150);
    QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at, target->mapToGlobal(at), value,
                              QPointF());
    QCoreApplication::sendEvent(target, &event);
  };
  QAbstractButton *label = chrome(window)->zoom_label();
  // From fit, a smart zoom goes to twice the fitted scale, and the next one goes back to fit.
  gesture(canvas, Qt::SmartZoomNativeGesture, 0);
  EXPECT_DOUBLE_EQ(canvas->session().zoom(), 2 * fitted);
  // The label shows the scale as a rounded percentage: a fitted scale of 0.45 would give 0.9 and
  // read "90%".
  EXPECT_EQ(label->text(), QString::number(std::lround(200 * fitted)) + "%");
  gesture(canvas, Qt::SmartZoomNativeGesture, 0);
  EXPECT_EQ(canvas->session().zoom(), 0);
  EXPECT_EQ(label->text(), "Fit");
  // The value is a relative change, so 0.5 multiplies the fitted scale by 1.5.
  gesture(canvas, Qt::ZoomNativeGesture, 0.5);
  EXPECT_DOUBLE_EQ(canvas->session().zoom(), 1.5 * fitted);
  // This would multiply the scale by 101, but the zoom stops at 8, which makes the 2000 by 1000
  // picture 16000 by 8000 on the canvas.
  gesture(canvas, Qt::ZoomNativeGesture, 100);
  EXPECT_DOUBLE_EQ(canvas->session().zoom(), 8);
  // Zoomed in, the canvas grows with the picture and the scroll area scrolls over it.
  EXPECT_EQ(canvas->size(), QSize(16000, 8000));

  Canvas *pinned = canvas_of(open(2000, 1000, true, "en"));
  ASSERT_NE(pinned, nullptr);
  gesture(pinned, Qt::SmartZoomNativeGesture, 0);
  gesture(pinned, Qt::ZoomNativeGesture, 0.5);
  // Both gestures leave the zoom at 0, so the pinned picture stays fitted.
  EXPECT_EQ(pinned->session().zoom(), 0);
}
