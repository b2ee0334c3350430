/*
 * Checks how the capture folder is remembered, restored, replaced and chosen. A folder is stored
 * in the Defaults as a bookmark, which resolves to a shared handle and a flag saying whether it is
 * stale. adopt() checks a folder, stores its bookmark and makes it SELECTED, while the handle it
 * replaces is kept in PREVIOUS as a weak reference; lease_for_file() finds a file's folder among
 * both. current() judges the selected folder afresh on each call. These variables are global, so
 * the fixture resets them around each test.
 */
#include "platform/defaults.h"
#include "prefs/capture_folder.h"
#include "prefs/prefs.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using prefs::CaptureFolder;
using prefs::FolderHandle;

namespace {

constexpr const char *kBookmarkKey = "capture.outputFolderBookmark";

// A temporary folder with capture folders inside it; the main-thread storage starts empty.
class CaptureFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    prefs::SELECTED.reset();
    prefs::PREVIOUS.clear();
    prefs::CHOOSING = false;
  }
  // Runs before the fixture's members are destroyed, so the global handles are released while the
  // temporary folder still exists.
  void TearDown() override {
    prefs::SELECTED.reset();
    prefs::PREVIOUS.clear();
  }

  // Calling it again after a rename makes a different folder at the same path, which is how the
  // tests produce stale bookmarks.
  std::string make_folder(const std::string &name) {
    const fs::path path = dir_ / name;
    fs::create_directories(path);
    return path.string();
  }

  FolderHandle adopt(const std::string &path) {
    auto adopted = prefs::adopt(path);
    // ASSERT macros work only in functions returning void, so a failure is recorded here and the
    // caller gets an empty handle.
    EXPECT_TRUE(adopted) << adopted.error();
    return adopted ? *adopted : FolderHandle{};
  }

  testing_support::TempDir dir_;
};

std::vector<uint8_t> bookmark_of(const std::string &path) {
  auto bytes = prefs::bookmark(path);
  EXPECT_TRUE(bytes) << bytes.error();
  return bytes ? *bytes : std::vector<uint8_t>{};
}

// Runs `check` in a child process without the super-user's privileges; its answer as exit status.
bool as_nobody(const std::function<bool()> &check) {
  const pid_t child = ::fork();
  // The child leaves through _exit() so that it neither runs the test program's exit handlers nor
  // flushes output buffers it inherited.
  if (child == 0) {
    // The group goes first, since after setuid() the process may no longer change it. Status 2 is
    // kept for this failure, so it cannot be mistaken for a check that answered false with 1.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not drop privileges";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST_F(CaptureFolderTest, BookmarksResolveToTheirFolderOrSayWhyNot) {
  const std::string folder = make_folder("Captures");
  // The untidy spelling must not survive: the resolved path is the plain one.
  const auto resolved = CaptureFolder::resolve(bookmark_of(folder + "/./"));
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(resolved->folder->path(), folder);
  EXPECT_FALSE(resolved->stale);

  // The path now holds another folder: still resolves, but stale.
  const std::string replaced = make_folder("Replaced");
  const auto old_bookmark = bookmark_of(replaced);
  // Renamed rather than deleted: the inode number of a deleted folder could be given to the new
  // one, and the two might then not be told apart.
  fs::rename(replaced, dir_ / "Elsewhere");
  make_folder("Replaced");
  const auto stale = CaptureFolder::resolve(old_bookmark);
  ASSERT_TRUE(stale) << stale.error();
  EXPECT_TRUE(stale->stale);
  // The path decides, not the folder's identity: the bookmark does not follow the original to
  // "Elsewhere".
  EXPECT_EQ(stale->folder->path(), replaced);

  const std::string gone = make_folder("Gone");
  const auto gone_bookmark = bookmark_of(gone);
  fs::remove(gone);
  std::ofstream(dir_ / "Plain file") << "x";
  std::vector<uint8_t> damaged = bookmark_of(folder);
  // One byte less is enough to count as damaged, just like the empty bookmark in the table.
  damaged.pop_back();

  const struct {
    std::vector<uint8_t> bookmark;
    std::string error;
  } failures[] = {
      {gone_bookmark, "The folder \xE2\x80\x9C" + gone + "\xE2\x80\x9D could not be opened: No such file or directory (os error 2)"},
      {bookmark_of((dir_ / "Plain file").string()), "Choose a folder you can read and write."},
      {damaged, "The capture folder bookmark is damaged."},
      {{}, "The capture folder bookmark is damaged."},
  };
  for (const auto &f : failures) {
    const auto failed = CaptureFolder::resolve(f.bookmark);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), f.error);
  }
  // A missing path is refused when the bookmark is made, whereas the plain file above gets one and
  // is refused on resolving.
  EXPECT_FALSE(prefs::bookmark((dir_ / "Never made").string()));
}

