/*
 * Gives editor tests a known start, with English texts and no stored style, and closes the windows
 * left in the shared WINDOWS registry after each test.
 */
#include "support/editor_windows.h"

#include "editor/ui/style_settings.h"
#include "editor/ui/windows.h"
#include "platform/defaults.h"
#include "support/test_support.h"

namespace testing_support {

void forget_editor_style() {
  using namespace editor::ui;
  for (const char *key : {kToolKey, kColorKey, kLineWidthKey, kFontSizeKey, kBlurRadiusKey, kBlurStyleKey})
    platform::Defaults::standard().remove(key);
}

void close_editor_windows() {
  using editor::ui::WINDOWS;
  // Closing may drop a window from WINDOWS, so walk a copy.
  const auto open = WINDOWS;
  for (const auto &[address, window] : open) window->close();
  // The condition reads the live WINDOWS; the copy above keeps its entries even after their
  // windows close.
  pump_until([] { return WINDOWS.empty(); }, std::chrono::seconds(2));
}

void EditorWindowsTest::SetUp() {
  platform::Defaults::standard().set_string_array("AppleLanguages", {"en"});
  forget_editor_style();
}

void EditorWindowsTest::TearDown() { close_editor_windows(); }

} // namespace testing_support
