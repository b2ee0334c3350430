/*
 * Follows a capture from the selected area to what the user gets: cropped pixels, then either an
 * editor or a saved file, with a copy on the clipboard and a notice. The saving road runs
 * save_and_read_back() and hands its result to finish_save(); the editor road runs through
 * publish_result(), which calls the open_editor hook and copies the image later. Outcomes are read
 * from the toast panel, the clipboard and the event log, which the whole process shares. Delayed
 * copies and requests happen only while the event loop is pumped.
 */
#include "app/actions.h"
#include "capture/capture.h"
#include "capture/follow_ups.h"
#include "platform/clipboard.h"
#include "platform/defaults.h"
#include "platform/files.h"
#include "prefs/capture_folder.h"
#include "prefs/prefs.h"
#include "report/log.h"
#include "support/test_support.h"
#include "toast/toast.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QWidget>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using capture::CaptureOutput;

namespace {
raster::RgbaImage solid(uint32_t w, uint32_t h, uint8_t r) {
  raster::RgbaImage image(w, h);
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = r;
    image.pixels[i + 3] = 255;
  }
  return image;
}
// Reads the notice through the panel's accessible name, in which a detail follows the main text on
// a new line. Without a panel the result is empty.
std::string notice_text() { return toast::panel() ? toast::panel()->accessibleName().toStdString() : std::string(); }
} // namespace

TEST(CaptureCrop, SelectionToPixels) {
  struct Case {
    capture::screen::Rect selection;
    capture::screen::Size display;
    uint32_t w, h;
    capture::PixelRect expected;
  };
  // The edges are rounded outwards and the size is their difference. In the first case the scale
  // is 3024 / 1512 = 2, so the right edge is 15.2 * 2 = 30.4, rounded up to 31, and the width is
  // 31 - 20 = 11 rather than 5 * 2 = 10.
  const Case cases[] = {
      // 2x display: floor(20.4) = 20, ceil(30.4) = 31.
      {{10.2, 10.2, 5, 5}, {1512, 982}, 3024, 1964, {20, 20, 11, 11}},
      {{0, 0, 1920, 1080}, {1920, 1080}, 1920, 1080, {0, 0, 1920, 1080}},
      // Partly outside: clamped to the image.
      {{-10, -10, 30, 30}, {100, 100}, 100, 100, {0, 0, 20, 20}},
      {{90, 95, 30, 30}, {100, 100}, 100, 100, {90, 95, 10, 5}},
      // Wholly outside, or nothing covered: empty.
      {{120, 10, 5, 5}, {100, 100}, 100, 100, {100, 10, 0, 0}},
      {{10, 10, 0, 5}, {100, 100}, 100, 100, {10, 10, 0, 0}},
  };
  for (const Case &c : cases) {
    // When either side is empty both sizes become 0: the selection at x = 120 is moved to 100 with
    // no width left, and its height of 5 is dropped as well.
    const auto r = capture::crop_rect(c.selection, c.display, c.w, c.h);
    EXPECT_EQ(r, c.expected) << c.selection.x << "," << c.selection.y;
  }
  // Each red value spells its position as 10 * y + x, so a crop starting at (1, 1) must show 11
  // first and 22 one step further along both axes.
  raster::RgbaImage image(4, 3);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 4; ++x) image.at(x, y)[0] = uint8_t(10 * y + x);
  const auto cropped = capture::crop(image, {1, 1, 2, 2});
  ASSERT_EQ(cropped.width, 2u);
  EXPECT_EQ(cropped.at(0, 0)[0], 11);
  EXPECT_EQ(cropped.at(1, 1)[0], 22);
}