TEST_F(CaptureFolderTest, LaunchRestoresTheFolderAndRenewsAStaleBookmark) {
  auto &defaults = platform::Defaults::standard();

  // A deleted folder: nothing current, nothing reported, the bookmark left as it was.
  const std::string gone = make_folder("Gone");
  const auto gone_bookmark = bookmark_of(gone);
  fs::remove(gone);
  defaults.set_data(kBookmarkKey, gone_bookmark);
  prefs::initialize();
  EXPECT_FALSE(prefs::SELECTED);
  EXPECT_FALSE(prefs::current());
  // initialize() must not clear or rewrite a bookmark it cannot use.
  EXPECT_EQ(defaults.data(kBookmarkKey), gone_bookmark);
  // With a bookmark stored, even one that cannot be resolved, this does not count as a first
  // launch.
  EXPECT_FALSE(prefs::first_launch_without_folder());

  // A folder made read-only before launch is not restored either.
  const std::string locked = make_folder("Locked");
  // Made while the folder is still writable, so the mode found at launch is the only thing wrong
  // with it.
  defaults.set_data(kBookmarkKey, bookmark_of(locked));
  ::chmod(locked.c_str(), 0555);
  prefs::initialize();
  EXPECT_FALSE(prefs::SELECTED);
  ::chmod(locked.c_str(), 0755);

  // A stale bookmark: the folder at its path becomes current and a fresh bookmark is stored.
  const std::string moved = make_folder("Moved");
  const auto old_bookmark = bookmark_of(moved);
  fs::rename(moved, dir_ / "Moved away");
  make_folder("Moved");
  defaults.set_data(kBookmarkKey, old_bookmark);
  prefs::initialize();
  ASSERT_TRUE(prefs::SELECTED);
  EXPECT_EQ(prefs::SELECTED->path(), moved);
  EXPECT_EQ(prefs::folder(), moved);
  const auto renewed = defaults.data(kBookmarkKey);
  ASSERT_TRUE(renewed);
  EXPECT_NE(*renewed, old_bookmark);
  // The renewed bookmark describes the new folder, so the next launch has nothing to renew.
  const auto again = CaptureFolder::resolve(*renewed);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->stale);
}

TEST_F(CaptureFolderTest, AFolderThatBecameReadOnlyIsNotCurrentButStaysSelected) {
  const std::string folder = make_folder("Captures");
  const FolderHandle chosen = adopt(folder);
  // Compares handles, not paths: current() returns the very object that was adopted.
  ASSERT_EQ(prefs::current(), chosen);

  // Running as the super-user, which passes every access check: the mode bits decide.
  ::chmod(folder.c_str(), 0555);
  EXPECT_FALSE(prefs::current());
  EXPECT_FALSE(prefs::folder());
  // Only the answer of current() changes, not the selection, so giving the permission back is
  // enough and nobody has to choose again.
  EXPECT_EQ(prefs::SELECTED, chosen);
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(prefs::current(), chosen);

  // A folder that is gone is not current either.
  fs::rename(folder, dir_ / "Away");
  EXPECT_FALSE(prefs::current());
  EXPECT_EQ(prefs::SELECTED, chosen);
}

