#pragma once
// The capture flow: starts a capture of a kind, decides where the result goes, freezes the
// displays for the area selector, takes live frames on workers, and hands the image to the editor
// or saves it and runs the after-capture action. Main thread unless said otherwise.

#include "base/result.h"
#include "capture/capture_kind.h"
#include "capture/screen_records.h"
#include "prefs/capture_folder.h"
#include "raster/rgba_image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace capture {

// Where a capture goes: the editor, or a PNG file in a capture folder followed by an action
// ("none", "ocr", "pin", "both").
struct CaptureOutput {
  struct Editor {};
  struct Save {
    std::string action;
    prefs::FolderHandle folder;
  };
  std::variant<Editor, Save> where;

  bool is_editor() const { return std::holds_alternative<Editor>(where); }
  const Save *save() const { return std::get_if<Save>(&where); }

  // From the after-capture setting; may ask for a folder. Nothing: the user cancelled the choice.
  static std::optional<CaptureOutput> choose();
};

namespace selector {
// One display's frozen frame.
struct Snapshot {
  screen::Display display;
  raster::RgbaImage image;
};
// What a selector request carries to its result.
struct Mode {
  std::optional<std::string> owner;
  std::optional<CaptureOutput> output;
  bool scroll = false;
};
// Main-thread storage: identifies the current selector request, so a late freeze is dropped.
extern uint64_t GENERATION;
} // namespace selector

namespace copy_after_preview {
// Main-thread storage: editor-road publications so far; a copy job whose number is no longer the
// latest does nothing.
extern uint64_t LATEST;
} // namespace copy_after_preview

// What the flow reaches in the modules above it: the windows a capture continues in, one per window
// module, and the panel it puts away. Set once at start-up; a hook that is not set ends the capture
// there (or, for the panel, does nothing).
struct Hooks {
  std::function<void(std::vector<selector::Snapshot>, std::vector<screen::Window>, selector::Mode)> open_selector;
  std::function<void()> close_selector;
  std::function<void(CaptureOutput, std::optional<std::string> owner)> open_picker;
  std::function<void(screen::Target, screen::Display, screen::Rect, CaptureOutput)> start_scroll;
  // Opens an editor window on the image under `title`; a failure text otherwise. The window calls
  // `shown` once its first frame is on screen: work that frame does not need waits for it.
  std::function<base::Status(raster::SharedImage image, std::string title, std::function<void()> shown)> open_editor;
  // Opens a saved file as a pinned image; a failure text otherwise.
  std::function<base::Status(std::string path)> open_pinned;
  // Hides the launch window and closes the panel before a pinned image comes up.
  std::function<void()> dismiss_panel;
};
void set_hooks(Hooks hooks);

// The application name for the file name: nothing with time-only naming.
std::optional<std::string> filename_owner();

void begin(app::CaptureKind kind);
void full_under_pointer();

// The selector's result: `rect` in the display's points; `image` is the display's frozen frame.
void selected(const screen::Display &display, screen::Rect rect, const selector::Mode &mode, bool command,
              bool option, const raster::RgbaImage &image);

// A live frame of `target` on a worker (after 5 seconds with `delay`), then published. `hold` is
// let go of once the frame is taken (what must stay in place until then, e.g. kept window contents).
void take_capture(screen::Target target, CaptureOutput output, std::optional<std::string> owner, bool delay,
                  std::shared_ptr<void> hold = nullptr);

// Names the image and sends it down the editor road or the save road.
void publish_result(raster::RgbaImage image, CaptureOutput output, std::optional<std::string> owner, bool scrolling,
                    std::optional<std::string> notice);

// The pixel rectangle of a selection: floor of the origin, ceiling of the far corner, clamped to
// the image. Empty (zero width or height) when nothing is covered.
struct PixelRect {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PixelRect &, const PixelRect &) = default;
};
PixelRect crop_rect(screen::Rect selection, screen::Size display_points, uint32_t image_width, uint32_t image_height);
raster::RgbaImage crop(const raster::RgbaImage &image, PixelRect rect);

// What the save job hands back to the main thread.
struct Saved {
  std::string path;
  prefs::FolderHandle folder;
  // No copy (scrolling), the file's bytes, or the text of the read-back error.
  std::variant<std::monostate, std::vector<uint8_t>, std::string> copy;
};
// The save job's work: saves, then reads the file back unless scrolling. Any thread.
base::Result<Saved> save_and_read_back(const raster::RgbaImage &image, prefs::FolderHandle folder,
                                       const std::string &base_name, bool scrolling,
                                       const std::function<base::Result<std::vector<uint8_t>>(const std::string &)> &read_file);
// The save job's done step, in its fixed order of log, refresh, notices and action.
void finish_save(base::Result<Saved> result, const std::string &action, std::optional<std::string> notice);

} // namespace capture
