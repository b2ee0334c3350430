/*
 * Runs real programs and raw XCB connections against the current X display for end-to-end tests.
 * Short-lived tools such as xdotool and xrandr run to their end through QProcess, while an Xterm
 * is spawned directly and lives until stop ends and reaps it. Xterm::wait_active joins both ways:
 * xdotool names the active window, then an XCB connection reads its pixel back from the screen.
 * The shortcut checks rely on the X server refusing a key and modifier combination that another
 * client has already grabbed.
 */
#include "support/x11_clients.h"

#include "support/test_support.h"

#include <QColor>
#include <QCoreApplication>
#include <QProcess>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <X11/keysym.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace testing_support {
namespace {
// The pointers lead into the caller's strings, which must stay alive and unchanged while the
// result is in use. The closing null marks the end of the list, as argv and envp require.
std::vector<char *> c_strings(std::vector<std::string> &strings) {
  std::vector<char *> out;
  for (auto &s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Trimming removes the final newline so the result can be compared directly. A program that cannot
// start gives an empty string.
std::string output_of(const QString &program, const QStringList &args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(5000);
  return p.readAllStandardOutput().trimmed().toStdString();
}
} // namespace

bool run_program(const std::vector<std::string> &argv) {
  QStringList args;
  for (size_t i = 1; i < argv.size(); ++i) args << QString::fromStdString(argv[i]);
  QProcess p;
  p.start(QString::fromStdString(argv.at(0)), args);
  // waitForFinished is also false when the program never started, and the exit code means
  // something only after a normal exit.
  return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool xdotool(const std::vector<std::string> &arguments) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_program(argv);
}

TwoMonitors::TwoMonitors() {
  // Each axis is given as pixels/millimetres, followed by the offset: the halves are 960 wide and
  // the second starts at x = 960, which fills 1920. If the first call fails, the second is not
  // tried.
  ok = run_program({"xrandr", "--setmonitor", "left", "960/254x1080/286+0+0", "screen"}) &&
       run_program({"xrandr", "--setmonitor", "right", "960/254x1080/286+960+0", "none"});
}

TwoMonitors::~TwoMonitors() {
  // Both are deleted whatever ok says, so a split that was only half made is undone too.
  run_program({"xrandr", "--delmonitor", "left"});
  run_program({"xrandr", "--delmonitor", "right"});
}

Xterm::Xterm(const Options &o) : background_(o.background) {
  std::vector<std::string> args = {"xterm", "-title", o.title, "-geometry", o.geometry, "-bg", o.background, "-fg", o.foreground};
  args.insert(args.end(), o.extra.begin(), o.extra.end());
  // The text arrives as $0, so the shell does not parse it but printf reads it as a format: \n
  // breaks the line and a percent sign must be doubled. The sleep keeps the window open for up to
  // 600 seconds.
  args.insert(args.end(), {"-e", "sh", "-c", "printf \"$0\"; exec sleep 600", o.text});
  // A fixed locale, so titles and text are read the same way everywhere.
  std::vector<std::string> env = {"LC_ALL=C.UTF-8"};
  // An inherited LC_ALL is left out so that the list holds only the one set above.
  for (char **e = environ; *e; ++e)
    if (std::string(*e).rfind("LC_ALL=", 0) != 0) env.emplace_back(*e);
  auto argv = c_strings(args);
  auto envp = c_strings(env);
  if (posix_spawnp(&pid_, "xterm", nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
}

void Xterm::stop() {
  // This also covers a failed spawn, which leaves 0: kill with pid 0 would signal the test's whole
  // process group.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  // Clearing the pid turns the destructor's call after an explicit stop into a no-op.
  pid_ = 0;
}

namespace {
// The colour the screen shows at the last pixel of `window`, or nothing while it cannot be read.
std::optional<QColor> corner_colour(xcb_connection_t *c, xcb_window_t window) {
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  if (!geometry) return std::nullopt;
  const int16_t x = int16_t(geometry->width - 1), y = int16_t(geometry->height - 1);
  free(geometry);
  // The position is translated because the pixel is read from the root window, which shows what is
  // visible there, including another window lying on top.
  auto *at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, x, y), nullptr);
  if (!at) return std::nullopt;
  const int16_t root_x = at->dst_x, root_y = at->dst_y;
  free(at);
  auto *image = xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, root_x, root_y, 1, 1, ~0u), nullptr);
  if (!image) return std::nullopt;
  std::optional<QColor> colour;
  if (xcb_get_image_data_length(image) >= 4) {
    const uint8_t *bgrx = xcb_get_image_data(image);
    // The bytes are taken as blue, green, red and one unused, the usual layout of 32 bit pixels on
    // a little-endian display.
    colour = QColor(bgrx[2], bgrx[1], bgrx[0]);
  }
  free(image);
  return colour;
}
} // namespace

