// Saving an annotated picture: the proposed names, the format pop-up, the panel's answer, the
// export in every offered format, and failures that leave nothing behind.

#include "editor/native.h"
#include "editor/ui/save_panel.h"
#include "support/test_support.h"
#include "support/x11_clients.h"

#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace editor::ui;
using namespace editor::document;

namespace {

// Collects the name of every entry directly in the folder, hidden ones included, so comparing the
// whole set also catches a stray temporary file that a failed save might leave.
std::set<std::string> names_in(const std::filesystem::path &folder) {
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// A picture with noise (so it does not compress away) and one red rectangle drawn over it.
Document annotated(uint32_t width, uint32_t height) {
  raster::RgbaImage base(width, height);
  // A fixed seed gives the same noise on every run. It must not be zero, because the shifts and
  // exclusive-ors below would then yield zero for ever.
  uint32_t state = 2463534242u;
  for (size_t i = 0; i < base.pixels.size(); ++i) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    // Every fourth byte is alpha and stays opaque; the colour bytes take the top eight bits of the
    // generator's state.
    base.pixels[i] = (i % 4 == 3) ? 255 : uint8_t(state >> 24);
  }
  Document document(std::make_shared<const raster::RgbaImage>(std::move(base)));
  Style style;
  style.width = 6;
  // The corners lie 10 pixels inside the picture: 200 by 150 gives (10, 10) to (190, 140). Both
  // sides must be longer than 20 pixels for the corners to keep their order.
  document.add(Item{{{10, 10}, {float(width) - 10, float(height) - 10}}, Shape{tool::rectangle}, style});
  return document;
}

// A flat picture with few colours, which every format keeps exactly (GIF's palette included).
Document flat() {
  raster::RgbaImage base(64, 48);
  for (uint32_t y = 0; y < 48; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      uint8_t *p = base.at(x, y);
      // The two comparisons split the picture into four quarters of one colour each: (255, 255,
      // 40) at the top left, (0, 255, 40) at the top right, (255, 0, 40) at the bottom left and
      // (0, 0, 40) at the bottom right.
      p[0] = x < 32 ? 255 : 0;
      p[1] = y < 24 ? 255 : 0;
      p[2] = 40;
      p[3] = 255;
    }
  return Document(std::make_shared<const raster::RgbaImage>(std::move(base)));
}

} // namespace

TEST(SaveProposal, NamesFollowTheSource) {
  EXPECT_EQ(file_proposal("/home/me/Pictures/shot.png", false),
            (SaveProposal{"shot - Annotated.png", QString("/home/me/Pictures")}));
  EXPECT_EQ(file_proposal("/home/me/Pictures/shot.png", true),
            (SaveProposal{"shot - Pinned.png", QString("/home/me/Pictures")}));
  // Only the last extension is dropped, so "archive.tar.gz" keeps its ".tar".
  EXPECT_EQ(file_proposal("/tmp/archive.tar.gz", false).name, "archive.tar - Annotated.png");
  EXPECT_EQ(file_proposal("/tmp/.hidden", false).name, ".hidden - Annotated.png");
  EXPECT_EQ(file_proposal("/tmp/캡처.jpg", true).name, QString::fromUtf8("캡처 - Pinned.png"));
  // A bare file name says nothing about a folder, so the proposal carries none rather than an
  // empty text.
  EXPECT_EQ(file_proposal("shot.png", false), (SaveProposal{"shot - Annotated.png", std::nullopt}));

  const std::string capture = "Tovrane Shot 2026-12-17 at 07.11.35 (xterm).png";
  // A capture's name is proposed unchanged, with no "Annotated" suffix, and its folder is whatever
  // the caller passes on, or none.
  EXPECT_EQ(capture_proposal(capture, std::string("/home/me/Captures")),
            (SaveProposal{QString::fromStdString(capture), QString("/home/me/Captures")}));
  EXPECT_EQ(capture_proposal(capture, std::nullopt), (SaveProposal{QString::fromStdString(capture), std::nullopt}));
}

TEST(SaveProposal, TheExtensionIsReplacedOrAdded) {
  const struct {
    const char *name, *extension, *expected;
  } cases[] = {
      {"shot - Annotated.png", "jpg", "shot - Annotated.jpg"},
      {"shot - Annotated.jpg", "gif", "shot - Annotated.gif"},
      {"notes", "tiff", "notes.tiff"},
      {"archive.tar.gz", "bmp", "archive.tar.bmp"},
      {".png", "jpg", ".png.jpg"}, // a leading dot starts no extension
      {"shot.", "png", "shot.png"},
      {"v1.2/shot", "png", "v1.2/shot.png"}, // only the last component counts
      {"", "png", ".png"},
  };
  for (const auto &c : cases) EXPECT_EQ(with_extension(c.name, c.extension), QString(c.expected)) << c.name;
}