TEST_F(CaptureFolderTest, AnOrdinaryUserNeedsReadAndWriteAccess) {
  // Only the super-user may switch to another user ID, so without it the checks below could not
  // run.
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user to switch users";
  ::chmod(dir_.path().c_str(), 0755);
  const std::string folder = make_folder("Shared");
  const FolderHandle handle = adopt(folder);
  ASSERT_TRUE(handle);
  // Called in the child after the switch, where the last digit of the mode applies: 5 lacks
  // writing, 3 lacks reading, and only 7 grants both along with entering the folder.
  const auto usable = [&] { return CaptureFolder::usable(*handle); };
  ::chmod(folder.c_str(), 0755); // the owner's, not ours
  EXPECT_FALSE(as_nobody(usable));
  ::chmod(folder.c_str(), 0777);
  EXPECT_TRUE(as_nobody(usable));
  ::chmod(folder.c_str(), 0733); // writable but not readable
  EXPECT_FALSE(as_nobody(usable));
}

TEST_F(CaptureFolderTest, AdoptingStoresTheBookmarkAndKeepsHeldFoldersReachable) {
  const std::string a = make_folder("A");
  const std::string b = make_folder("B");
  // From the next adoption on, this handle is the only thing keeping A alive, because PREVIOUS
  // holds weak references.
  FolderHandle held_a = adopt(a);
  const FolderHandle b_handle = adopt(b);
  ASSERT_TRUE(held_a && b_handle);
  EXPECT_EQ(prefs::SELECTED, b_handle);
  EXPECT_EQ(platform::Defaults::standard().data(kBookmarkKey), bookmark_of(b));

  fs::create_directories(dir_ / "A" / "sub");
  ASSERT_EQ(::symlink(a.c_str(), (dir_ / "link to A").c_str()), 0);
  ASSERT_EQ(::symlink(b.c_str(), (dir_ / "link to B").c_str()), 0);
  const std::string d = dir_.path().string();

  {
    // A file belongs to a folder only if it lies directly in it: "A/sub/shot.png" gets nothing,
    // while "A/sub/../shot.png" leads back to A. Spelling and links are seen through, and a bare
    // name or a missing folder matches nothing.
    const struct {
      std::string file;
      FolderHandle expected;
    } leases[] = {
        {a + "/shot.png", held_a},
        {d + "/./A/shot.png", held_a},
        {d + "//A//shot.png", held_a},
        {d + "/A/./shot.png", held_a},
        {d + "/link to A/shot.png", held_a},
        {d + "/A/sub/../shot.png", held_a},
        {b + "/shot.png", b_handle},
        {d + "/link to B/shot.png", b_handle},
        {d + "/A/sub/shot.png", nullptr},
        {d + "/shot.png", nullptr},
        {d + "/Missing/shot.png", nullptr},
        {"shot.png", nullptr},
        {"/", nullptr},
        {"", nullptr},
    };
    for (const auto &l : leases) EXPECT_EQ(prefs::lease_for_file(l.file), l.expected) << l.file;
  } // the table's copies of the handles go here

  // Once nothing holds A, its access is closed and no file leases it.
  const std::weak_ptr<CaptureFolder> watch_a = held_a;
  // Drops the last owner, so the weak reference expires at once and the lookup below can no longer
  // revive it.
  held_a.reset();
  EXPECT_TRUE(watch_a.expired());
  EXPECT_FALSE(prefs::lease_for_file(a + "/shot.png"));

  // Choosing again prunes the dead reference and remembers B while something holds it.
  const std::string c = make_folder("C");
  adopt(c);
  // B has just been replaced by C and is still held, so it is listed; A has expired and is dropped
  // from the list. That leaves one entry.
  ASSERT_EQ(prefs::PREVIOUS.size(), 1u);
  EXPECT_EQ(prefs::PREVIOUS.front().lock(), b_handle);
  EXPECT_EQ(prefs::lease_for_file(b + "/shot.png"), b_handle);
}

TEST_F(CaptureFolderTest, AFailedAdoptionChangesNothing) {
  const std::string a = make_folder("A");
  const FolderHandle a_handle = adopt(a);
  const std::string b = make_folder("B");
  ::chmod(b.c_str(), 0500);
  // The mode 0500 lacks the write bit. The check has to come before any change, or the stored
  // bookmark, the selection and the list of earlier folders would no longer agree.
  const auto failed = prefs::adopt(b);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Choose a folder you can read and write.");
  EXPECT_EQ(prefs::SELECTED, a_handle);
  EXPECT_EQ(platform::Defaults::standard().data(kBookmarkKey), bookmark_of(a));
  EXPECT_TRUE(prefs::PREVIOUS.empty());
}

