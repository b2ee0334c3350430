#pragma once
// Real X clients for the end-to-end suites, each started with its PID recorded and stopped with
// the test.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>
#include <sys/types.h>

namespace testing_support {

// Runs a program to its end; true when it exited with 0.
bool run_program(const std::vector<std::string> &argv);

// Runs xdotool with `arguments` (keys, pointer moves and clicks on the display); true on success.
bool xdotool(const std::vector<std::string> &arguments);

// The one 1920x1080 screen split into two monitors side by side, "left" and "right", while the
// object lives. Qt reads the monitors when it connects, so a check of them runs in a process
// started after the split.
class TwoMonitors {
public:
  TwoMonitors();
  ~TwoMonitors();
  TwoMonitors(const TwoMonitors &) = delete;
  TwoMonitors &operator=(const TwoMonitors &) = delete;

  bool ok = false; // both monitors were set
};

// Whether another client (the program under test) holds Alt+Shift+3 on the root window, asked by
// trying to grab it: the program has its shortcuts in place. Ask once the program has finished
// launching, never in a loop beside it: a program registering while the probe holds the key for
// its moment finds the combination taken.
bool full_shortcut_is_held();

// Runs this test program again for the tests `filter` names, disabled ones included, and fails
// unless they all pass within `limit`: a check of the monitors runs in a process started after
// they were split, since the toolkit reads them when it connects. The child's output is shown when
// it fails.
::testing::AssertionResult run_tests_in_child(const std::string &filter, std::chrono::seconds limit);

// An xterm showing `text` (printf format) and then waiting.
class Xterm {
public:
  struct Options {
    std::string title = "Tovrane test";
    std::string geometry = "60x15+100+100";
    std::string background = "#000000";
    std::string foreground = "#ffffff";
    std::string text = "Tovrane";
    std::vector<std::string> extra = {"-fn", "fixed"}; // font and other arguments, e.g. {"-fa", "DejaVu Sans Mono", "-fs", "20"}
  };
  explicit Xterm(const Options &options);
  ~Xterm() { stop(); }
  Xterm(const Xterm &) = delete;
  Xterm &operator=(const Xterm &) = delete;

  pid_t pid() const { return pid_; }
  void stop();

  // Waits until a window of this xterm is the active one and the screen shows it painted (its
  // background in the corner the text never reaches); false on time-out. Being active is not
  // being drawn: a frame grabbed in between still shows what was under the window.
  bool wait_active() const;

private:
  pid_t pid_ = 0;
  std::string background_;
};

// Another program on the same display: its own X connection, holding key combinations on the root
// window as a program that owns a global shortcut would.
class OtherClient {
public:
  OtherClient();
  ~OtherClient();
  OtherClient(const OtherClient &) = delete;
  OtherClient &operator=(const OtherClient &) = delete;

  // Grabs the key of `keysym` with exactly `modifiers` (X modifier mask bits); false when someone
  // else holds it.
  bool grab(uint32_t keysym, uint16_t modifiers);

  // The keyboard's modifier and lock state as the server sees it now.
  uint16_t modifier_state();

private:
  struct Connection;
  Connection *connection_;
};

} // namespace testing_support
