// The recent-captures list: which files of a real folder are listed and in what order, and how
// overlapping refreshes settle.

#include "prefs/capture_folder.h"
#include "recent/recent.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <sys/time.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Creates the file, then sets its access and modification times to the same whole second. The
// stream is a temporary that closes at the end of its own statement, so no later write can move
// the time that utimes sets. A failed ASSERT here leaves only this helper; the calling test runs
// on.
void touch(const fs::path &path, int64_t seconds) {
  std::ofstream(path) << "x";
  const timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}

std::vector<std::string> names(const std::vector<std::string> &paths) {
  std::vector<std::string> out;
  for (const auto &p : paths) out.push_back(fs::path(p).filename().string());
  return out;
}

// Passes the request number current at the call, so the scan does not count as superseded. A
// failed scan is recorded as a test failure and yields an empty list, which lets the caller's
// comparison still run.
std::vector<std::string> scan_now(const fs::path &folder) {
  const auto result = recent::scan(folder.string(), recent::REQUEST.load());
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
  return result.ok() ? *result : std::vector<std::string>{};
}

TEST(RecentScan, ListsCaptureNamesOnlyWhateverTheirCase) {
  testing_support::TempDir folder;
  struct Case {
    std::string name;
    bool listed;
  };
  const Case cases[] = {
      {"TOVRANE SHOT 1.PNG", true},       {"tovrane shots.png", true},        {"Tovrane Voice memo.m4a", true},
      {"Vimmo Recording 2.MOV", true},     {"plonar shot.jpeg", true},         {"Plonar Recording.mp3", true},
      {"Tovrane Shot.heic", false},        {"Tovrane Shot.webp", false},       {"Screenshot.png", false},
      {"my tovrane shot.png", false},      {"tovrane shot", false},            {"tovrane shot.png.txt", false},
      {"tovrane shot.", false},            {".tmpAbC123", false},
  };
  // Each case is one second newer than the one before, so there are no ties and the expected order
  // is exactly the table reversed.
  int64_t t = 1'700'000'000;
  for (const Case &c : cases) touch(folder / c.name, t++);
  // Not regular files, and a name that is not UTF-8.
  fs::create_directory(folder / "tovrane shot dir.png");
  // The link's name would be listed and its target is a listed regular file, so only its being a
  // link can keep it out.
  fs::create_symlink(folder / "TOVRANE SHOT 1.PNG", folder / "tovrane shot link.png");
  fs::create_symlink(folder / "missing", folder / "tovrane shot dangling.png");
  // The byte 0xff occurs nowhere in valid UTF-8. This file has the newest time of all, so it would
  // head the list if it were let in.
  touch(folder / "tovrane shot \xff.png", t++);
  ::mkfifo((folder / "tovrane shot fifo.png").c_str(), 0600);

  std::vector<std::string> expected;
  for (const Case &c : cases)
    if (c.listed) expected.push_back(c.name);
  std::reverse(expected.begin(), expected.end()); // newest first
  EXPECT_EQ(names(scan_now(folder.path())), expected);
}

TEST(RecentScan, KeepsTheNewestOfThousandsWithTiesToTheSmallerPath) {
  testing_support::TempDir folder;
  // A fixed seed with plain remainders gives the same names and times on every run.
  std::mt19937 random(7);
  std::vector<std::pair<int64_t, std::string>> all;
  for (int i = 0; i < 3000; ++i) {
    // Few distinct times, so that many files share the cut-off time.
    const int64_t time = 1'700'000'000 + int64_t(random() % 400) * 60;
    // The index at the end keeps names unique when the random number repeats; the random number in
    // front makes path order differ from creation order.
    const std::string name = "Tovrane Shot " + std::to_string(random() % 100000) + "-" + std::to_string(i) + ".png";
    touch(folder / name, time);
    all.emplace_back(time, (folder / name).string());
  }
  // Newer than every capture, whose times end at 1'700'023'940 (399 steps of 60 seconds). Cutting
  // the list to its limit before filtering by name would let these crowd the captures out.
  for (int i = 0; i < 1000; ++i) touch(folder / ("Screenshot " + std::to_string(i) + ".png"), 1'800'000'000);
  std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  std::vector<std::string> expected;
  for (size_t i = 0; i < recent::kKept; ++i) expected.push_back(all[i].second);
  EXPECT_EQ(scan_now(folder.path()), expected);
}

TEST(RecentScan, EqualTimesListTheSmallerPathFirst) {
  testing_support::TempDir folder;
  touch(folder / "tovrane shot c.png", 36000);
  touch(folder / "tovrane shot b.png", 36300);
  touch(folder / "tovrane shot a.png", 36300);
  EXPECT_EQ(names(scan_now(folder.path())),
            (std::vector<std::string>{"tovrane shot a.png", "tovrane shot b.png", "tovrane shot c.png"}));
}

TEST(RecentScan, FailsWithTheSystemTextAndStopsWhenSuperseded) {
  testing_support::TempDir folder;
  const auto missing = recent::scan((folder / "gone").string(), recent::REQUEST.load());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  touch(folder / "tovrane shot.png", 1);
  // A number other than the current one makes the scan give up with an error, although the folder
  // holds a file it would list.
  const auto stale = recent::scan(folder.path().string(), recent::REQUEST.load() + 1);
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error(), "Interrupted system call (os error 4)");
}

