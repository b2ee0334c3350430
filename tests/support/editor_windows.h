#pragma once
// Set-up shared by the suites that open editor windows.

#include <gtest/gtest.h>

namespace testing_support {

// Drops the stored starting style of the editor (tool, colour, line width, font size, blur), so the
// next window starts from the defaults.
void forget_editor_style();

// Closes every open editor window and waits until all of them are gone.
void close_editor_windows();

// English texts and the default starting style for each test; no editor window outlives it.
class EditorWindowsTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
};

} // namespace testing_support
