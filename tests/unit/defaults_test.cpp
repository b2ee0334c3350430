/*
 * Drives platform::Defaults, a key-value store kept in one JSON file, mostly by writing through
 * one instance and reading through a second, or by planting a file and watching how the store
 * treats it. A listener attached after loading still receives what went wrong during loading, and
 * the tests for damaged files rely on that order. The file tests each work in a fresh temporary
 * folder and share no state. The lookup of the standard path instead changes the process
 * environment and puts it back.
 */
#include "platform/defaults.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <pwd.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <sys/stat.h>

using platform::Defaults;

namespace {
// The temporary stream is closed at the end of the statement, so the text is in the file before a
// store opens it. Binary mode keeps the bytes as given.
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
  // The blob holds a zero byte and 255, which cannot occur in UTF-8, so it would not survive being
  // stored as plain text.
  d.set_data("blob", {0, 1, 2, 255});

  EXPECT_FALSE(d.has("missing"));
  EXPECT_EQ(d.integer("missing"), 0);
  EXPECT_EQ(d.integer("int"), 9);
  // A real is cut toward zero, not rounded: 7.8 gives 7.
  EXPECT_EQ(d.integer("real"), 7);
  EXPECT_EQ(d.integer("numeric"), 12);
  // Text that is no number reads as 0, the same as a missing key, so only has() can tell the two
  // apart.
  EXPECT_EQ(d.integer("word"), 0);
  EXPECT_EQ(d.integer("flag"), 1);
  EXPECT_DOUBLE_EQ(d.real("real"), 7.8);
  EXPECT_TRUE(d.boolean("flag"));
  EXPECT_TRUE(d.boolean("int"));
  EXPECT_FALSE(d.boolean("word"));
  // A number can be read as text, but an array is not turned into text and gives nothing.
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
  // A third instance reads the file while the second is still alive, so the removal must have been
  // written at once and not on destruction.
  EXPECT_FALSE(Defaults(dir / "defaults.json").has("int"));

  struct stat st{};
  ASSERT_EQ(::stat((dir / "defaults.json").c_str(), &st), 0);
  // The mask drops the file type bits; what remains must let only the owner read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Defaults, MixedArrayIsNoStringArray) {
  testing_support::TempDir dir;
  write_file(dir / "defaults.json", R"({"AppleLanguages": ["ko", 3]})");
  Defaults d(dir / "defaults.json");
  EXPECT_TRUE(d.has("AppleLanguages"));
  // One number among the strings rejects the whole array instead of shortening it to "ko", yet the
  // key still counts as present.
  EXPECT_EQ(d.string_array("AppleLanguages"), std::nullopt);
}

// Problems the store reports, in order.
struct Problems {
  explicit Problems(Defaults &d) {
    // The listener keeps this object's address, so the object has to stay in place for as long as
    // the store may report.
    d.set_problem_listener([this](const std::string &p) { seen.push_back(p); });
  }
  std::vector<std::string> seen;
};

