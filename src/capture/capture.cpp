/*
 * Turns a capture request into pixels and the pixels into an open editor or a saved file. `begin`
 * either takes a display at once, opens the window picker, or freezes the displays for the
 * selector, whose choice comes back through `selected`. The paths that take or crop a frame here
 * meet in `publish_result`, which opens the editor or saves through `save_and_read_back` and
 * `finish_save`. Slow work goes to `worker` as a pair: a job, and a handler for its result. Two
 * counters let a late result notice that a newer request has overtaken it.
 */
#include "capture/capture.h"

#include "base/threads.h"
#include "capture/destination.h"
#include "capture/follow_ups.h"
#include "capture/imaging.h"
#include "capture/screen.h"
#include "capture/worker.h"
#include "platform/clipboard.h"
#include "platform/files.h"
#include "platform/screens.h"
#include "prefs/prefs.h"
#include "raster/png.h"
#include "raster/writer.h"
#include "report/log.h"
#include "toast/toast.h"

#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace capture {

// Number of the newest selector request; a frozen result carrying another number is dropped.
uint64_t selector::GENERATION = 0;
// Number of the newest editor capture that wants its image copied; an older copy finding another
// number here leaves the clipboard alone.
uint64_t copy_after_preview::LATEST = 0;

namespace {

Hooks &hooks() {
  static Hooks h;
  return h;
}

void require_main_thread() {
  if (!base::is_main_thread()) base::fatal("Capture must start on the main thread");
}

std::string two_lines(const std::string &first, const std::string &detail) { return first + "\n" + detail; }

void failure_notice(const std::string &text) {
  toast::show(two_lines(prefs::text("Could not complete the action.", "작업을 완료하지 못했습니다."), text));
}

struct ScreenChoice {
  std::string name;
  uint32_t display_id;
  bool under_pointer;
};

std::vector<ScreenChoice> screen_choices() {
  const QPoint pointer = QCursor::pos();
  std::vector<ScreenChoice> choices;
  for (QScreen *screen : QGuiApplication::screens()) {
    // A screen without an id cannot be captured by the code below, so the list may be shorter than
    // Qt's, or empty.
    const auto id = platform::display_id(screen);
    if (!id) continue;
    const QRect f = screen->geometry();
    // The right and bottom edges are exclusive, so side-by-side screens cannot both match: a
    // screen at 0 of width 1920 holds 0 to 1919, and a pointer at 1920 is on its neighbour.
    const bool under = pointer.x() >= f.x() && pointer.x() < f.x() + f.width() && pointer.y() >= f.y() &&
                       pointer.y() < f.y() + f.height();
    choices.push_back({screen->name().toStdString(), *id, under});
  }
  return choices;
}

// Asks which display to capture; nothing when cancelled.
std::optional<uint32_t> ask_for_display(const std::vector<ScreenChoice> &choices) {
  QDialog dialog;
  dialog.setWindowTitle("Tovrane Capture");
  auto *layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QString::fromStdString(prefs::text("Choose a display to capture", "캡처할 디스플레이 선택"))));
  auto *popup = new QComboBox;
  popup->setFixedSize(340, 30);
  // The number in front keeps displays with the same name apart.
  for (size_t i = 0; i < choices.size(); ++i)
    popup->addItem(QString::fromStdString(std::to_string(i + 1) + " · " + choices[i].name));
  // If the pointer is on none of them, the first entry stays selected.
  for (size_t i = 0; i < choices.size(); ++i)
    if (choices[i].under_pointer) popup->setCurrentIndex(int(i));
  layout->addWidget(popup);
  auto *buttons = new QDialogButtonBox;
  buttons->addButton(QString::fromStdString(prefs::text("Capture", "캡처")), QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(QString::fromStdString(prefs::text("Cancel", "취소")), QDialogButtonBox::RejectRole);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.activateWindow();
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const int index = popup->currentIndex();
  if (index < 0 || size_t(index) >= choices.size()) return std::nullopt;
  return choices[size_t(index)].display_id;
}

uint32_t main_display_id() {
  if (const auto id = platform::display_id(QGuiApplication::primaryScreen())) return *id;
  return 0;
}

