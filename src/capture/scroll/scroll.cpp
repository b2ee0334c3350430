#include "capture/scroll/scroll.h"

#include "base/channel.h"
#include "base/threads.h"
#include "capture/screen.h"
#include "capture/scroll/placement.h"
#include "capture/scroll/settings.h"
#include "capture/scroll/texts.h"
#include "platform/defaults.h"
#include "platform/own_windows.h"
#include "platform/x11/scroll_input.h"
#include "toast/toast.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <vector>

namespace capture::scroll {

std::unique_ptr<Control> CURRENT;

namespace {

constexpr auto kWindowAnswerWait = std::chrono::seconds(2);
// How long a quit waits for a cancelled collector to return.
constexpr auto kCollectorEndWait = std::chrono::milliseconds(2500);

// Whether each started collector has returned; main thread.
std::vector<std::shared_ptr<std::atomic<bool>>> &collectors() {
  static std::vector<std::shared_ptr<std::atomic<bool>>> ended;
  return ended;
}
// Looks at the screen until two frames in a row are alike, at most this many times per frame.
constexpr uint32_t kSettleAttempts = 6;

double pixels_per_point() {
  const QScreen *screen = QGuiApplication::primaryScreen();
  return screen ? screen->devicePixelRatio() : 1.0;
}

int32_t to_pixels(double points, double ratio) { return int32_t(std::lround(points * ratio)); }

// A panel may be closed from its own button's click: it goes once that event is handled.
void close_panel(QPointer<ControlPanel> &panel) {
  if (!panel) return;
  panel->dismiss();
  panel->deleteLater();
  panel = nullptr;
}

} // namespace

Control::~Control() { close_panel(panel); }

int64_t window_at(ScreenPoint point, double ratio) {
  return platform::x11::window_at(to_pixels(point.x, ratio), to_pixels(point.y, ratio));
}

void start(screen::Target target, screen::Display display, screen::Rect rect, CaptureOutput output) {
  if (!base::is_main_thread()) base::fatal("Capture must start on the main thread");
  cancel_current();
  // A quit (a session's end, SIGTERM) cancels the run and waits for its collector.
  static const bool quit_connected = [] {
    if (QCoreApplication *app = QCoreApplication::instance())
      QObject::connect(app, &QCoreApplication::aboutToQuit, app, end_before_quit);
    return true;
  }();
  (void)quit_connected;

  const double ratio = pixels_per_point();
  const ScreenPoint point{display.frame.x + rect.x + rect.width / 2, display.frame.y + rect.y + rect.height / 2};
  const int64_t window = window_at(point, ratio);
  const Settings settings = read_settings(platform::Defaults::standard());
  // Asking whether input may be posted only matters when it would be used.
  const bool automatic = settings.auto_scroll && window >= 1 && platform::x11::can_post_events();
  const int32_t delta = wheel_delta(rect.height, settings.strength);

  auto control = std::make_unique<Control>();
  control->job = Job{std::move(output), target,   settings.interval, settings.overlap, settings.maximum_frames,
                     point,             window,   delta,             automatic,        clicks_per_step(delta, rect.height),
                     ratio};
  control->state = make_state();
  control->panel = new ControlPanel(texts::mode_text(texts::mode(settings.auto_scroll, automatic)),
                                    {Buttons::toggle, Buttons::cancel});
  control->label = control->panel->label();
  control->start_button = control->panel->start_button();

  // Placed by its outer frame; the title bar's height is known only once the window manager
  // framed it, so a usual one is assumed. Where no spot beside the selection has room the panel
  // lies over it, and is hidden around every frame with a stand-in in its place.
  constexpr double kTitleBar = 30;
  std::vector<screen::Rect> others;
  for (const QScreen *s : QGuiApplication::screens()) {
    const QRect g = s->geometry();
    const screen::Rect frame{double(g.x()), double(g.y()), double(g.width()), double(g.height())};
    if (frame != display.frame) others.push_back(frame);
  }
  const Point corner = panel_position(display.frame, rect, kPanelHeight + kTitleBar, others);
  control->panel->move(to_pixels(corner.x, 1), to_pixels(corner.y, 1));
  control->panel->show();
  CURRENT = std::move(control);
}

void Buttons::toggle() { scroll::toggle(); }
void Buttons::cancel() { cancel_current(); }

void toggle() {
  if (!CURRENT) return;
  Control &control = *CURRENT;
  if (phase(control.state) == Phase::Running) {
    set_phase(control.state, Phase::FinishRequested);
    if (control.start_button) control.start_button->setEnabled(false);
    return;
  }
  if (!control.job) return;
  Job job = std::move(*control.job);
  control.job.reset();
  set_phase(control.state, Phase::Running);
  if (control.start_button) control.start_button->setText(QString::fromStdString(texts::done()));
  auto ended = std::make_shared<std::atomic<bool>>(false);
  collectors().push_back(ended);
  base::spawn_detached([job = std::move(job), state = control.state, ended]() mutable {
    Collected collected = collect(job, state, real_devices(job, state));
    auto box = std::make_shared<std::pair<CaptureOutput, Collected>>(std::move(job.output), std::move(collected));
    base::post_main([box, state] { deliver(std::move(box->first), std::move(box->second), state); });
    ended->store(true);
  });
}

bool collecting() {
  std::erase_if(collectors(), [](const auto &ended) { return ended->load(); });
  return !collectors().empty();
}

void end_before_quit() {
  cancel_current();
  // Served by the main thread (the windows hidden around its frame, the window under the point),
  // a cancelled collector returns within a frame; a program that ended first would have to
  // abandon it, still running.
  if (!collecting()) return;
  QEventLoop loop;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if (!collecting()) loop.quit();
  });
  look.start(10);
  QTimer::singleShot(kCollectorEndWait, &loop, &QEventLoop::quit);
  loop.exec();
}

