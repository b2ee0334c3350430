#include "platform/defaults.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using platform::Defaults;

namespace {
void write_file(const std::filesystem::path &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}
} // namespace

TEST(Defaults, ReadingRulesFollowTheStoredType) {
  testing_support::TempDir dir;
  Defaults d(dir / "defaults.json");
  d.set_integer("int", 9);
  d.set_real("real", 7.8);
  d.set_string("numeric", "12");
  d.set_string("word", "hello");
  d.set_boolean("flag", true);
  d.set_string_array("langs", {"ko-KR", "en"});
  d.set_data("blob", {0, 1, 2, 255});

  EXPECT_FALSE(d.has("missing"));
  EXPECT_EQ(d.integer("missing"), 0);
  EXPECT_EQ(d.integer("int"), 9);
  EXPECT_EQ(d.integer("real"), 7);
  EXPECT_EQ(d.integer("numeric"), 12);
  EXPECT_EQ(d.integer("word"), 0);
  EXPECT_EQ(d.integer("flag"), 1);
  EXPECT_DOUBLE_EQ(d.real("real"), 7.8);
  EXPECT_TRUE(d.boolean("flag"));
  EXPECT_TRUE(d.boolean("int"));
  EXPECT_FALSE(d.boolean("word"));
  EXPECT_EQ(d.string("int"), "9");
  EXPECT_EQ(d.string("langs"), std::nullopt);
  EXPECT_EQ(d.string_array("langs"), (std::vector<std::string>{"ko-KR", "en"}));
  EXPECT_EQ(d.string_array("word"), std::nullopt);
  EXPECT_EQ(d.data("blob"), (std::vector<uint8_t>{0, 1, 2, 255}));
  EXPECT_EQ(d.data("word"), std::nullopt);

  // Everything survives a reload, types included.
  Defaults again(dir / "defaults.json");
  EXPECT_EQ(again.integer("int"), 9);
  EXPECT_DOUBLE_EQ(again.real("real"), 7.8);
  EXPECT_EQ(again.data("blob"), (std::vector<uint8_t>{0, 1, 2, 255}));
  again.remove("int");
  EXPECT_FALSE(Defaults(dir / "defaults.json").has("int"));

  struct stat st{};
  ASSERT_EQ(::stat((dir / "defaults.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Defaults, MixedArrayIsNoStringArray) {
  testing_support::TempDir dir;
  write_file(dir / "defaults.json", R"({"AppleLanguages": ["ko", 3]})");
  Defaults d(dir / "defaults.json");
  EXPECT_TRUE(d.has("AppleLanguages"));
  EXPECT_EQ(d.string_array("AppleLanguages"), std::nullopt);
}

TEST(Defaults, DamagedFileReadsAsEmptyIsReportedOnceAndKeptAside) {
  for (const std::string &damaged : {std::string(R"({"scrollCaptureInterval": 1.5, "screenshotPo)"), std::string("\x01\x02garbage"),
                                    std::string("[1,2,3]")}) {
    testing_support::TempDir dir;
    write_file(dir / "defaults.json", damaged);
    Defaults d(dir / "defaults.json");
    EXPECT_FALSE(d.has("scrollCaptureInterval"));
    EXPECT_TRUE(d.take_load_problem().has_value());
    EXPECT_FALSE(d.take_load_problem().has_value());
    d.set_integer("a", 1);
    EXPECT_EQ(Defaults(dir / "defaults.json").integer("a"), 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "defaults.json.damaged"));
  }
}

TEST(Defaults, ConcurrentWritersLeaveAValidFile) {
  testing_support::TempDir dir;
  Defaults d(dir / "defaults.json");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&d, t] {
      for (int i = 0; i < 50; ++i) d.set_integer("k" + std::to_string(t), i);
    });
  for (auto &t : threads) t.join();
  Defaults reloaded(dir / "defaults.json");
  EXPECT_FALSE(reloaded.take_load_problem());
  for (int t = 0; t < 4; ++t) EXPECT_EQ(reloaded.integer("k" + std::to_string(t)), 49);
  // No temporary files left behind.
  int files = 0;
  for ([[maybe_unused]] auto &e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1);
}