// Freezes every display for the selector of an area or scrolling capture.
void freeze_for_selector(selector::Mode mode) {
  // Raised before the close, so a freeze still under way is out of date while the hook runs, and
  // again after it, so this request is newer than anything the close started. From 4 it goes to 5,
  // then 6, and a result carrying 4 is dropped.
  ++selector::GENERATION;
  if (hooks().close_selector) hooks().close_selector();
  const uint64_t generation = ++selector::GENERATION;

  struct Frozen {
    std::vector<selector::Snapshot> snapshots;
    std::vector<screen::Window> windows;
  };
  worker(
      []() -> base::Result<Frozen> {
        // The windows offered in the selector and the displays frozen come from this one
        // inventory, taken just before the frames, so that the two agree as closely as possible.
        auto inventory = screen::inventory();
        if (!inventory) return inventory.failure();
        auto frames = screen::frozen_displays(inventory->displays);
        if (!frames) return frames.failure();
        if (frames->empty()) return base::message(prefs::text("No displays are connected.", "연결된 디스플레이가 없습니다."));
        Frozen frozen;
        for (auto &frame : *frames) frozen.snapshots.push_back({frame.display, std::move(frame.image)});
        frozen.windows = std::move(inventory->windows);
        return frozen;
      },
      [generation, mode = std::move(mode)](base::Result<Frozen> result) mutable {
        if (!result) {
          failure_notice(result.error());
          return;
        }
        if (selector::GENERATION != generation) return; // superseded by a newer request
        if (!hooks().open_selector) {
          report::record("Area selection is not available in this build");
          return;
        }
        hooks().open_selector(std::move(result->snapshots), std::move(result->windows), std::move(mode));
      });
}

} // namespace

void set_hooks(Hooks h) { hooks() = std::move(h); }

// Four actions mean saving; any other value, including the default "annotate" and an unknown one,
// means the editor. The folder is asked for only when saving needs one and none is set. Nothing is
// returned when there is still no folder, and callers then give up the capture.
std::optional<CaptureOutput> CaptureOutput::choose() {
  const std::string action = prefs::string("screenshotPostAction", "annotate");
  if (action != "none" && action != "ocr" && action != "pin" && action != "both") return CaptureOutput{Editor{}};
  prefs::FolderHandle folder = prefs::current();
  if (!folder) folder = choose_folder();
  if (!folder) return std::nullopt;
  return CaptureOutput{Save{action, std::move(folder)}};
}

std::optional<std::string> filename_owner() {
  if (prefs::string("screenshotNaming", "withApp") == "timestamp") return std::nullopt;
  return capture_owner();
}

void begin(app::CaptureKind kind) {
  require_main_thread();
  // Read before a dialog, picker or selector opens, so that it reflects the moment the capture was
  // asked for.
  std::optional<std::string> owner = filename_owner();
  switch (kind) {
  case app::CaptureKind::Full: {
    const auto choices = screen_choices();
    if (choices.empty()) return;
    std::optional<uint32_t> display = choices.front().display_id;
    // With one display there is no question. A cancelled dialog empties `display`, which ends the
    // capture below.
    if (choices.size() > 1) display = ask_for_display(choices);
    if (!display) return;
    auto output = CaptureOutput::choose();
    if (!output) return;
    take_capture(screen::Target::display(*display), std::move(*output), std::move(owner), false);
    return;
  }
  case app::CaptureKind::Window: {
    auto output = CaptureOutput::choose();
    if (!output) return;
    if (!hooks().open_picker) {
      report::record("Window capture is not available in this build");
      return;
    }
    hooks().open_picker(std::move(*output), std::move(owner));
    return;
  }
  case app::CaptureKind::Scroll: {
    // Chosen before the freeze, so a folder question cannot come between selecting the area and
    // the start of scrolling.
    auto output = CaptureOutput::choose();
    if (!output) return;
    freeze_for_selector({std::move(owner), std::move(*output), true});
    return;
  }
  case app::CaptureKind::Area:
    // The output stays open here: `selected` chooses it once an area is picked, so abandoning the
    // selection never leads to a folder question.
    freeze_for_selector({std::move(owner), std::nullopt, false});
    return;
  }
}

// Does not ask which display to take, even with several: the one under the pointer wins, and the
// primary one stands in when none matches.
void full_under_pointer() {
  require_main_thread();
  const auto choices = screen_choices();
  const auto under = std::find_if(choices.begin(), choices.end(), [](const ScreenChoice &c) { return c.under_pointer; });
  const uint32_t display = under != choices.end() ? under->display_id : main_display_id();
  std::optional<std::string> owner = filename_owner();
  auto output = CaptureOutput::choose();
  if (!output) return;
  take_capture(screen::Target::display(display), std::move(*output), std::move(owner), false);
}