TEST(SavePanel, ThePopUpRenamesAndLimitsThePanel) {
  testing_support::TempDir dir;
  // The second argument decides whether the panel has a format pop-up; with false, as for the
  // pinned picture at the end, formats() is null.
  SavePanel panel(file_proposal((dir / "shot.png").string(), false), true);
  EXPECT_EQ(panel.name(), "shot - Annotated.png");
  EXPECT_EQ(std::filesystem::path(panel.dialog().directory().absolutePath().toStdString()), dir.path());
  ASSERT_NE(panel.formats(), nullptr);
  EXPECT_EQ(panel.formats()->count(), 5);
  EXPECT_EQ(panel.formats()->currentText(), "PNG");
  EXPECT_EQ(panel.formats()->accessibleName(), "Image format");
  // The filter names just the chosen format, so it has to change together with the file name
  // whenever another format is picked.
  EXPECT_EQ(panel.dialog().nameFilters(), QStringList{"PNG (*.png)"});

  // The index is a position in the list: 0 is PNG, 1 JPEG, 2 TIFF, 3 BMP and 4 GIF. The extension
  // already in the name field is replaced, not appended to.
  panel.change_format(1);
  EXPECT_EQ(panel.name(), "shot - Annotated.jpg");
  EXPECT_EQ(panel.dialog().nameFilters(), QStringList{"JPEG (*.jpg)"});
  panel.change_format(4);
  EXPECT_EQ(panel.name(), "shot - Annotated.gif");
  EXPECT_EQ(panel.formats()->currentText(), "GIF");

  // A name typed without an extension gets one; an index beyond the list means its last format.
  panel.dialog().findChild<QLineEdit *>("fileNameEdit")->setText("plain");
  panel.change_format(2);
  EXPECT_EQ(panel.name(), "plain.tiff");
  panel.change_format(40);
  EXPECT_EQ(panel.name(), "plain.gif");
  // An index below zero means the first format, so "plain.gif" becomes "plain.png".
  panel.change_format(-3);
  EXPECT_EQ(panel.name(), "plain.png");

  // The user's own choice in the pop-up goes the same way.
  panel.formats()->setCurrentIndex(3);
  // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test has
  // to emit it to play the user's part.
  emit panel.formats()->activated(3);
  EXPECT_EQ(panel.name(), "plain.bmp");

  SavePanel pinned(file_proposal((dir / "shot.png").string(), true), false);
  EXPECT_EQ(pinned.name(), "shot - Pinned.png");
  EXPECT_EQ(pinned.formats(), nullptr);
  EXPECT_EQ(pinned.dialog().nameFilters(), QStringList{"PNG (*.png)"});
}

TEST(SavePanel, AnswersThePathOrNothing) {
  testing_support::TempDir dir;
  SavePanel panel(capture_proposal("Tovrane Shot.png", dir.path().string()), true);
  // run() blocks until the dialog ends, so the answer is queued beforehand; the timer fires as
  // soon as the dialog's event loop turns.
  QTimer::singleShot(0, [&] { panel.dialog().reject(); });
  EXPECT_FALSE(panel.run().has_value());

  QTimer::singleShot(0, [&] {
    panel.change_format(1);
    // QFileDialog declares accept() as protected, so it is invoked by name through the meta-object
    // system.
    QMetaObject::invokeMethod(&panel.dialog(), "accept");
  });
  // The answer has two layers: an empty optional means the user cancelled, while a filled one
  // holds either the path or an error.
  const auto chosen = panel.run();
  ASSERT_TRUE(chosen.has_value());
  ASSERT_TRUE(chosen->ok()) << chosen->error();
  EXPECT_EQ(chosen->value(), (dir / "Tovrane Shot.jpg").string());
}

TEST(SaveExport, EveryOfferedFormatOpensAgain) {
  testing_support::TempDir dir;
  const Document document = flat();
  // The reference is the document's own rendering, so the comparison covers encoding and decoding
  // and not how the picture is drawn.
  const raster::RgbaImage rendered = document.render();
  for (const SaveFormat &format : save_formats) {
    const std::string path = (dir / (std::string("shot - Annotated.") + format.extension)).string();
    const auto written = write_annotated(document, path);
    ASSERT_TRUE(written.ok()) << format.title << ": " << written.error();
    const auto reopened = editor::native::load_document(path);
    ASSERT_TRUE(reopened.ok()) << format.title << ": " << reopened.error();
    const raster::RgbaImage &image = *reopened->image;
    // A different size must stop the test here, because the loop below indexes both pixel arrays
    // by the reopened picture's length.
    ASSERT_EQ(image.width, rendered.width) << format.title;
    ASSERT_EQ(image.height, rendered.height) << format.title;
    double total = 0;
    // Sums the absolute difference over all four channels. For 64 by 48 pixels that is 12288
    // bytes, so a mean of 4 allows a JPEG total of 49152.
    for (size_t i = 0; i < image.pixels.size(); ++i) total += std::abs(int(image.pixels[i]) - int(rendered.pixels[i]));
    // JPEG is lossy (its mean error on these hard edges is about 2); the others give back every byte.
    EXPECT_LE(total / double(image.pixels.size()), std::string(format.title) == "JPEG" ? 4.0 : 0.0) << format.title;
  }
}