TEST(CaptureOutputChoice, AfterCaptureSettingPicksTheRoad) {
  testing_support::TempDir dir;
  // The saving cases need a usable folder, which the chosen output then carries with it.
  ASSERT_TRUE(prefs::adopt(dir.path().string()).ok());
  auto &d = platform::Defaults::standard();
  struct Case { std::optional<std::string> setting; bool editor; };
  // Just the four exact words none, ocr, pin and both lead to saving. An absent, empty, unknown or
  // differently cased value falls back to the editor.
  const Case cases[] = {{std::nullopt, true}, {"annotate", true}, {"", true}, {"PIN", true}, {"none", false},
                        {"ocr", false}, {"pin", false}, {"both", false}};
  for (const Case &c : cases) {
    if (c.setting) d.set_string("screenshotPostAction", *c.setting);
    else d.remove("screenshotPostAction");
    const auto output = CaptureOutput::choose();
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->is_editor(), c.editor) << c.setting.value_or("(absent)");
    // The absent setting is an editor case, so the setting can be dereferenced in here.
    if (!c.editor) {
      EXPECT_EQ(output->save()->action, *c.setting);
      EXPECT_EQ(output->save()->folder->path(), dir.path().string());
    }
  }
  d.set_string("screenshotNaming", "timestamp");
  EXPECT_EQ(capture::filename_owner(), std::nullopt);
}

TEST(CaptureSaveRoad, ReadBackFailureKeepsTheFileAndEndsWithTheNotCopiedNotice) {
  platform::Defaults::standard().set_string_array("AppleLanguages", {"en"});
  testing_support::TempDir dir;
  ASSERT_TRUE(prefs::adopt(dir.path().string()).ok());
  // Replaces only the reading back. The file is really written before it, so the copy can fail
  // while the capture itself is kept.
  const auto failing_read = [](const std::string &) -> base::Result<std::vector<uint8_t>> {
    return base::message("Input/output error");
  };
  auto saved = capture::save_and_read_back(solid(8, 8, 200), prefs::current(), "Tovrane Shot X", false, failing_read);
  ASSERT_TRUE(saved.ok()) << saved.error();
  // Copied out first, because finish_save() takes the result over.
  const std::string path = saved->path;
  capture::finish_save(std::move(saved), "none", std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(notice_text(), "Saved the image, but could not copy it.\nInput/output error");
  // The failed copy shows in the notice only; the log still ends with the successful save.
  EXPECT_EQ(report::events().back().substr(9), "Image saved");

  // A scrolling capture is saved and never read back.
  bool read = false;
  auto scrolled = capture::save_and_read_back(solid(8, 8, 10), prefs::current(), "Tovrane Shot - Scroll - X", true,
                                              [&](const std::string &) -> base::Result<std::vector<uint8_t>> {
                                                read = true;
                                                return std::vector<uint8_t>{};
                                              });
  ASSERT_TRUE(scrolled.ok());
  EXPECT_FALSE(read);
  // The empty alternative means no copy was attempted, which finish_save() must not report as a
  // failed one.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(scrolled->copy));
  capture::finish_save(std::move(scrolled), "none", std::string("Stopped at the size limit."));
  EXPECT_EQ(notice_text(), "Saved the portion captured so far.\nStopped at the size limit.");
}

TEST(CaptureSaveRoad, SuccessCopiesTheFileBytes) {
  testing_support::TempDir dir;
  ASSERT_TRUE(prefs::adopt(dir.path().string()).ok());
  auto saved = capture::save_and_read_back(solid(8, 8, 200), prefs::current(), "Tovrane Shot Y", false, platform::read_file);
  ASSERT_TRUE(saved.ok());
  const auto *bytes = std::get_if<std::vector<uint8_t>>(&saved->copy);
  ASSERT_NE(bytes, nullptr);
  // Equal sizes show that the copy comes from the finished file.
  EXPECT_EQ(bytes->size(), std::filesystem::file_size(saved->path));
  capture::finish_save(std::move(saved), "none", std::nullopt);
  EXPECT_EQ(notice_text(), "Capture saved");
  EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat("image/png"));
  EXPECT_EQ(platform::read_file((dir / "missing.png").string()).error(), "No such file or directory");
}

