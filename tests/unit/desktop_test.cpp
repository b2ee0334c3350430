// The desktop's services on real files: the freedesktop trash in a fresh home and on a volume of
// its own, and opening files and folders through xdg-open with and without an application for
// them.
#include "platform/desktop.h"
#include "support/fake_desktop.h"
#include "support/private_mount.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::read_text;
using testing_support::Desktop;
using testing_support::Environment;
using testing_support::TempDir;

namespace {

// Runs with another working directory and returns to the old one.
class WorkingDirectory {
public:
  // The old folder is recorded in the initialiser, before the body changes it. The working
  // directory belongs to the whole process, so relative paths change for all code until the
  // destructor runs.
  explicit WorkingDirectory(const fs::path &to) : old_(fs::current_path()) { fs::current_path(to); }
  ~WorkingDirectory() { fs::current_path(old_); }

private:
  fs::path old_;
};

int mode_of(const fs::path &path) {
  // stat follows links, so a link reports the mode of its target. The mask keeps the sticky bit
  // along with the permissions, and -1 stands for a path that cannot be read.
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

std::vector<std::string> names_in(const fs::path &folder) {
  std::vector<std::string> names;
  // With an error code, a missing folder gives an empty list instead of an exception. An empty
  // result therefore does not prove that the folder exists.
  std::error_code ignored;
  for (const auto &entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename());
  // Directory order is unspecified, so the names are sorted to make them comparable with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// What a trash info file says, with the date checked for its form.
std::string info_path_line(const fs::path &info) {
  const std::string text = read_text(info);
  EXPECT_TRUE(std::regex_search(text, std::regex("^\\[Trash Info\\]\nPath=[^\n]+\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$")))
      << text;
  // The 5 is the length of "Path=", so the returned text starts with the path itself, still
  // escaped, and stops before the line break.
  const size_t start = text.find("Path=") + 5;
  return text.substr(start, text.find('\n', start) - start);
}

} // namespace

// ---- the home trash ------------------------------------------------------------------------

TEST(Trash, AFreshAccountGetsItsHomeTrashMadePrivateAndNothingInTheWorkingDirectory) {
  TempDir root;
  fs::create_directories(root / "home");
  fs::create_directories(root / "work");
  fs::create_directories(root / "Captures");
  // The blanks in the name matter: they stay in the trashed file's name but appear as %20 in its
  // info file.
  const fs::path file = root / "Captures" / "Tovrane Shot 1.png";
  std::ofstream(file) << "picture";

  struct Case {
    const char *name;
    // No value means the variable is unset, which is a different case from being set to an empty
    // string.
    std::optional<std::string> data_home; // XDG_DATA_HOME
    fs::path trash;                       // where the file must go
  };
  // The first three cases must all end in the default place below HOME. The relative value "data"
  // would otherwise resolve against the working directory, which is why that folder is checked for
  // new entries.
  const std::vector<Case> cases = {
      {"no XDG_DATA_HOME", std::nullopt, root / "home" / ".local" / "share" / "Trash"},
      {"empty XDG_DATA_HOME", std::string(), root / "home" / ".local" / "share" / "Trash"},
      {"relative XDG_DATA_HOME is ignored", std::string("data"), root / "home" / ".local" / "share" / "Trash"},
      {"XDG_DATA_HOME", (root / "xdg" / "data").string(), root / "xdg" / "data" / "Trash"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The previous round moved the file away, so each round writes it again.
    std::ofstream(file) << "picture";
    Environment env;
    env.set("HOME", (root / "home").string());
    env.set("XDG_DATA_HOME", c.data_home);
    WorkingDirectory cwd(root / "work");

    const auto trashed = platform::desktop::move_to_trash(file.string());
    ASSERT_TRUE(trashed.ok()) << trashed.error();
    EXPECT_EQ(*trashed, (c.trash / "files" / "Tovrane Shot 1.png").string());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(read_text(c.trash / "files" / "Tovrane Shot 1.png"), "picture");
    // The info file records the original absolute path, with slashes kept and blanks escaped. The
    // root is compared as it is, which holds as long as the temporary folder's name needs no
    // escaping.
    EXPECT_EQ(info_path_line(c.trash / "info" / "Tovrane Shot 1.png.trashinfo"), (root / "Captures").string() + "/Tovrane%20Shot%201.png");
    for (const fs::path &made : {c.trash, c.trash / "files", c.trash / "info"}) EXPECT_EQ(mode_of(made), 0700) << made;
    EXPECT_EQ(names_in(root / "work"), std::vector<std::string>{}) << "something was made in the working directory";
    // The trash is removed between rounds because the first three share one place; a leftover
    // entry would force the next file to take a numbered name.
    fs::remove_all(root / "home" / ".local");
    fs::remove_all(root / "xdg");
  }
  // The folders above the trash that had to be made are private too.
  Environment env;
  env.set("HOME", (root / "home").string());
  env.set("XDG_DATA_HOME", std::nullopt);
  std::ofstream(file) << "picture";
  ASSERT_TRUE(platform::desktop::move_to_trash(file.string()).ok());
  EXPECT_EQ(mode_of(root / "home" / ".local"), 0700);
  EXPECT_EQ(mode_of(root / "home" / ".local" / "share"), 0700);
}

TEST(Trash, SameNamesGetTheirOwnEntriesAndNamesAreEscapedInTheInfo) {
  TempDir root;
  Environment env;
  env.set("XDG_DATA_HOME", (root / "data").string());
  const fs::path trash = root / "data" / "Trash";
  fs::create_directories(root / "a");
  fs::create_directories(root / "b");
  fs::create_directories(root / "c");
  std::ofstream(root / "a" / "Shot.png") << "first";
  std::ofstream(root / "b" / "Shot.png") << "second";
  std::ofstream(root / "c" / "Shot.png") << "third";
  // All three files have the same name but come from different folders, so only the first can keep
  // it in the trash.
  for (const char *folder : {"a", "b", "c"}) ASSERT_TRUE(platform::desktop::move_to_trash((root / folder / "Shot.png").string()).ok());
  // The number starts at 2 and goes before the extension. Digits sort before letters, so the plain
  // Shot.png comes last.
  EXPECT_EQ(names_in(trash / "files"), (std::vector<std::string>{"Shot.2.png", "Shot.3.png", "Shot.png"}));
  EXPECT_EQ(read_text(trash / "files" / "Shot.png"), "first");
  EXPECT_EQ(read_text(trash / "files" / "Shot.3.png"), "third");
  // The info file follows the new name Shot.2.png, while the path inside keeps the original name,
  // so the file can be put back under it.
  EXPECT_EQ(info_path_line(trash / "info" / "Shot.2.png.trashinfo"), (root / "b" / "Shot.png").string());

  // Korean, blanks, percent and hash signs are written as escaped UTF-8.
  const fs::path odd = root / "a" / "캡처 100%#.png";
  // The percent sign must itself become %25, or it would be read as the start of an escape. Each
  // Korean syllable takes three UTF-8 bytes, so the first one becomes %EC%BA%A1.
  std::ofstream(odd) << "x";
  ASSERT_TRUE(platform::desktop::move_to_trash(odd.string()).ok());
  EXPECT_EQ(info_path_line(trash / "info" / "캡처 100%#.png.trashinfo"),
            (root / "a").string() + "/%EC%BA%A1%EC%B2%98%20100%25%23.png");

  // A link goes to the trash as the link; what it points at stays.
  fs::create_symlink(root / "c", root / "a" / "link");
  ASSERT_TRUE(platform::desktop::move_to_trash((root / "a" / "link").string()).ok());
  // is_symlink looks at the entry itself and does not follow it, so a copied folder in place of
  // the link would fail here.
  EXPECT_TRUE(fs::is_symlink(trash / "files" / "link"));
  EXPECT_TRUE(fs::is_directory(root / "c"));
}

TEST(Trash, FailuresSaySoAndLeaveTheFileWhereItWas) {
  TempDir root;
  fs::create_directories(root / "Captures");
  const fs::path file = root / "Captures" / "Shot.png";
  std::ofstream(file) << "picture";
  // A path that runs through this plain file cannot be created, whatever rights the user has.
  std::ofstream(root / "plain") << "a file where a folder should be";

  struct Case {
    const char *name;
    std::optional<std::string> data_home;
    std::string path;
    std::string message;
  };
  // The messages carry the Linux error numbers: 20 for a path component that is no directory, 2
  // for a missing file.
  const std::vector<Case> cases = {
      {"the trash cannot be made", (root / "plain" / "data").string(), file.string(), "Not a directory (os error 20)"},
      {"the file is gone", (root / "data").string(), (root / "Captures" / "Gone.png").string(), "No such file or directory (os error 2)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Environment env;
    env.set("XDG_DATA_HOME", c.data_home);
    const auto trashed = platform::desktop::move_to_trash(c.path);
    ASSERT_FALSE(trashed.ok());
    EXPECT_EQ(trashed.error(), c.message);
    // The picture is checked in both cases, so a failed request for a missing name must not touch
    // its neighbour either.
    EXPECT_EQ(read_text(file), "picture");
  }
  // A trash whose files folder lies on another file system (a link to it): the move itself fails
  // and the reserved info entry is taken back.
  std::string elsewhere = "/dev/shm/tovrane-trash-XXXXXX";
  // mkdtemp writes the final name over the six X characters, so the string has to be writable and
  // holds the real path afterwards.
  if (!::mkdtemp(elsewhere.data())) GTEST_SKIP() << "no /dev/shm";
  // A skip or a failed assertion returns from the middle of the test, so a destructor does the
  // cleaning up.
  struct Cleanup {
    std::string path;
    ~Cleanup() { fs::remove_all(path); }
  } cleanup{elsewhere};
  if (mode_of(elsewhere) < 0 || fs::status(elsewhere).type() != fs::file_type::directory) GTEST_SKIP();
  struct stat a, b;
  // A rename works only within one file system. If both folders had the same device number, the
  // move would succeed and the failure wanted here could not occur.
  if (::stat(elsewhere.c_str(), &a) != 0 || ::stat(root.path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "/dev/shm is on the same file system as the temporary folder";
  Environment env;
  env.set("XDG_DATA_HOME", (root / "data").string());
  fs::create_directories(root / "data" / "Trash" / "info");
  // Only the files folder is a link; info is a real folder. The info entry can thus be reserved,
  // and the step that fails is the rename into files.
  fs::create_directory_symlink(elsewhere, root / "data" / "Trash" / "files");
  const auto trashed = platform::desktop::move_to_trash(file.string());
  ASSERT_FALSE(trashed.ok());
  EXPECT_EQ(trashed.error(), "Invalid cross-device link (os error 18)");
  EXPECT_EQ(read_text(file), "picture");
  // An info entry left behind would describe a trashed file that does not exist.
  EXPECT_EQ(names_in(root / "data" / "Trash" / "info"), std::vector<std::string>{});
  EXPECT_EQ(names_in(elsewhere), std::vector<std::string>{});
}

// ---- the trash of another volume -----------------------------------------------------------

// A file on a volume of its own (a tmpfs mounted on `volume` in a child process) goes to that
// volume's trash; the child reports what it found, line by line.
std::string trash_on_volume(const std::function<void(const fs::path &volume)> &prepare) {
  TempDir root;
  fs::create_directories(root / "home");
  fs::create_directories(root / "volume");
  const fs::path volume = root / "volume";
  // The variables are changed in the child, so the test program's own environment stays as it was.
  const auto outcome = testing_support::in_child([&]() -> std::string {
    // The prefix lets the caller tell a machine that cannot mount from a real failure, and skip
    // the test.
    if (const auto failed = testing_support::mount_private(volume, "tmpfs")) return "unavailable: " + *failed;
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    fs::create_directories(volume / "DCIM");
    std::ofstream(volume / "DCIM" / "Shot.png") << "picture";
    // The case sets up the volume's trash after the mount, since the mount would hide whatever was
    // put there before.
    prepare(volume);
    const auto trashed = platform::desktop::move_to_trash((volume / "DCIM" / "Shot.png").string());
    // A failure also says whether the source survived, so losing the file shows up as a different
    // report.
    if (!trashed) return "failed: " + trashed.error() + (fs::exists(volume / "DCIM" / "Shot.png") ? " (kept)" : " (lost)");
    std::string report = fs::relative(*trashed, volume).string() + "\n";
    // The returned path ends in files/Shot.png, so two steps up lead to the trash folder, which
    // also holds info.
    const fs::path info = fs::path(*trashed).parent_path().parent_path() / "info" / "Shot.png.trashinfo";
    report += info_path_line(info) + "\n";
    // The mode is printed in decimal: octal 0700 is 7 times 64, or 448.
    report += std::to_string(mode_of(fs::path(*trashed).parent_path().parent_path())) + "\n";
    // This line appears only if the home trash was touched. None of the expected reports has it,
    // so a fallback to the home folder fails the comparison.
    report += fs::exists(root / "home" / ".local") ? "home trash made\n" : "";
    return report;
  });
  EXPECT_TRUE(outcome.exited);
  return outcome.report;
}

TEST(Trash, AFileOnAnotherVolumeGoesToThatVolumesTrash) {
  const std::string uid = std::to_string(::getuid());
  struct Case {
    const char *name;
    std::function<void(const fs::path &)> prepare;
    std::string expected;
  };
  // Paths in a volume's info file are relative to the top of the volume, hence DCIM/Shot.png
  // without a leading slash. In the shared case, 448 is the mode of the user's own folder inside
  // .Trash. The modes are set with chmod after creation because the umask could otherwise take
  // bits away.
  const std::vector<Case> cases = {
      {"no trash yet: .Trash-$uid is made", [](const fs::path &) {},
       ".Trash-" + uid + "/files/Shot.png\nDCIM/Shot.png\n448\n"},
      {"a shared sticky .Trash", [](const fs::path &v) { fs::create_directory(v / ".Trash"); ::chmod((v / ".Trash").c_str(), 01777); },
       ".Trash/" + uid + "/files/Shot.png\nDCIM/Shot.png\n448\n"},
      {"a .Trash that is not sticky is passed over",
       [](const fs::path &v) { fs::create_directory(v / ".Trash"); ::chmod((v / ".Trash").c_str(), 0777); },
       ".Trash-" + uid + "/files/Shot.png\nDCIM/Shot.png\n448\n"},
      {"a .Trash that is a link is passed over",
       [](const fs::path &v) {
         // The target is sticky, so it would pass that test; being a link is the sole reason left
         // to pass it over.
         fs::create_directory(v / "elsewhere");
         ::chmod((v / "elsewhere").c_str(), 01777);
         fs::create_directory_symlink(v / "elsewhere", v / ".Trash");
       },
       ".Trash-" + uid + "/files/Shot.png\nDCIM/Shot.png\n448\n"},
      {"a volume trash that cannot be made", [](const fs::path &v) { std::ofstream(v / (".Trash-" + std::to_string(::getuid()))) << "x"; },
       "failed: Not a directory (os error 20) (kept)"},
  };
  // In the last case a plain file occupies the name of the user's trash, and the move must fail
  // with the picture kept rather than turn to the home trash.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string report = trash_on_volume(c.prepare);
    if (report.starts_with("unavailable: ")) GTEST_SKIP() << "no private mounts here: " << report;
    EXPECT_EQ(report, c.expected);
  }
}

// ---- opening -------------------------------------------------------------------------------

namespace {

// Opens `path` and waits for the answer; nothing when none came.
std::optional<bool> open_and_wait(const std::function<void(std::function<void(bool)>)> &open) {
  std::optional<bool> answer;
  bool answered_at_once = false;
  open([&](bool opened) { answer = opened; });
  // This is sampled before any events are pumped, so a value here means that the callback ran
  // inside the call itself.
  answered_at_once = answer.has_value();
  EXPECT_FALSE(answered_at_once) << "the answer came before the call returned";
  // Pumping ends at the answer or after 20 seconds. An empty result therefore means no answer,
  // which is different from the answer false.
  testing_support::pump_until([&] { return answer.has_value(); }, 20s);
  return answer;
}

} // namespace

TEST(Opening, TheAnswerComesFromTheOpenerNotFromItsStart) {
  TempDir files;
  fs::create_directories(files / "Captures");
  // A real picture: the opener tells types by content.
  ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString((files / "Shot.png").string())));
  struct Case {
    const char *name;
    std::vector<std::string> handled; // types the desktop has an application for
    int handler_exit;
    bool hide_opener;
    fs::path path;
    bool opened;
  };
  // The same folder and picture are opened under different setups, so the answer must come from
  // the desktop and not from the path. A handler for folders alone, for example, must not count
  // for the picture.
  const std::vector<Case> cases = {
      {"no application for folders", {}, 0, false, files / "Captures", false},
      {"no application for this type", {"inode/directory"}, 0, false, files / "Shot.png", false},
      {"an application for folders", {"inode/directory"}, 0, false, files / "Captures", true},
      {"an application for pictures", {"image/png"}, 0, false, files / "Shot.png", true},
      {"the application fails", {"inode/directory"}, 1, false, files / "Captures", false},
      {"no opener at all", {"inode/directory"}, 0, true, files / "Captures", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Desktop desktop;
    if (!c.handled.empty()) desktop.install_handler(c.handled, c.handler_exit);
    if (c.hide_opener) desktop.hide_opener();
    const auto answer = open_and_wait([&](auto done) { platform::desktop::open_path(c.path.string(), std::move(done)); });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, c.opened);
    const bool handler_ran = !desktop.opened().empty();
    // A handler that fails has still run. With exit code 1 the answer is false but the path is
    // recorded, whereas a missing application or opener leaves the record empty.
    EXPECT_EQ(handler_ran, c.opened || c.handler_exit != 0) << desktop.opened();
    if (handler_ran) EXPECT_EQ(desktop.opened(), c.path.string() + "\n");
  }
}

TEST(Opening, AnApplicationThatStaysOpenCountsAsOpenedWithoutTheCallWaitingForIt) {
  TempDir files;
  Desktop desktop;
  // The handler runs until the test lets it end, as xdg-open keeps the application in the
  // foreground on a bare desktop.
  desktop.install_handler({"inode/directory"}, 0, files / "release");
  const auto answer = open_and_wait([&](auto done) { platform::desktop::open_path(files.path().string(), std::move(done)); });
  ASSERT_TRUE(answer.has_value());
  // The handler has not been released yet, so this answer cannot come from its exit code.
  EXPECT_TRUE(*answer);
  EXPECT_EQ(desktop.opened(), files.path().string() + "\n");
  // Letting the handler end comes last; released earlier, it could finish before the answer, and a
  // call that waits for it would pass as well.
  std::ofstream(files / "release") << "";
}

TEST(Opening, AnOpenerStillRunningWhenTheProgramEndsReportsNothing) {
  // The opener and the application it started are still running when this test's program ends:
  // the opener is killed with the program, which is no answer, and reporting it then would show a
  // notice with no application left (an abort). The application is let go a few seconds later,
  // from outside, and its pipe lies outside the test's folders, which are gone by then.
  TempDir files;
  Desktop desktop;
  // The process number keeps test programs running at the same time from sharing one path.
  const fs::path release = fs::temp_directory_path() / ("tovrane-release-" + std::to_string(::getpid()));
  desktop.install_handler({"inode/directory"}, 0, release);
  platform::desktop::open_path(files.path().string(), [](bool) {
    // An answer while the program is still running is allowed here; only one during shutdown is a
    // failure.
    if (!QCoreApplication::closingDown()) return;
    std::fputs("an answer was reported while the program ended\n", stderr);
    // _Exit skips destructors and exit handlers, so the status 1 cannot be replaced or lost to an
    // abort during the teardown.
    std::_Exit(1);
  });
  // The recorded path proves that the application has started, so the program does not end before
  // there is an opener to leave running.
  ASSERT_TRUE(testing_support::pump_until([&] { return !desktop.opened().empty(); }, 20s));
  // A detached shell outlives this program. Both places marked %1 receive the path: the write lets
  // the application go, and rm then removes the pipe.
  QProcess::startDetached("sh", {"-c", QString("sleep 5; echo > '%1'; rm -f '%1'").arg(QString::fromStdString(release.string()))});
}

TEST(Opening, ShowingAFileFallsBackToItsFolderWithoutAFileManagerService) {
  TempDir files;
  std::ofstream(files / "Shot.png") << "png";
  for (const bool handled : {true, false}) {
    SCOPED_TRACE(handled ? "a folder application" : "nothing for folders");
    Desktop desktop;
    if (handled) desktop.install_handler({"inode/directory"}, 0);
    const auto answer = open_and_wait([&](auto done) { platform::desktop::reveal((files / "Shot.png").string(), std::move(done)); });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, handled);
    // The record holds the folder and not the picture, so the fallback opened the parent. With no
    // folder application the answer is false and the record stays empty.
    EXPECT_EQ(desktop.opened(), handled ? files.path().string() + "\n" : "");
  }
}