TEST(SaveExport, ARefusedFolderLeavesNothingBehind) {
  testing_support::TempDir dir;
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // folder loses its write permission.
  std::ofstream(dir / "shot - Annotated.png") << "earlier";
  ::chmod(dir.path().c_str(), 0555);
  const Document document = annotated(200, 150);
  // The owner of the folder may write anywhere, so the save runs as another user.
  const auto child = testing_support::in_child([&] {
    // The group has to change first, since a process that has given up its user id may no longer
    // change its group. Doing this in a child leaves the test process with its own rights. If
    // either call fails, this text becomes the report and the comparison below fails.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return std::string("cannot change user");
    const auto fresh = write_annotated(document, (dir / "new.png").string());
    const auto replaced = write_annotated(document, (dir / "shot - Annotated.png").string());
    // The child hands back one string, so both outcomes are joined by a bar: the new name first,
    // then the name that already exists. The two fail with different messages.
    return (fresh ? std::string("saved") : fresh.error()) + "|" + (replaced ? std::string("saved") : replaced.error());
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.report, "Permission denied|Existing file " + (dir / "shot - Annotated.png").string() + " is not writable");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"shot - Annotated.png"});
  EXPECT_EQ(testing_support::read_text(dir / "shot - Annotated.png"), "earlier");
}

TEST(SaveExport, AWriteThatRunsOutOfRoomLeavesNothingBehind) {
  testing_support::TempDir dir;
  std::ofstream(dir / "shot - Annotated.png") << "earlier";
  // The noise keeps each encoded file well above the limit set below; unpacked, the picture is 400
  // * 300 * 4 = 480000 bytes.
  const Document document = annotated(400, 300);
  for (const SaveFormat &format : save_formats) {
    // The GIF quantiser's worker threads do not survive a fork; the full volume below covers it.
    if (std::string(format.extension) == "gif") continue;
    const std::string name = std::string("shot - Annotated.") + format.extension;
    // A file-size limit makes the writes fail for real (EFBIG), in a child so this process keeps its own.
    const auto child = testing_support::in_child([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      // With SIGXFSZ ignored, a write past 4096 bytes returns an error; by default the signal
      // would end the child before it could report.
      const rlimit limit{4096, 4096};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      const auto written = write_annotated(document, (dir / name).string());
      return written ? std::string("saved") : written.error();
    });
    ASSERT_TRUE(child.exited) << format.title << " signal " << child.signal;
    EXPECT_EQ(child.report, "File too large (os error 27)") << format.title;
    // For PNG the target is the file that already exists, so its old text must survive; for the
    // other formats the target name must not appear at all.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"shot - Annotated.png"}) << format.title;
    EXPECT_EQ(testing_support::read_text(dir / "shot - Annotated.png"), "earlier") << format.title;
  }
}

TEST(SaveExport, AFullVolumeLeavesNothingBehind) {
  testing_support::TempDir dir;
  // Mounting needs privileges that a test run may lack, so a failure here skips the test instead
  // of failing it.
  if (!testing_support::run_program({"mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", dir.path().string()}))
    GTEST_SKIP() << "cannot mount a small volume here";
  // Unmounts when the test ends, including when an ASSERT returns early. It is declared after dir
  // and therefore destroyed before it, so the volume is gone by the time dir's own destructor
  // runs.
  struct Unmount {
    std::string path;
    ~Unmount() { testing_support::run_program({"umount", path}); }
  } unmount{dir.path().string()};
  // Written after the mount, so that it lies on the small volume; an earlier file would be hidden
  // beneath it.
  std::ofstream(dir / "shot - Annotated.png") << "earlier";
  const Document document = annotated(400, 300); // every format needs far more than 64 KiB
  for (const SaveFormat &format : save_formats) {
    const std::string name = std::string("shot - Annotated.") + format.extension;
    const auto written = write_annotated(document, (dir / name).string());
    // No child is needed here, because the limit belongs to the volume and not to the process.
    // That lets the loop include GIF.
    ASSERT_FALSE(written.ok()) << format.title;
    EXPECT_EQ(written.error(), "No space left on device (os error 28)") << format.title;
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"shot - Annotated.png"}) << format.title;
    EXPECT_EQ(testing_support::read_text(dir / "shot - Annotated.png"), "earlier") << format.title;
  }
}
