/*
 * Checks which windows are offered for capture and in what order. keep_window takes one candidate,
 * the displays and the process id of the program itself, and returns either the window to list or
 * nothing. A table runs it through one rule after another, mostly by changing a single property of
 * a window that would be kept. order_front_to_back then sorts a list of windows in place by a
 * stacking list of window ids.
 */
#include "capture/screen_filter.h"

#include <gtest/gtest.h>

using capture::screen::Display;
using capture::screen::Rect;
using capture::screen::Window;
using capture::screen::WindowCandidate;

namespace {

constexpr int32_t OWN = 4242;
const std::vector<Display> ONE_DISPLAY = {{{0, 0, 1000, 800}, 1}};
// The second display adjoins the right edge of the first and is smaller, so coverage has to be
// worked out for each display separately.
const std::vector<Display> TWO_DISPLAYS = {{{0, 0, 1000, 800}, 1}, {{1000, 0, 500, 400}, 2}};

// The defaults pass the filter, so a case that is rejected owes it to what it changes. The bundle
// identifier is empty unless given, which leaves the application name as the only clue.
WindowCandidate candidate(std::optional<std::string> title, std::string application, Rect frame = {10, 10, 300, 200},
                          std::string bundle = {}) {
  WindowCandidate c;
  c.on_screen = true;
  c.layer = 0;
  c.has_application = true;
  c.process_id = 100;
  c.title = std::move(title);
  c.application_name = std::move(application);
  c.bundle_identifier = std::move(bundle);
  c.frame = frame;
  c.window_id = 77;
  return c;
}

struct FilterCase {
  const char *what;
  WindowCandidate window;
  std::vector<Display> displays;
  bool listed;
};

// Works on a copy and returns it, so a change can be written inside the table. The plain function
// pointer accepts only lambdas without captures; OWN can still be used in them because it is a
// constant at namespace scope.
WindowCandidate with(WindowCandidate c, void (*change)(WindowCandidate &)) {
  change(c);
  return c;
}

} // namespace

