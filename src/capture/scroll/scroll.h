#pragma once
// The scrolling capture in progress: its control panel, the run's start and end, and the result's
// way to `capture::publish_result`. Main thread unless said otherwise.

#include "capture/capture.h"
#include "capture/scroll/collector.h"
#include "capture/scroll/panel.h"

#include <QPointer>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace capture::scroll {

// The scrolling capture shown on screen: the job until the run starts, the panel and its
// controls, and the state shared with the collector.
struct Control {
  std::optional<Job> job;
  QPointer<ControlPanel> panel;
  QPointer<QLabel> label;
  QPointer<QPushButton> start_button;
  State state;

  Control() = default;
  Control(const Control &) = delete;
  Control &operator=(const Control &) = delete;
  ~Control(); // the panel goes with the record
};

// Main-thread storage: the one scrolling capture on screen, if any.
extern std::unique_ptr<Control> CURRENT;

// Shows the panel for a selection `rect` (points, relative to the display) on `display`; ends any
// scrolling capture already on screen first. Stops the program off the main thread.
void start(screen::Target target, screen::Display display, screen::Rect rect, CaptureOutput output);

// The panel's buttons.
struct Buttons {
  static void toggle(); // Start the run, or ask a running one to finish
  static void cancel(); // end without a result
};
void toggle();
void cancel_current();
// At the program's quit: cancels the scrolling capture on screen and lets its collector return
// (at most 2.5 seconds), serving the main thread meanwhile.
void end_before_quit();
// Whether a collector this program started has not yet returned (a cancelled one may still be
// taking its last frame).
bool collecting();

// Main queue: the collector's progress and result, recognised by their state handle.
void show_progress(const State &state, uint64_t frames);
void deliver(CaptureOutput output, Collected collected, const State &state);

// The window under `point` (global points): the id of the managed window in front there, 0 when none.
int64_t window_at(ScreenPoint point, double pixels_per_point);

// The devices of a real run: settled frames of the target, the window query on the main thread
// (answer awaited at most 2 seconds), wheel clicks at the point, progress to the main thread.
// Any thread.
Devices real_devices(const Job &job, const State &state);

} // namespace capture::scroll
