// The application in front, read from the active window of a real client.
#include "platform/front_app.h"
#include "platform/x11/text_property.h"
#include "support/x11_clients.h"

#include <gtest/gtest.h>

using testing_support::Xterm;

TEST(FrontApplication, TheClassNameIsReadAsLatin1) {
  // ICCCM text properties are Latin-1: the byte E9 is "é", not a broken UTF-8 sequence.
  Xterm::Options o;
  o.extra = {"-fn", "fixed", "-class", "Caf\xe9"};
  Xterm xterm(o);
  ASSERT_TRUE(xterm.wait_active());
  const auto front = platform::front_application();
  ASSERT_TRUE(front.has_value());
  EXPECT_EQ(front->pid, xterm.pid());
  EXPECT_EQ(front->name, "Caf\xC3\xA9");
}

TEST(FrontApplication, WmClassHalves) {
  const struct {
    std::string property;
    std::optional<std::pair<std::string, std::string>> names;
  } cases[] = {
      {std::string("xterm\0XTerm\0", 12), std::pair<std::string, std::string>{"xterm", "XTerm"}},
      {std::string("caf\xe9\0Caf\xe9\0", 10), std::pair<std::string, std::string>{"caf\xC3\xA9", "Caf\xC3\xA9"}},
      {std::string("only\0", 5), std::pair<std::string, std::string>{"only", ""}},
      {std::string("a\0B", 3), std::pair<std::string, std::string>{"a", "B"}}, // no final NUL
      {"no separator", std::nullopt},
  };
  for (const auto &c : cases) {
    const auto names = platform::x11::wm_class(c.property);
    ASSERT_EQ(names.has_value(), c.names.has_value()) << c.property;
    if (names) EXPECT_EQ(std::pair(names->instance, names->klass), *c.names) << c.property;
  }
}