// Scales a rectangle in display units to image pixels, rounding outward so that partly covered
// pixels are kept. On a display 100 wide with an image 150 wide the scale is 1.5: x 10.5 and width
// 20 give floor(15.75) = 15 and ceil(45.75) = 46, so 31 pixels.
PixelRect crop_rect(screen::Rect r, screen::Size display, uint32_t w, uint32_t h) {
  const double sx = double(w) / display.width;
  const double sy = double(h) / display.height;
  const auto clamp = [](double v, uint32_t limit) -> uint32_t {
    // Written as a negated test so that NaN lands here along with negative values; converting
    // either to an unsigned integer is undefined.
    if (!(v > 0)) return 0;
    return v >= double(limit) ? limit : uint32_t(v);
  };
  const uint32_t x0 = clamp(std::floor(r.x * sx), w), y0 = clamp(std::floor(r.y * sy), h);
  const uint32_t x1 = clamp(std::ceil((r.x + r.width) * sx), w), y1 = clamp(std::ceil((r.y + r.height) * sy), h);
  // A rectangle wholly outside the image has both edges clamped to the same limit and comes out
  // with size 0, which callers must test for.
  if (x0 >= x1 || y0 >= y1) return {x0, y0, 0, 0};
  return {x0, y0, x1 - x0, y1 - y0};
}

raster::RgbaImage crop(const raster::RgbaImage &image, PixelRect r) {
  // The inner minimum keeps the unsigned subtraction from wrapping. In an image 100 wide, x 90 and
  // width 20 leave 10 columns; x 120 leaves 0, where 100 - 120 would become a huge number.
  const uint32_t width = std::min(r.width, image.width - std::min(r.x, image.width));
  const uint32_t height = std::min(r.height, image.height - std::min(r.y, image.height));
  raster::RgbaImage out(width, height);
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(out.row(y), image.at(r.x, r.y + y), size_t(width) * 4);
  return out;
}

// Acts on the area picked in the selector. Scroll mode comes first and ignores both modifier keys.
// Otherwise option shows a notice and stops, command takes the area anew after a delay, and a
// plain selection is cut from the `image` already at hand.
void selected(const screen::Display &display, screen::Rect rect, const selector::Mode &mode, bool command, bool option,
              const raster::RgbaImage &image) {
  require_main_thread();
  if (option && !mode.scroll) {
    toast::show(prefs::text("Screen recording is available in Tovrane Recording.",
                            "화면 녹화는 Tovrane Recording에서 사용할 수 있습니다."));
    return;
  }
  std::optional<CaptureOutput> output = mode.output;
  // An area request arrives without an output, a scrolling one with the output `begin` chose.
  if (!output) output = CaptureOutput::choose();
  if (!output) return;
  if (mode.scroll) {
    if (!hooks().start_scroll) {
      report::record("Scrolling capture is not available in this build");
      return;
    }
    hooks().start_scroll(screen::Target::scroll_area(display.display_id, rect), display, rect, std::move(*output));
    return;
  }
  if (command) {
    // The picture from the selector is not used here: the last argument makes the job wait five
    // seconds and then grab the same area live.
    take_capture(screen::Target::area(display.display_id, rect), std::move(*output), mode.owner, true);
    return;
  }
  const PixelRect pixels = crop_rect(rect, {display.frame.width, display.frame.height}, image.width, image.height);
  if (pixels.width == 0 || pixels.height == 0) return;
  publish_result(crop(image, pixels), std::move(*output), mode.owner, false, std::nullopt);
}

void take_capture(screen::Target target, CaptureOutput output, std::optional<std::string> owner, bool delay,
                  std::shared_ptr<void> hold) {
  worker(
      [target, delay, hold = std::move(hold)]() mutable {
        // The wait is inside the job, so the caller returns at once.
        if (delay) std::this_thread::sleep_for(std::chrono::seconds(5));
        auto frame = screen::frame_with_maximum(target, std::nullopt);
        // Released as soon as the grab is over, whether it succeeded or failed, so whatever the
        // caller tied to `hold` does not last until the result is published.
        hold.reset();
        return frame;
      },
      [output = std::move(output), owner = std::move(owner)](base::Result<raster::RgbaImage> frame) mutable {
        if (!frame) {
          failure_notice(frame.error());
          return;
        }
        publish_result(std::move(*frame), std::move(output), std::move(owner), false, std::nullopt);
      });
}

// Failing to save fails the whole call, but failing to read the file back does not: the error text
// takes the place of the bytes in `copy`, and `finish_save` reports it as a copy problem. A
// scrolling capture leaves `copy` empty, so nothing goes to the clipboard.
base::Result<Saved> save_and_read_back(const raster::RgbaImage &image, prefs::FolderHandle folder,
                                       const std::string &base_name, bool scrolling,
                                       const std::function<base::Result<std::vector<uint8_t>>(const std::string &)> &read_file) {
  auto path = imaging::save_named(image, folder->path(), base_name);
  if (!path) return path.failure();
  // The path was built from the folder above, so the handle can move now; it travels with the
  // result.
  Saved saved{std::move(*path), std::move(folder), std::monostate{}};
  if (!scrolling) {
    auto bytes = read_file(saved.path);
    if (bytes) saved.copy = std::move(*bytes);
    else saved.copy = bytes.error();
  }
  return saved;
}