class RecentRefresh : public ::testing::Test {
protected:
  // The selection and the store are globals that outlive a test. The selection must be cleared
  // first, since refresh acts on the folder selected when it is called.
  void TearDown() override {
    prefs::SELECTED.reset();
    recent::refresh(); // back to no folder
  }
  static bool settled() { return !recent::STORE.loading; }
  void adopt(const fs::path &folder) {
    auto adopted = prefs::adopt(folder.string());
    ASSERT_TRUE(adopted.ok()) << adopted.error();
  }
};

TEST_F(RecentRefresh, ANewerRefreshWinsAndTheOlderListIsNeverShown) {
  testing_support::TempDir first, second;
  // Thousands of files against one give the first scan far more work, so it may well finish after
  // the second.
  for (int i = 0; i < 3000; ++i) touch(first / ("tovrane shot " + std::to_string(i) + ".png"), 1000 + i);
  touch(second / "tovrane shot only.png", 5);
  adopt(first.path());
  recent::refresh();
  adopt(second.path());
  recent::refresh();
  bool saw_first = false;
  ASSERT_TRUE(testing_support::pump_until([&] {
    // Looks at every poll, because a wrong list shown briefly and then replaced would leave no
    // trace at the end.
    for (const auto &p : recent::STORE.entries) saw_first |= p.starts_with(first.path().string());
    return settled();
  }, 10s));
  testing_support::pump_for(200ms); // the first scan's answer, if it were applied, would be here by now
  for (const auto &p : recent::STORE.entries) saw_first |= p.starts_with(first.path().string());
  EXPECT_FALSE(saw_first);
  EXPECT_EQ(names(recent::STORE.entries), std::vector<std::string>{"tovrane shot only.png"});
  EXPECT_FALSE(recent::STORE.error);
}

TEST_F(RecentRefresh, AnotherFolderEmptiesTheListAtOnceTheSameFolderKeepsIt) {
  testing_support::TempDir one, two;
  touch(one / "tovrane shot 1.png", 10);
  touch(two / "tovrane shot 2.png", 10);
  adopt(one.path());
  recent::refresh();
  ASSERT_TRUE(testing_support::pump_until(settled));
  ASSERT_EQ(recent::STORE.entries.size(), 1u);

  // The same folder: the old list stays while the new scan runs.
  recent::refresh();
  // Nothing is pumped between the refresh and these checks, so they see the state that refresh
  // itself leaves.
  EXPECT_TRUE(recent::STORE.loading);
  EXPECT_EQ(recent::STORE.entries.size(), 1u);

  adopt(two.path());
  recent::refresh();
  EXPECT_TRUE(recent::STORE.loading);
  EXPECT_TRUE(recent::STORE.entries.empty());
  ASSERT_TRUE(testing_support::pump_until(settled));
  EXPECT_EQ(names(recent::STORE.entries), std::vector<std::string>{"tovrane shot 2.png"});

  // No folder: nothing to scan, neither loading nor failed.
  prefs::SELECTED.reset();
  recent::refresh();
  EXPECT_FALSE(recent::STORE.loading);
  EXPECT_FALSE(recent::STORE.error);
  EXPECT_TRUE(recent::STORE.entries.empty());
}

} // namespace