bool Xterm::wait_active() const {
  const std::string pid = std::to_string(pid_);
  std::string window;
  // The window id is kept from the last poll for the pixel check below. Each stage has its own 10
  // seconds, so the whole wait can take about 20.
  if (!pump_until(
          [&] {
            window = output_of("xdotool", {"getactivewindow"});
            return !window.empty() && output_of("xdotool", {"getwindowpid", QString::fromStdString(window)}) == pid;
          },
          std::chrono::seconds(10)))
    return false;
  const QColor background(QString::fromStdString(background_));
  // A background that QColor cannot parse leaves nothing to compare, so being active is enough.
  if (!background.isValid()) return true;
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  // xcb_connect returns an object even when it fails, so the error state is checked before use and
  // the disconnect runs either way.
  const bool painted = !xcb_connection_has_error(c) && pump_until(
      [&] { return corner_colour(c, xcb_window_t(std::stoul(window))) == background; }, std::chrono::seconds(10));
  xcb_disconnect(c);
  return painted;
}

struct OtherClient::Connection {
  xcb_connection_t *xcb = nullptr;
  xcb_window_t root = 0;
};

OtherClient::OtherClient() : connection_(new Connection) {
  int screen = 0;
  connection_->xcb = xcb_connect(nullptr, &screen);
  auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_->xcb));
  // Steps to the screen the display name selects: for ":0.1" screen is 1 and the iterator moves
  // once.
  for (; screen > 0; --screen) xcb_screen_next(&it);
  connection_->root = it.data->root;
}

OtherClient::~OtherClient() {
  // Closing the connection makes the server release the grabs it held.
  xcb_disconnect(connection_->xcb);
  delete connection_;
}

bool OtherClient::grab(uint32_t keysym, uint16_t modifiers) {
  xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection_->xcb);
  xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
  const xcb_keycode_t code = codes ? codes[0] : 0;
  std::free(codes);
  xcb_key_symbols_free(symbols);
  // The checked request waits for the server's verdict, so a refused grab is known here instead of
  // arriving later as an event.
  xcb_generic_error_t *error = xcb_request_check(
      connection_->xcb, xcb_grab_key_checked(connection_->xcb, 1, connection_->root, modifiers, code,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  std::free(error);
  return code != 0 && error == nullptr;
}

uint16_t OtherClient::modifier_state() {
  xcb_query_pointer_reply_t *reply =
      xcb_query_pointer_reply(connection_->xcb, xcb_query_pointer(connection_->xcb, connection_->root), nullptr);
  // The mask carries pointer button bits as well, above the eight modifier bits. A failed query
  // gives 0, the same as nothing held.
  const uint16_t mask = reply ? reply->mask : 0;
  std::free(reply);
  return mask;
}

::testing::AssertionResult run_tests_in_child(const std::string &filter, std::chrono::seconds limit) {
  QProcess child;
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_also_run_disabled_tests", QString::fromStdString("--gtest_filter=" + filter)});
  if (!child.waitForFinished(int(std::chrono::milliseconds(limit).count()))) {
    child.kill();
    // The second wait reaps the killed child before its remaining output is read for the message.
    child.waitForFinished();
    return ::testing::AssertionFailure() << filter << " did not finish within " << limit.count() << " s:\n"
                                         << child.readAll().toStdString();
  }
  const std::string output = child.readAll().toStdString();
  // A filter that matched nothing passes nothing.
  if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 ||
      output.find("[  PASSED  ]") == std::string::npos)
    return ::testing::AssertionFailure() << filter << " failed:\n" << output;
  return ::testing::AssertionSuccess();
}

bool full_shortcut_is_held() {
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
  xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, XK_3);
  const xcb_keycode_t code = codes ? codes[0] : 0;
  std::free(codes);
  xcb_key_symbols_free(symbols);
  const uint16_t modifiers = XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT;
  xcb_generic_error_t *error =
      xcb_request_check(c, xcb_grab_key_checked(c, 1, root, modifiers, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  const bool held = error != nullptr;
  std::free(error);
  // A grab that succeeded is given back at once, so the probe does not keep the combination
  // itself.
  if (!held) xcb_request_check(c, xcb_ungrab_key_checked(c, code, root, modifiers));
  xcb_disconnect(c);
  return held;
}

} // namespace testing_support