TEST(WindowFilter, ListsOnlyWhatTheRulesKeep) {
  const Rect half{0, 0, 500, 800};
  // Coverage is area over the display's area: 1000 x 760 of 1000 x 800 is 95 %, and a height of
  // 719 gives 89.9 %. On the second display 480 x 380 of 500 x 400 is 91 %, though it would be
  // just 18 % of both displays together. The cases place the limit between 89.9 and 91 %.
  const Rect most{0, 0, 1000, 760};                      // 95 % of the first display
  const Rect just_under{0, 0, 1000, 719};                // 89.9 %
  const Rect second_display{1000, 0, 480, 380};          // 91 % of the second, none of the first
  // Holds only 22 hex digits, so the separators must count towards the length for it to pass as an
  // overlay name where 23 plain digits do not.
  const std::string hex24 = "0a1b2c3d-4e5f.6071_8293 ab"; // 26 bytes
  const std::string hex23 = "0a1b2c3d4e5f60718293a4b";    // 23 bytes
  // Titles are compared without outer blanks and without regard to case, while a bundle identifier
  // ignores case but keeps its blanks. Some rules need two signs at once: a Finder window goes
  // only if it is named Finder and covers a display, and a screenshot tool's window only if it has
  // an overlay name or covers a display. With no displays nothing can be covered, so that window
  // stays.
  const FilterCase cases[] = {
      {"ordinary window", candidate("Notes", "Editor"), ONE_DISPLAY, true},
      {"off screen", with(candidate("Notes", "Editor"), [](WindowCandidate &c) { c.on_screen = false; }), ONE_DISPLAY, false},
      {"other layer", with(candidate("Notes", "Editor"), [](WindowCandidate &c) { c.layer = 3; }), ONE_DISPLAY, false},
      {"no program", with(candidate("Notes", "Editor"), [](WindowCandidate &c) { c.has_application = false; }), ONE_DISPLAY, false},
      {"this process", with(candidate("Notes", "Editor"), [](WindowCandidate &c) { c.process_id = OWN; }), ONE_DISPLAY, false},
      {"exactly 80 x 60", candidate("Notes", "Editor", {0, 0, 80, 60}), ONE_DISPLAY, true},
      {"79.5 wide", candidate("Notes", "Editor", {0, 0, 79.5, 600}), ONE_DISPLAY, false},
      {"59 high", candidate("Notes", "Editor", {0, 0, 800, 59}), ONE_DISPLAY, false},
      {"no title, blank program name", candidate(std::nullopt, " \t\u3000"), ONE_DISPLAY, false},
      {"titled, blank program name", candidate("  Report  ", "   "), ONE_DISPLAY, true},
      {"no title, named program", candidate(std::nullopt, "Editor"), ONE_DISPLAY, true},
      {"the Dock", candidate("Dock", "Dock", half, "com.apple.dock"), ONE_DISPLAY, false},
      {"not the Dock: untrimmed identifier", candidate("x", "y", half, " com.apple.dock"), ONE_DISPLAY, true},
      {"finder desktop", candidate(" FiNdEr ", "Finder", most, "com.apple.finder"), ONE_DISPLAY, false},
      {"finder folder filling a display", candidate("Documents", "Finder", most, "com.apple.finder"), ONE_DISPLAY, true},
      {"untitled finder on half", candidate(std::nullopt, "Finder", half, "com.apple.finder"), ONE_DISPLAY, true},
      {"wallpaper", candidate("WALLPAPER-main", "Wallpaper", half, "com.apple.WallPaper.agent"), ONE_DISPLAY, false},
      {"wallpaper, other title", candidate("Desktop", "Wallpaper", half, "com.apple.wallpaper.agent"), ONE_DISPLAY, true},
      {"backstop by program name", candidate("Menubar Backstop", "Dock", half), ONE_DISPLAY, false},
      {"underbelly", candidate(" Underbelly ", "WindowServer", half), ONE_DISPLAY, false},
      {"system surface, other title", candidate("Window", "window server", half), ONE_DISPLAY, true},
      {"overlay name", candidate(hex24, "MonoSnap Helper", half), ONE_DISPLAY, false},
      {"overlay by identifier", candidate(hex24, "Tool", half, "com.monosnap.app"), ONE_DISPLAY, false},
      {"23 hex characters, small", candidate(hex23, "monosnap", half), ONE_DISPLAY, true},
      {"23 hex characters, covering", candidate(hex23, "monosnap", most), ONE_DISPLAY, false},
      {"screenshot tool, word title, small", candidate("Editor", "Monosnap", just_under), ONE_DISPLAY, true},
      {"screenshot tool, word title, covering", candidate("Editor", "Monosnap", most), ONE_DISPLAY, false},
      {"screenshot tool on the second display", candidate("Editor", "Monosnap", second_display), TWO_DISPLAYS, false},
      {"screenshot tool, no displays", candidate("Editor", "Monosnap", most), {}, true},
      {"hex title of another program", candidate(hex24, "Terminal", most), ONE_DISPLAY, true},
  };
  for (const FilterCase &c : cases) {
    const auto kept = capture::screen::keep_window(c.window, c.displays, OWN);
    // An expectation that does not abort, labelled with the case's description, so one run reports
    // all rows that fail.
    EXPECT_EQ(kept.has_value(), c.listed) << c.what;
  }
}

TEST(WindowFilter, KeepsNamesUntouched) {
  // Trimming serves the comparisons only. The listed window must carry the title and program name
  // exactly as received, blanks and non-Latin text included.
  const auto kept = capture::screen::keep_window(candidate("  Report 보고서 ", " Editor "), ONE_DISPLAY, OWN);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->title, "  Report 보고서 ");
  EXPECT_EQ(kept->application_name, " Editor ");
  EXPECT_EQ(kept->window_id, 77u);
  EXPECT_EQ(kept->process_id, 100);
  EXPECT_EQ(kept->frame, (Rect{10, 10, 300, 200}));
}

TEST(WindowOrder, FollowsTheStackingListAndPutsUnlistedWindowsLast) {
  auto window = [](uint32_t id) { return Window{"", "", {}, id, 0}; };
  std::vector<Window> windows = {window(1), window(9), window(2), window(3), window(8)};
  // Id 5 is in the stacking list but has no window and is passed over. Windows 9 and 8 are not in
  // the list, so they go last and keep their order relative to each other, which calls for a
  // stable sort.
  capture::screen::order_front_to_back(windows, {3, 1, 2, 5});
  std::vector<uint32_t> ids;
  for (const Window &w : windows) ids.push_back(w.window_id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{3, 1, 2, 9, 8}));

  capture::screen::order_front_to_back(windows, {}); // no stacking list: the order stays
  ids.clear();
  for (const Window &w : windows) ids.push_back(w.window_id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{3, 1, 2, 9, 8}));
}