// Runs after the save: clipboard first, then the chosen action, then the notices. A copy error is
// held back until the end, because the file exists and the action can still go ahead.
void finish_save(base::Result<Saved> result, const std::string &action, std::optional<std::string> notice) {
  if (!result) {
    failure_notice(result.error());
    return;
  }
  std::optional<std::string> copy_error;
  if (const auto *bytes = std::get_if<std::vector<uint8_t>>(&result->copy)) {
    if (const auto copied = imaging::copy_png(*bytes); !copied) copy_error = copied.error();
  } else if (const auto *error = std::get_if<std::string>(&result->copy)) {
    copy_error = *error;
  }
  saved();
  const auto pin = [&] {
    if (hooks().dismiss_panel) hooks().dismiss_panel();
    if (!hooks().open_pinned) {
      report::record("Pinned images are not available in this build");
      return;
    }
    if (const auto opened = hooks().open_pinned(result->path); !opened) toast::show(opened.error());
  };
  // "none" matches no branch: the image is saved and copied, nothing more.
  if (action == "ocr") {
    ocr(result->path);
  } else if (action == "pin") {
    pin();
  } else if (action == "both") {
    ocr(result->path);
    pin();
  }
  if (notice)
    toast::show(two_lines(prefs::text("Saved the portion captured so far.", "지금까지 캡처한 내용을 저장했습니다."), *notice));
  if (copy_error)
    toast::show(two_lines(prefs::text("Saved the image, but could not copy it.", "파일을 저장했지만 복사하지 못했습니다."), *copy_error));
  // Kept until here because `ocr` and `pin` work on a path inside this folder.
  result->folder.reset();
}

void publish_result(raster::RgbaImage image, CaptureOutput output, std::optional<std::string> owner, bool scrolling,
                    std::optional<std::string> notice) {
  const std::string base_name = imaging::capture_name(owner, scrolling);
  if (output.is_editor()) {
    // Shared, so the editor and the later copy use the same pixels without duplicating a whole
    // screen.
    auto shared = std::make_shared<const raster::RgbaImage>(std::move(image));
    if (!hooks().open_editor) {
      report::record("The editor is not available in this build");
      return;
    }
    // The copy is encoded once the editor is on screen: encoding a screen-sized PNG beside the
    // window's mapping held its first frame back. What it copies is decided now.
    std::function<void()> copy = [] {};
    // For a scrolling capture `copy` stays a function that does nothing, which the editor can call
    // without a test.
    if (!scrolling) {
      const uint64_t number = ++copy_after_preview::LATEST;
      // The clipboard's count is noted now and compared when the PNG is ready. If it was 7 here
      // and the user copies some text meanwhile, it no longer matches and their text stays.
      const uint64_t count = platform::clipboard::change_count();
      copy = [shared, number, count] {
        worker(
            [shared]() -> base::Result<std::vector<uint8_t>> {
              raster::MemoryWriter memory;
              if (const auto encoded = raster::png(*shared, memory); !encoded) return encoded.failure();
              return memory.take();
            },
            [number, count](base::Result<std::vector<uint8_t>> png) {
              if (!png) {
                failure_notice(png.error());
                return;
              }
              // Either a newer capture or any other clipboard change cancels this copy, without a
              // notice.
              if (copy_after_preview::LATEST != number || platform::clipboard::change_count() != count) return;
              if (const auto copied = imaging::copy_png(*png); !copied) toast::show(copied.error());
            });
      };
    }
    if (const auto opened = hooks().open_editor(shared, base_name + ".png", std::move(copy)); !opened) {
      toast::show(opened.error());
      return;
    }
    if (notice)
      toast::show(two_lines(prefs::text("Opened the captured portion in the editor.", "지금까지 캡처한 부분을 편집기로 열었습니다."), *notice));
    return;
  }

  // The editor case has returned above, so the output holds a `Save` here.
  const CaptureOutput::Save save = *output.save();
  worker(
      [image = std::move(image), folder = save.folder, base_name, scrolling]() mutable {
        // The folder handle moves through the job into the `Saved` result, so it is held from the
        // write until `finish_save` lets it go.
        return save_and_read_back(image, std::move(folder), base_name, scrolling, platform::read_file);
      },
      [action = save.action, notice = std::move(notice)](base::Result<Saved> result) mutable {
        finish_save(std::move(result), action, std::move(notice));
      });
}

} // namespace capture
