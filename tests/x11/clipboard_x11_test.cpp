// The clipboard as other X clients see it.

#include "capture/imaging.h"
#include "platform/clipboard.h"
#include "raster/png.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace {

// Runs xclip to read the clipboard as `target`, serving its request from our event loop.
QByteArray read_clipboard(const QString &target) {
  QProcess xclip;
  xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), target,
                                        QStringLiteral("-o")});
  EXPECT_TRUE(xclip.waitForStarted());
  // This process owns the clipboard and has to answer xclip's request, so events are pumped;
  // blocking in waitForFinished() would leave xclip without a reply.
  EXPECT_TRUE(testing_support::pump_until([&] { return xclip.state() == QProcess::NotRunning; }));
  const QByteArray errors = xclip.readAllStandardError();
  EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
  return xclip.readAllStandardOutput();
}

} // namespace

TEST(ClipboardX11, OtherProgramsReadOurCopiesAndTheirCopiesAreCounted) {
  raster::RgbaImage image(31, 17);
  // The values wrap at 256: index 36 gives 252 and index 37 gives 3.
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t(i * 7);
  raster::MemoryWriter out;
  ASSERT_TRUE(raster::png(image, out));
  const std::vector<uint8_t> png = out.take();

  ASSERT_TRUE(capture::imaging::copy_png(png));
  const QByteArray targets = read_clipboard(QStringLiteral("TARGETS"));
  EXPECT_TRUE(targets.contains("image/png")) << targets.toStdString();
  const QByteArray served = read_clipboard(QStringLiteral("image/png"));
  // Equal bytes, not just equal pixels: the PNG is handed on without being encoded again.
  EXPECT_EQ(std::vector<uint8_t>(served.begin(), served.end()), png);

  // Text outside ASCII shows that UTF-8 survives the trip. The space after \x93 also ends the
  // escape.
  const std::string text = "바코드 \xE2\x9C\x93 text";
  ASSERT_TRUE(capture::imaging::copy_text(text));
  EXPECT_EQ(read_clipboard(QStringLiteral("UTF8_STRING")).toStdString(), text);

  // Another program takes the clipboard.
  const uint64_t ours = platform::clipboard::change_count();
  QProcess other;
  // With -quiet xclip stays in the foreground, so this process is the one that owns the selection
  // and the one killed below.
  other.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i"),
                                        QStringLiteral("-quiet")});
  ASSERT_TRUE(other.waitForStarted());
  other.write("someone else");
  // xclip reads its input to the end before it takes the clipboard.
  other.closeWriteChannel();
  EXPECT_TRUE(testing_support::pump_until([&] { return platform::clipboard::change_count() != ours; }));
  other.kill();
  other.waitForFinished();
}