void cancel_current() {
  if (!CURRENT) return;
  std::unique_ptr<Control> control = std::move(CURRENT);
  set_phase(control->state, Phase::Cancelled);
  // The panel, its controls and a job never handed over go with the record.
}

void show_progress(const State &state, uint64_t frames) {
  if (!CURRENT || CURRENT->state != state || !CURRENT->label) return;
  CURRENT->label->setText(QString::fromStdString(texts::progress(frames)));
}

void deliver(CaptureOutput output, Collected collected, const State &state) {
  if (!CURRENT || CURRENT->state != state) return;
  CURRENT.reset();
  if (auto *failure = std::get_if<std::string>(&collected)) {
    toast::show(*failure);
  } else if (auto *stitched = std::get_if<Stitched>(&collected)) {
    publish_result(std::move(stitched->image), std::move(output), std::nullopt, /*scrolling=*/true,
                   std::move(stitched->warning));
  }
}

Devices real_devices(const Job &job, const State &state) {
  Devices devices;
  devices.frame = [target = job.target] {
    return settled_frame([&target] { return screen::frame_with_maximum(target, std::nullopt); }, kSettleAttempts);
  };
  devices.window_under_point = [point = job.point, ratio = job.pixels_per_point]() -> std::optional<int64_t> {
    auto [tx, rx] = base::channel<int64_t>();
    auto sender = std::make_shared<base::Sender<int64_t>>(std::move(tx));
    base::post_main([sender, point, ratio] { sender->send(window_at(point, ratio)); });
    auto answer = rx.recv_for(kWindowAnswerWait);
    if (!answer) return std::nullopt;
    return *answer;
  };
  devices.scroll_step = [x = to_pixels(job.point.x, job.pixels_per_point), y = to_pixels(job.point.y, job.pixels_per_point),
                         clicks = job.clicks_per_step, down = job.wheel_delta < 0] {
    return platform::x11::post_wheel(x, y, clicks, down);
  };
  devices.progress = [state](uint64_t frames) { base::post_main([state, frames] { show_progress(state, frames); }); };
  return devices;
}

} // namespace capture::scroll
