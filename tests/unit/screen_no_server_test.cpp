// What capture answers when there is no display server to ask.
#include "capture/screen.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(ScreenWithoutServer, FailsWithATextAndFreezesNothingAtOnce) {
  ::setenv("DISPLAY", ":65001", 1); // each test runs in a process of its own
  // The error repeats the display name, so DISPLAY has to be set before the first call that opens
  // a connection.
  const auto inventory = capture::screen::inventory();
  ASSERT_FALSE(inventory.ok());
  EXPECT_EQ(inventory.error(), "Cannot open X display \":65001\".");
  const auto frame = capture::screen::frame_with_maximum(capture::screen::Target::display(1), std::nullopt);
  ASSERT_FALSE(frame.ok());
  EXPECT_EQ(frame.error(), "Cannot open X display \":65001\".");
  // One requested display is enough to need the server, so this fails, unlike the empty request
  // below.
  const auto frozen = capture::screen::frozen_displays({{{0, 0, 10, 10}, 1}});
  ASSERT_FALSE(frozen.ok());

  // Nothing to freeze is a success with an empty list, even with no server to reach.
  const auto none = capture::screen::frozen_displays({});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

// A description is passed on word for word; without one the fixed sentence stands in.
TEST(ScreenMessage, UsesTheDescriptionOrSaysNoImageCame) {
  EXPECT_EQ(capture::screen::message(std::string("BadMatch (8)")), "BadMatch (8)");
  EXPECT_EQ(capture::screen::message(std::nullopt), "Screen capture did not return an image.");
  EXPECT_EQ(capture::screen::message(std::string()), "Screen capture did not return an image.");
}