// Three levels give [[[]]], which is balanced and valid JSON; only the depth is unusual.
std::string deeply_nested(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(Defaults, DamagedFileReadsAsEmptyIsReportedOnceAndKeptAside) {
  const std::string big_array = [] {
    // Each round adds 8 characters until the text is longer than kMaxFileBytes. The closing {}
    // takes up the last comma, so the result is valid JSON and stands out only by its size.
    std::string text = "{\"a\": [";
    while (text.size() <= Defaults::kMaxFileBytes) text += "{\"k\":1},";
    return text + "{}]}";
  }();
  const struct {
    const char *name;
    std::string text;
  } cases[] = {
      {"cut short", R"({"scrollCaptureInterval": 1.5, "screenshotPo)"},
      {"garbage", "\x01\x02garbage"},
      {"not an object", "[1,2,3]"},
      {"nested 10,000 levels", R"({"scrollCaptureInterval": 1.5, "x": )" + deeply_nested(10000) + "}"},
      {"a key nested 100,000 levels", R"({"scrollCaptureStepStrength": )" + deeply_nested(100000) + "}"},
      {"unclosed brackets", R"({"scrollCaptureInterval": 1.5, "x": )" + std::string(200000, '[')},
      {"a valid but huge array", big_array},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    write_file(dir / "defaults.json", c.text);
    Defaults d(dir / "defaults.json");
    // Nothing is salvaged: the 1.5 in the first case stands complete before the cut, but the key
    // still reads as absent.
    EXPECT_FALSE(d.has("scrollCaptureInterval"));
    EXPECT_EQ(d.integer("scrollCaptureStepStrength"), 0);
    Problems problems(d);
    ASSERT_EQ(problems.seen.size(), 1u);
    EXPECT_NE(problems.seen[0].find("damaged"), std::string::npos) << problems.seen[0];
    // Reading alone leaves the file as it was.
    EXPECT_EQ(testing_support::read_text(dir / "defaults.json"), c.text);
    // The first write is what moves the damaged text aside, because otherwise the new file would
    // overwrite it.
    d.set_integer("a", 1);
    EXPECT_EQ(problems.seen.size(), 1u); // reported once
    EXPECT_EQ(Defaults(dir / "defaults.json").integer("a"), 1);
    EXPECT_EQ(testing_support::read_text(dir / "defaults.json.damaged"), c.text);
  }
}

TEST(Defaults, EveryDamagedFileIsKept) {
  testing_support::TempDir dir;
  for (const std::string damaged : {"first {", "second {", "third {"}) {
    write_file(dir / "defaults.json", damaged);
    // The temporary store loads, sets aside and saves within this one statement, so the next round
    // can plant its own damaged file.
    Defaults(dir / "defaults.json").set_integer("a", 1);
  }
  EXPECT_EQ(testing_support::read_text(dir / "defaults.json.damaged"), "first {");
  EXPECT_EQ(testing_support::read_text(dir / "defaults.json.damaged-1"), "second {");
  EXPECT_EQ(testing_support::read_text(dir / "defaults.json.damaged-2"), "third {");
}

TEST(Defaults, WritesCompactJson) {
  testing_support::TempDir dir;
  Defaults d(dir / "defaults.json");
  d.set_string_array("AppleLanguages", {"ko-KR", "en"});
  d.set_data("blob", {1, 2, 3});
  // Data is wrapped in an object with the key $data, which tells it from an ordinary string on
  // reload. The bytes 1, 2, 3 split into the 6-bit values 0, 16, 8, 3, which are A, Q, I, D in
  // Base64.
  EXPECT_EQ(testing_support::read_text(dir / "defaults.json"),
            "{\"AppleLanguages\":[\"ko-KR\",\"en\"],\"blob\":{\"$data\":\"AQID\"}}\n");
}

TEST(Defaults, AFileThatCannotBeReadNowIsLeftAlone) {
  // No file handles left at start-up: the file is not damaged, and a later write must not replace
  // it with a store that lacks what it holds.
  testing_support::TempDir dir;
  write_file(dir / "defaults.json", R"({"kept": 5, "changed": 1, "removed": 2})");
  // The limit on open files applies to the whole process, so it is lowered in a child to spare the
  // test program.
  const auto child = testing_support::in_child([&] {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Only the soft limit drops to 0. The hard limit stays, so the child may raise the soft one
    // again.
    const rlimit none{0, limit.rlim_max};
    ::setrlimit(RLIMIT_NOFILE, &none);
    Defaults d(dir / "defaults.json");
    std::vector<std::string> seen;
    d.set_problem_listener([&](const std::string &p) { seen.push_back(p); });
    d.set_integer("changed", 7); // still no handles: not saved, and said so
    ::setrlimit(RLIMIT_NOFILE, &limit);
    // With handles back, this write has to read the old file first and carry along the 7 that
    // could not be saved. The result is kept 5, changed 7 and added 3.
    d.set_integer("added", 3);
    d.remove("removed");
    std::string report;
    for (const auto &p : seen) report += p + "\n";
    return report;
  });
  ASSERT_TRUE(child.exited);
  EXPECT_NE(child.report.find("could not be read"), std::string::npos) << child.report;
  EXPECT_NE(child.report.find("not saved"), std::string::npos) << child.report;
  EXPECT_EQ(child.report.find("damaged"), std::string::npos) << child.report;
  EXPECT_FALSE(std::filesystem::exists(dir / "defaults.json.damaged"));
  Defaults reloaded(dir / "defaults.json");
  EXPECT_EQ(reloaded.integer("kept"), 5);
  EXPECT_EQ(reloaded.integer("changed"), 7);
  EXPECT_EQ(reloaded.integer("added"), 3);
  EXPECT_FALSE(reloaded.has("removed"));
}

TEST(Defaults, AFailedWriteIsReported) {
  testing_support::TempDir dir;
  write_file(dir / "not-a-folder", "");
  // The parent is a plain file, so the write fails even for root, whom permission bits would not
  // stop.
  Defaults d(dir / "not-a-folder" / "defaults.json");
  Problems problems(d);
  d.set_integer("a", 1);
  EXPECT_EQ(d.integer("a"), 1); // the session keeps it
  ASSERT_EQ(problems.seen.size(), 1u);
  EXPECT_NE(problems.seen[0].find("not saved"), std::string::npos) << problems.seen[0];
}

TEST(Defaults, WithoutHomeVariablesTheAccountsHomeFolderHoldsTheSettings) {
  const char *names[] = {"TOVRANE_CONFIG_DIR", "XDG_CONFIG_HOME", "HOME"};
  std::vector<std::optional<std::string>> saved;
  for (const char *name : names) {
    const char *value = std::getenv(name);
    // The value is copied, since the pointer from getenv may no longer be valid after unsetenv.
    saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    ::unsetenv(name);
  }
  const auto file = Defaults::standard_file();
  // The variables are restored before the first assertion that can leave the test, so a failure
  // does not take HOME away from later tests.
  for (size_t i = 0; i < saved.size(); ++i)
    if (saved[i]) ::setenv(names[i], saved[i]->c_str(), 1);

  const passwd *account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(*file, std::filesystem::path(account->pw_dir) / ".config" / "tovrane-capture" / "defaults.json");
}

TEST(Defaults, ConcurrentWritersLeaveAValidFile) {
  testing_support::TempDir dir;
  Defaults d(dir / "defaults.json");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&d, t] {
      // Each thread counts up its own key, so every key must end at 49; a save that wrote an older
      // state last would show a lower number.
      for (int i = 0; i < 50; ++i) d.set_integer("k" + std::to_string(t), i);
    });
  for (auto &t : threads) t.join();
  Defaults reloaded(dir / "defaults.json");
  EXPECT_TRUE(Problems(reloaded).seen.empty());
  for (int t = 0; t < 4; ++t) EXPECT_EQ(reloaded.integer("k" + std::to_string(t)), 49);
  // No temporary files left behind.
  int files = 0;
  for ([[maybe_unused]] auto &e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1);
}

TEST(Defaults, BracketsInsideTextAreNotNesting) {
  testing_support::TempDir dir;
  // In the file this part reads \"{, an escaped quote inside the string. A scan that took the
  // quote for the end of the string would count the 100 braces after it as nesting.
  const std::string brackets = std::string(100, '[') + "\\\"{" + std::string(100, '{');
  write_file(dir / "defaults.json", R"({"title": ")" + brackets + R"(", "n": [[[1]]]})");
  Defaults d(dir / "defaults.json");
  Problems problems(d);
  EXPECT_TRUE(problems.seen.empty());
  EXPECT_EQ(d.string("title"), std::string(100, '[') + "\"{" + std::string(100, '{'));
}