// Comparing components needs no file system and already ignores ".", doubled and trailing slashes,
// so "/x//y" equals "/x/./y" although neither exists. Links and ".." need the real paths, and a
// path that does not exist then equals nothing else. A relative path stays different from an
// absolute one.
TEST(SameDirectory, ComponentsThenCanonicalPaths) {
  testing_support::TempDir dir;
  fs::create_directories(dir / "real");
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "alias").c_str()), 0);
  const std::string d = dir.path().string();
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {"/x/y", "/x/y/", true},
      {"/x//y", "/x/./y", true}, // no need for the paths to exist
      {"/x/y", "/x/z", false},
      {"x/y", "/x/y", false},
      {d + "/real", d + "/alias", true},
      {d + "/real", d + "/alias/", true},
      {d + "/real/../real", d + "/real", true},
      {d + "/real", d + "/missing", false},
  };
  for (const auto &c : cases) EXPECT_EQ(prefs::same_directory(c.a, c.b), c.same) << c.a << " | " << c.b;
}

TEST_F(CaptureFolderTest, ChooserShowsItsTextsAndRefusesASecondRequest) {
  const std::string start = make_folder("Start");
  adopt(start);
  const std::string wanted = make_folder("Wanted");
  // The order counts: the English round chooses "Wanted", and the Korean round cancels and expects
  // to find it still selected.
  for (const bool korean : {false, true}) {
    if (korean) platform::Defaults::standard().set_string_array("AppleLanguages", {"ko-KR"});
    std::optional<base::Result<FolderHandle>> nested;
    QString title, accept_text, message, shown_directory;
    // choose() does not return until its dialog closes, so the test acts from a timer that fires
    // in the dialog's own event loop.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
      if (!dialog) return;
      // Stopped before the second choose() below, so that the callback does its work only once.
      poll.stop();
      // The texts are copied while the dialog is open, since nothing guarantees that it exists
      // once choose() has returned.
      title = dialog->windowTitle();
      accept_text = dialog->labelText(QFileDialog::Accept);
      if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("captureFolderMessage"))) message = label->text();
      shown_directory = dialog->directory().absolutePath();
      nested = prefs::choose(); // the chooser is open: nothing, at once
      if (korean) {
        dialog->reject();
      } else {
        dialog->setDirectory(QString::fromStdString(wanted));
        dialog->selectFile(QString::fromStdString(wanted));
        // accept() is protected in QFileDialog, so it is called by name through the meta-object
        // system.
        QMetaObject::invokeMethod(dialog, "accept");
      }
    });
    poll.start();
    const auto chosen = prefs::choose();
    ASSERT_TRUE(chosen) << chosen.error();
    // Three layers are told apart: the callback ran, the second request was not an error, and its
    // handle is empty.
    ASSERT_TRUE(nested);
    ASSERT_TRUE(*nested);
    EXPECT_FALSE(nested->value());
    // The flag must be cleared after choosing and after cancelling alike, or the next request
    // would be turned away.
    EXPECT_FALSE(prefs::CHOOSING);
    if (korean) {
      EXPECT_EQ(title.toStdString(), "캡처 저장 폴더 선택");
      EXPECT_EQ(accept_text.toStdString(), "선택");
      EXPECT_EQ(message.toStdString(), "스크린샷과 스크롤 캡처를 저장할 폴더를 선택하세요.");
      EXPECT_FALSE(*chosen); // cancelled: nothing, no message
      EXPECT_EQ(prefs::folder(), wanted);
    } else {
      EXPECT_EQ(title.toStdString(), "Choose a Capture Folder");
      EXPECT_EQ(accept_text.toStdString(), "Choose");
      EXPECT_EQ(message.toStdString(), "Choose a folder for your screenshots and scrolling captures.");
      // The dialog opens in the folder selected at that moment.
      EXPECT_EQ(shown_directory.toStdString(), start);
      ASSERT_TRUE(*chosen);
      EXPECT_EQ((*chosen)->path(), wanted);
      // choose() adopts the folder itself; the caller has nothing left to store.
      EXPECT_EQ(prefs::SELECTED, *chosen);
    }
  }
}
