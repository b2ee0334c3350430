// Every road that opens a file the user names (the editor's open, the file menu's Edit, Pin and
// Extract Text, the picture readers beneath Insert Image) reads regular files only, and refuses
// anything else without waiting on it.

#include "editor/document.h"
#include "editor/native.h"
#include "editor/ui/open.h"
#include "platform/files.h"
#include "support/editor_windows.h"
#include "support/special_files.h"
#include "support/test_support.h"
#include "toast/toast.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <string>

using testing_support::returns_without_help;

namespace {

// One road: reads the file at a path on the calling thread, giving back its failure text, or
// nothing when it read the file.
struct Road {
  const char *name;
  std::function<std::optional<std::string>(const std::string &)> read;
};

template <typename T>
std::optional<std::string> failure_of(const base::Result<T> &result) {
  return result ? std::nullopt : std::optional<std::string>(result.error());
}

const Road kRoads[] = {
    {"the document's open", [](const std::string &p) { return failure_of(editor::document::Document::open(p)); }},
    {"the editor's loader (Insert Image, Edit, Pin)",
     [](const std::string &p) { return failure_of(editor::native::load_document(p)); }},
    {"the whole-file read (Extract Text)", [](const std::string &p) { return failure_of(platform::read_file(p)); }},
    {"the shared opener", [](const std::string &p) { return failure_of(platform::open_regular(p)); }},
};

} // namespace

TEST(RegularFiles, EveryRoadRefusesWhatIsNotARegularFileWithoutWaiting) {
  testing_support::TempDir dir;
  const auto specials = testing_support::make_special_files(dir.path());
  ASSERT_GE(specials.size(), 5u);
  for (const Road &road : kRoads) {
    for (const auto &special : specials) {
      SCOPED_TRACE(std::string(road.name) + " on " + special.name);
      std::optional<std::string> failure;
      EXPECT_TRUE(returns_without_help([&] { failure = road.read(special.path.string()); }, dir.path()))
          << "it waited on the file";
      ASSERT_TRUE(failure.has_value()) << "it read the file";
      EXPECT_FALSE(failure->empty());
    }
  }
  // And each of them still reads a picture.
  const std::string picture = (dir / "real.png").string();
  QImage image(30, 20, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  ASSERT_TRUE(image.save(QString::fromStdString(picture)));
  for (const Road &road : kRoads) EXPECT_EQ(road.read(picture), std::nullopt) << road.name;
}

namespace {
class RegularFilesInEditor : public testing_support::EditorWindowsTest {};
} // namespace

TEST_F(RegularFilesInEditor, TheFileMenusEditAndPinSayWhyInsteadOfWaiting) {
  testing_support::TempDir dir;
  const auto specials = testing_support::make_special_files(dir.path());
  for (const bool pinned : {false, true}) {
    for (const auto &special : specials) {
      SCOPED_TRACE(std::string(pinned ? "Pin to Screen" : "Edit") + " on " + special.name);
      toast::hide();
      const uint64_t before = toast::sequence();
      ASSERT_TRUE(editor::ui::open(special.path.string(), pinned).ok());
      const bool told = testing_support::pump_until([&] { return toast::sequence() > before && toast::panel(); },
                                                    std::chrono::seconds(15));
      if (!told) {
        // Free the loading thread that waits on the file before failing.
        returns_without_help([] {}, dir.path(), std::chrono::milliseconds(0));
      }
      ASSERT_TRUE(told) << "nothing was said";
      EXPECT_FALSE(toast::panel()->accessibleName().isEmpty());
    }
  }
}
