// The command menu and the file menu of a recent capture, acting on real files.

#include "platform/clipboard.h"
#include "platform/defaults.h"
#include "prefs/capture_folder.h"
#include "recent/recent.h"
#include "support/fake_desktop.h"
#include "support/test_support.h"
#include "toast/toast.h"
#include "ui/menus.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QImage>
#include <QMenu>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Flattens a menu into its item texts in order, with "-" for a separator, so that one list
// comparison covers wording, order and grouping.
QStringList titles(const QMenu &menu) {
  QStringList out;
  for (const QAction *a : menu.actions()) out << (a->isSeparator() ? QString("-") : a->text());
  return out;
}

// Finds the first item with exactly this text, or null. The tests trigger the result directly, so
// the title must be in the language the menu was built in.
QAction *item(const QMenu &menu, const QString &title) {
  for (QAction *a : menu.actions())
    if (a->text() == title) return a;
  return nullptr;
}

// Reads the toast through its accessible name. With no panel it gives an empty string, which the
// waits below take as "nothing shown yet".
std::string notice() { return toast::panel() ? toast::panel()->accessibleName().toStdString() : std::string(); }

TEST(FileOperations, ImagesAreKnownByTheirExtensionInAnyCase) {
  struct Case {
    const char *path;
    bool image;
  };
  // The edge cases are a name that is only ".png", a name without a dot, a dot in the directory
  // instead of the file, and an extension that is not valid UTF-8. None of them counts as an
  // image.
  const Case cases[] = {
      {"/c/Tovrane Shot.png", true},  {"/c/Tovrane Shot.PNG", true},  {"/c/a.Jpeg", true},  {"/c/a.heic", true},
      {"/c/a.webp", true},            {"/c/a.tif", true},             {"/c/a.gif", true},   {"/c/a.bmp", true},
      {"/c/Tovrane Shot.mov", false}, {"/c/a.mp4", false},            {"/c/png", false},    {"/c/.png", false},
      {"/c/a.png.txt", false},        {"/c/a.pn\xff", false},         {"/c.png/a", false},
  };
  for (const Case &c : cases) EXPECT_EQ(ui::is_image(c.path), c.image) << c.path;
}

TEST(Menus, TheFileMenuOffersImageItemsOnlyForImages) {
  platform::Defaults::standard().set_string_array("AppleLanguages", {"en"});
  const QStringList image = {"Open", "Show in File Manager", "-", "Edit", "Extract Text (OCR)", "Pin to Screen", "-", "Move to Trash"};
  const QStringList other = {"Open", "Show in File Manager", "-", "Move to Trash"};
  EXPECT_EQ(titles(*ui::recent_menu("/c/Tovrane Shot.heic")), image);
  EXPECT_EQ(titles(*ui::recent_menu("/c/Tovrane Shot.mov")), other);
  // The language is looked up when a menu is built, so changing the default between two calls is
  // enough.
  platform::Defaults::standard().set_string_array("AppleLanguages", {"ko"});
  EXPECT_EQ(titles(*ui::recent_menu("/c/Tovrane Shot.mov")),
            (QStringList{"열기", "파일 관리자에서 보기", "-", "휴지통으로 이동"}));
  EXPECT_EQ(titles(*ui::commands_menu()),
            (QStringList{"영역 캡처", "윈도우 캡처", "전체 화면 캡처", "스크롤 캡처", "-", "설정…", "업데이트 확인…", "캡처 폴더 열기",
                         "문제 신고…", "-", "종료"}));
  // The defaults outlive this test, so the language goes back to English for whatever runs next.
  platform::Defaults::standard().set_string_array("AppleLanguages", {"en"});
}

// Gives each test its own capture folder and trash directory, and undoes the process-wide state
// afterwards: the environment variable, the selected and previous folders, the recent list and the
// toast.
class FileMenu : public ::testing::Test {
protected:
  void SetUp() override {
    platform::Defaults::standard().set_string_array("AppleLanguages", {"en"});
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1); // the trash of this test
    // Adopting the folder makes it the capture folder. Without this a move to the trash would be
    // refused, as the test with a file elsewhere shows.
    auto adopted = prefs::adopt(folder.path().string());
    ASSERT_TRUE(adopted.ok()) << adopted.error();
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    prefs::SELECTED.reset();
    prefs::PREVIOUS.clear();
    recent::refresh();
    toast::hide();
  }
  // A rescan finishes later, from the event loop, so tests pump until the loading flag drops
  // before they read the entries.
  static bool settled() { return !recent::STORE.loading; }

  testing_support::TempDir folder, data;
};