TEST(CaptureEditorRoad, OnlyTheNewestCaptureReachesAnUnchangedClipboard) {
  std::vector<std::string> opened;
  capture::Hooks roads;
  // Notes the title with the image width, which tells the captures apart, and calls shown() at
  // once as if the editor had appeared immediately.
  roads.open_editor = [&](raster::SharedImage image, std::string title, std::function<void()> shown) -> base::Status {
    opened.push_back(title + " " + std::to_string(image->width));
    shown();
    return {};
  };
  capture::set_hooks(roads);
  const auto editor = CaptureOutput{CaptureOutput::Editor{}};

  // A second capture published before the first one's copy is ready: only the second is copied.
  capture::publish_result(solid(10, 10, 1), editor, std::nullopt, false, std::nullopt);
  capture::publish_result(solid(20, 20, 2), editor, std::nullopt, false, std::nullopt);
  // No event loop has run yet, so both editors were opened inside publish_result() itself; only
  // the copies are delayed.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].substr(0, 13), "Tovrane Shot ");
  EXPECT_NE(opened[0].find(".png 10"), std::string::npos);
  ASSERT_TRUE(testing_support::pump_until([] {
    const QMimeData *m = QGuiApplication::clipboard()->mimeData();
    return m && m->hasFormat("image/png");
  }, 5s));
  // The wait above ends with the first PNG. This extra time lets a late copy of the older capture
  // arrive, if there were one, before the width is checked.
  testing_support::pump_for(200ms);
  const QImage copied = QImage::fromData(QGuiApplication::clipboard()->mimeData()->data("image/png"), "PNG");
  EXPECT_EQ(copied.width(), 20);

  // Something else copied meanwhile: the capture's copy is dropped.
  capture::publish_result(solid(30, 30, 3), editor, std::nullopt, false, std::nullopt);
  // Runs before the loop is pumped, so the clipboard changes while the 30-pixel capture's copy is
  // still pending.
  ASSERT_TRUE(capture::copy_text("copied elsewhere").ok());
  testing_support::pump_for(300ms);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "copied elsewhere");

  // A scrolling capture opens the editor without any copy.
  capture::publish_result(solid(40, 40, 4), editor, std::nullopt, true, std::string("Reached the end."));
  testing_support::pump_for(300ms);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "copied elsewhere");
  EXPECT_NE(opened.back().find("Tovrane Shot - Scroll - "), std::string::npos);
  // The language is not set in this test, so the expected text is picked by the same function that
  // the notice depends on.
  EXPECT_EQ(notice_text(), prefs::text("Opened the captured portion in the editor.", "지금까지 캡처한 부분을 편집기로 열었습니다.") + "\nReached the end.");
  // The hook refers to the local list, so it has to be removed before the test returns.
  capture::set_hooks({});
}

TEST(Recognition, FinishingNoticesAndCopies) {
  platform::Defaults::standard().set_string_array("AppleLanguages", {"en"});
  // A marker: it shows below that a blank result leaves the clipboard alone. Trimming only decides
  // whether there is any text, as the last case keeps its leading line breaks.
  ASSERT_TRUE(capture::copy_text("before").ok());
  capture::finish_recognition(std::string(" \n\t "));
  EXPECT_EQ(notice_text(), "No text found.");
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
  capture::finish_recognition(base::message("Text recognition failed."));
  EXPECT_EQ(notice_text(), "Text recognition failed.");
  capture::finish_recognition(std::string("\n\nline one\nline two"));
  EXPECT_EQ(notice_text(), "Text copied.");
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "\n\nline one\nline two"); // copied untrimmed
}

TEST(Shortcut, AModalDialogOfThisProgramIsRaisedInstead) {
  QDialog dialog;
  dialog.setModal(true);
  // show() returns at once, unlike exec(), so the test can go on while the dialog is open.
  dialog.show();
  ASSERT_TRUE(testing_support::pump_until([] { return QApplication::activeModalWidget() != nullptr; }, 2s));
  const size_t events = report::events().size();
  app::start_shortcut(app::CaptureKind::Area);
  app::start_shortcut(app::CaptureKind::Full);
  // Gives a request that was merely queued the chance to run and reach the log before the count is
  // compared.
  testing_support::pump_for(200ms);
  EXPECT_EQ(report::events().size(), events) << "no capture was requested";
  EXPECT_TRUE(dialog.isVisible());
}