TEST_F(FileMenu, MoveToTrashRemovesTheFileFromTheList) {
  const auto kept = folder / "Tovrane Shot 1.png";
  const auto trashed = folder / "Tovrane Shot 2.png";
  std::ofstream(kept) << "a";
  std::ofstream(trashed) << "b";
  recent::refresh();
  ASSERT_TRUE(testing_support::pump_until(settled));
  ASSERT_EQ(recent::STORE.entries.size(), 2u);

  item(*ui::recent_menu(trashed.string()), "Move to Trash")->trigger();
  // Checked without pumping: the file must be gone by the time trigger() returns, and only the
  // rescan of the list is waited for.
  EXPECT_FALSE(fs::exists(trashed));
  EXPECT_TRUE(fs::exists(data / "Trash" / "files" / "Tovrane Shot 2.png"));
  ASSERT_TRUE(testing_support::pump_until(settled));
  EXPECT_EQ(recent::STORE.entries, std::vector<std::string>{kept.string()});
}

TEST_F(FileMenu, ARefusedTrashShowsTheSystemsMessageAndKeepsTheList) {
  const auto gone = folder / "Tovrane Shot gone.png";
  std::ofstream(gone) << "a";
  recent::refresh();
  ASSERT_TRUE(testing_support::pump_until(settled));
  // Removed after the scan, so the list still names a file that the trash can no longer find.
  fs::remove(gone); // another program took it meanwhile
  const auto before = recent::STORE.entries;
  // The request number changes with a rescan. Finding it equal afterwards shows that the failure
  // started none, which comparing the entries alone could not prove.
  const uint64_t request = recent::REQUEST.load();
  item(*ui::recent_menu(gone.string()), "Move to Trash")->trigger();
  ASSERT_TRUE(testing_support::pump_until([] { return !notice().empty(); }, 3s));
  EXPECT_NE(notice().find("No such file"), std::string::npos) << notice();
  EXPECT_EQ(recent::REQUEST.load(), request) << "the list was rescanned";
  EXPECT_EQ(recent::STORE.entries, before);
}

// A file outside the capture folder is refused with a request to select the folder again, and it
// stays where it was.
TEST_F(FileMenu, MoveToTrashOutsideEveryCaptureFolderAsksForTheFolderAgain) {
  testing_support::TempDir elsewhere;
  const auto file = elsewhere / "Tovrane Shot.png";
  std::ofstream(file) << "a";
  item(*ui::recent_menu(file.string()), "Move to Trash")->trigger();
  ASSERT_TRUE(testing_support::pump_until([] { return !notice().empty(); }, 3s));
  EXPECT_EQ(notice(), "Select the capture folder again.");
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(FileMenu, OpenCaptureFolderSaysSoWhenNothingOpensFolders) {
  for (const bool handled : {false, true}) {
    SCOPED_TRACE(handled ? "a file manager" : "nothing for folders");
    testing_support::Desktop desktop;
    if (handled) desktop.install_handler({"inode/directory"}, 0);
    // A notice left from before would satisfy the wait below at once.
    toast::hide();
    item(*ui::commands_menu(), "Open Capture Folder")->trigger();
    if (!handled) {
      ASSERT_TRUE(testing_support::pump_until([] { return !notice().empty(); }, 20s));
      EXPECT_EQ(notice(), "Cannot open the folder.");
      continue;
    }
    ASSERT_TRUE(testing_support::pump_until([&] { return !desktop.opened().empty(); }, 20s));
    // The fake desktop records what was opened as text with a line feed after the path, so
    // equality also proves that it was opened exactly once.
    EXPECT_EQ(desktop.opened(), folder.path().string() + "\n");
  }
}

TEST_F(FileMenu, ExtractTextCopiesTheRecognisedText) {
  QImage image(900, 160, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    // The inner block ends the painter before the image is saved; a QImage should not be used
    // elsewhere while a painter is active on it.
    QPainter p(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(64);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(image.rect(), Qt::AlignCenter, "Tovrane 4821");
  }
  const auto path = folder / "Tovrane Shot text.png";
  ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
  // A notice an earlier test left showing is not this reading's.
  const uint64_t before = toast::sequence();
  item(*ui::recent_menu(path.string()), "Extract Text (OCR)")->trigger();
  // A higher sequence number proves that the notice is newer than the click, and the text check
  // makes sure it is actually showing. Recognition can be slow, hence the long limit.
  ASSERT_TRUE(testing_support::pump_until([&] { return toast::sequence() > before && !notice().empty(); }, 30s));
  EXPECT_EQ(notice(), "Text copied.");
  const QString copied = QApplication::clipboard()->text();
  // Either word is enough, so one misread character does not fail the test.
  EXPECT_TRUE(copied.contains("4821") || copied.contains("Tovrane")) << copied.toStdString();
}

} // namespace
