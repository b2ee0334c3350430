/*
 * Checks how a capture gets its file name and how its PNG reaches the folder. capture_name_at()
 * builds a base name from the application, the scrolling flag and a time; save_named() writes the
 * image under that base or the first free numbered variant, and never over an existing entry. The
 * tests work in real temporary folders, read the pixels back and compare whole listings, so a
 * forgotten temporary file shows up. Failures are provoked by replacing the move functions, and by
 * a file-size limit or an early quit in a child process.
 */
#include "base/threads.h"
#include "capture/imaging.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <QTextBoundaryFinder>

#include <barrier>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using capture::imaging::capture_name;
using capture::imaging::capture_name_at;
using capture::imaging::save_named;

namespace {

// The factors keep each channel from wrapping (63 * 4 = 252, 47 * 5 = 235), so each pixel is
// unique and a shifted row or column shows in a comparison.
raster::RgbaImage small_image() {
  return testing_support::painted(64, 48, [](uint32_t x, uint32_t y, uint8_t *p) {
    p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 5), p[2] = 90, p[3] = 255;
  });
}

// A set, because directory_iterator gives no fixed order. Hidden names are included, which lets
// the callers notice leftover temporary files.
std::set<std::string> names_in(const fs::path &folder) {
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

raster::RgbaImage read_back(const std::string &path) { return raster::RgbaImage::from_qimage(QImage(QString::fromStdString(path))); }

// Builds the time from local calendar parts, so the expected names hold in whatever time zone the
// test runs. Milliseconds are added afterwards because mktime() knows whole seconds only.
std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour, int minute, int second, int millis) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // A negative value lets mktime() work out whether daylight saving applies; 0 would shift the
  // hour where it is in force on that date.
  parts.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&parts)) + std::chrono::milliseconds(millis);
}

// Stands in for a move function: it ignores both paths, touches no file and returns the error
// number straight away.
template <int Error> int fails_with(const char *, const char *) { return Error; }

} // namespace

// Path separators, colons and control characters each become one dash, so "a/b:c\d" gives
// "a-b-c-d", and U+0085, two bytes long in UTF-8, gives a single dash too. An application that is
// blank after trimming is left out together with its separator, and a scrolling capture shows
// "Scroll" in place of any application.
TEST(CaptureName, FormsAndCleaning) {
  const auto when = local_time(2026, 12, 15, 3, 16, 5, 123);
  const std::string time = "2026-12-15 03.16.05.123";
  const std::string hundred(100, 'x');
  const struct {
    std::optional<std::string> application;
    bool scrolling;
    std::string expected;
  } cases[] = {
      {"  Safari  ", false, "Tovrane Shot - Safari - " + time},
      {"a/b:c\\d", false, "Tovrane Shot - a-b-c-d - " + time},
      {hundred, false, "Tovrane Shot - " + std::string(80, 'x') + " - " + time},
      {"Tab\there\nnewline", false, "Tovrane Shot - Tab-here-newline - " + time},
      {"del\x7F and \xC2\x85 next line", false, "Tovrane Shot - del- and - next line - " + time},
      {"   ", false, "Tovrane Shot " + time},
      {"\xE3\x80\x80\xC2\xA0", false, "Tovrane Shot " + time}, // ideographic and no-break spaces only
      {"", false, "Tovrane Shot " + time},
      {std::nullopt, false, "Tovrane Shot " + time},
      {"Terminal", true, "Tovrane Shot - Scroll - " + time},
      {std::nullopt, true, "Tovrane Shot - Scroll - " + time},
      // Code points, not bytes, are counted while the name fits: 81 "é" keep 80.
      {[] {
         std::string s;
         for (int i = 0; i < 81; ++i) s += "\xC3\xA9";
         return s;
       }(),
       false, [&] {
         // 80 letters of two bytes are 160 bytes. With 15 bytes in front, 26 behind and up to 27
         // for number and extension that makes 228, under the 255 a file name may have, so only
         // the count of 80 cuts here.
         std::string s;
         for (int i = 0; i < 80; ++i) s += "\xC3\xA9";
         return "Tovrane Shot - " + s + " - " + time;
       }()},
  };
  for (const auto &c : cases)
    EXPECT_EQ(capture_name_at(c.application, c.scrolling, when), c.expected) << c.application.value_or("<none>");

  // The trimming happens before the cut, so leading blanks do not use up the 80.
  EXPECT_EQ(capture_name_at("    " + hundred, false, when), "Tovrane Shot - " + std::string(80, 'x') + " - " + time);
}

TEST(CaptureName, MillisecondsAreCutNotRounded) {
  // This is 59.9999 seconds past the minute. Rounding would carry through seconds, minutes and
  // hours into the next day, while cutting keeps .999.
  const auto when = local_time(2026, 1, 2, 23, 59, 59, 999) + std::chrono::microseconds(900);
  EXPECT_EQ(capture_name_at(std::nullopt, false, when), "Tovrane Shot 2026-01-02 23.59.59.999");
  // capture_name() reads the clock itself, so only the shape of its result can be checked.
  EXPECT_TRUE(std::regex_match(capture_name(std::nullopt, false),
                               std::regex(R"(Tovrane Shot \d{4}-\d{2}-\d{2} \d{2}\.\d{2}\.\d{2}\.\d{3})")));
}

std::string repeated(const std::string &unit, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(CaptureName, LongNonAsciiNamesFitTheFileSystemAndStillSaveTwice) {
  // Names that keep their 80 characters but not their bytes: Hangul syllables take 3 bytes, emoji
  // 4 (and a family sequence 25), a letter with two combining accents 5 for one visible character.
  const struct {
    const char *name;
    std::string application;
  } cases[] = {
      {"Hangul", repeated("\xEA\xB0\x80", 100)},                                  // 가
      {"Hangul, 70", repeated("\xED\x95\x9C", 70)},                               // 한
      {"emoji", repeated("\xF0\x9F\x98\x80", 80)},                                // 😀
      {"emoji sequences", repeated("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 16)},
      {"combining marks", repeated("e\xCC\x81\xCC\x82", 30)},                     // e + two accents
      {"conjoining jamo", repeated("\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", 30)},  // ᄀ ᅡ ᆨ
      {"mixed", "Tovrane " + repeated("\xEA\xB0\x80\xF0\x9F\x98\x80" "a\xCC\x81", 20)},
  };
  const auto when = std::chrono::system_clock::now();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The fixed parts take 15 bytes in front and 26 behind, and the longest suffix 27, which
    // leaves 255 - 68 = 187 bytes for the application. Of Hangul syllables at 3 bytes each that is
    // at most 62, well short of the 80 the character limit alone would allow.
    const std::string base = capture_name_at(c.application, false, when);
    const QString shown = QString::fromStdString(base);
    // Decoding replaces broken sequences, so the text only survives the round trip if no character
    // was cut in the middle of its bytes.
    ASSERT_EQ(shown.toStdString(), base) << "not valid UTF-8";
    // The largest number part still fits.
    EXPECT_LE(base.size() + std::string(" - 18446744073709551615.png").size(), 255u) << base;
    // The name is cut between two visible characters, never inside one.
    const std::string kept = base.substr(15, base.size() - 15 - 26);
    // The 15 and 26 above strip "Tovrane Shot - " and the " - " with its 23-character time,
    // leaving just the application part.
    ASSERT_FALSE(kept.empty());
    ASSERT_EQ(c.application.compare(0, kept.size(), kept), 0) << kept;
    // (after the cut to 80 code points, which comes first)
    const QList<uint> points = QString::fromStdString(c.application).toUcs4();
    // The cut to 80 may itself fall inside a visible character: 30 letters with two accents are 90
    // code points, and 80 of them end after 26 whole letters plus a letter with one accent. The
    // boundaries are therefore looked up in the shortened text, where that end counts as one.
    const QString whole = QString::fromUcs4(reinterpret_cast<const char32_t *>(points.data()), std::min<qsizetype>(points.size(), 80));
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, whole);
    // Positions are counted in UTF-16 units, not bytes, hence the conversion: an emoji is 4 bytes
    // but 2 units.
    boundaries.setPosition(QString::fromStdString(kept).size());
    EXPECT_TRUE(boundaries.isAtBoundary()) << kept;

    // A new folder for each case, so the first save finds its plain name free and the second has
    // to take " - 1".
    testing_support::TempDir dir;
    const auto first = save_named(small_image(), dir.path().string(), base);
    ASSERT_TRUE(first.ok()) << first.error();
    const auto second = save_named(small_image(), dir.path().string(), base);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(fs::path(*second).filename().string(), base + " - 1.png");
  }
}

TEST(SaveNamed, WritesAnOwnerOnlyPngUnderTheFirstFreeName) {
  testing_support::TempDir dir;
  const auto image = small_image();
  // A folder blocks a name just as a file does.
  fs::create_directory(dir / "Taken dir.png");
  std::ofstream(dir / "X.png") << "first";
  std::ofstream(dir / "X - 1.png") << "second";

  // The order matters because the files stay: the first "X" finds two names taken and becomes 2,
  // which pushes the second "X" on to 3.
  const struct {
    std::string base;
    std::string expected;
  } cases[] = {
      {"X", "X - 2.png"},
      {"X", "X - 3.png"},
      {"Taken dir", "Taken dir - 1.png"},
      {"Fresh", "Fresh.png"},
  };
  for (const auto &c : cases) {
    const auto saved = save_named(image, dir.path().string(), c.base);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, (dir / c.expected).string());
    struct stat status{};
    ASSERT_EQ(::stat(saved->c_str(), &status), 0);
    // The mask also covers the set-id and sticky bits, so 0600 means owner read and write and
    // nothing more.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(read_back(*saved), image);
  }
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"X.png", "X - 1.png", "X - 2.png", "X - 3.png", "Taken dir.png",
                                                         "Taken dir - 1.png", "Fresh.png"}));
  // Nothing was overwritten.
  std::ifstream first(dir / "X.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), "first");
}

TEST(SaveNamed, SimultaneousSavesOfOneNameGetDistinctFiles) {
  testing_support::TempDir dir;
  constexpr int kThreads = 4;
  std::vector<raster::RgbaImage> images;
  for (int t = 0; t < kThreads; ++t) {
    images.push_back(small_image());
    // The value replaces the blue of 90 in one pixel, so the four images differ by 0 to 3 there.
    images.back().at(0, 0)[2] = uint8_t(t); // tell the files apart
  }
  // Sized in advance so that each thread writes its own element without a lock or a reallocation.
  // The initial error makes a thread that never stored its result fail the assertion below.
  std::vector<base::Result<std::string>> results(kThreads, base::message("not run"));
  // Holds the threads until all four have arrived, so that their searches for a free name overlap.
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      results[size_t(t)] = save_named(images[size_t(t)], dir.path().string(), "Same");
    });
  for (auto &thread : threads) thread.join();

  std::set<std::string> paths;
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_TRUE(results[size_t(t)]) << results[size_t(t)].error();
    paths.insert(*results[size_t(t)]);
    // Each path must hold the image of the thread that was given it, which fails if one save
    // replaced another's file.
    EXPECT_EQ(read_back(*results[size_t(t)]), images[size_t(t)]);
  }
  // Which thread gets which number is left open; only the set of names is fixed.
  EXPECT_EQ(paths, (std::set<std::string>{(dir / "Same.png").string(), (dir / "Same - 1.png").string(),
                                          (dir / "Same - 2.png").string(), (dir / "Same - 3.png").string()}));
  EXPECT_EQ(names_in(dir.path()).size(), size_t(kThreads)); // no temporary file left
}

TEST(SaveNamed, FailuresLeaveNothingBehind) {
  testing_support::TempDir dir;
  // An image libpng refuses to encode.
  const auto refused = save_named(raster::RgbaImage{}, dir.path().string(), "Empty");
  ASSERT_FALSE(refused);
  // libpng's own message reaches the caller unchanged.
  EXPECT_EQ(refused.error(), "Invalid IHDR data");
  EXPECT_TRUE(names_in(dir.path()).empty());

  // A folder that does not exist.
  const auto missing = save_named(small_image(), (dir / "gone").string(), "X");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(SaveNamed, AWriteFailureLeavesNothingBehind) {
  testing_support::TempDir dir;
  // A file-size limit makes the writes fail for real (EFBIG); it is set in a child so that this
  // process keeps its own limits.
  raster::RgbaImage big(512, 512);
  // Scattered values compress badly, so the PNG made from this 1 MiB of pixels stays above the
  // 16,384-byte limit set below.
  for (size_t i = 0; i < big.pixels.size(); ++i) big.pixels[i] = uint8_t((i * 2654435761u) >> 13);
  const auto child = testing_support::in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit returns EFBIG; by default the signal would end
    // the child before save_named() could clean up.
    const rlimit limit{16384, 16384};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto saved = save_named(big, dir.path().string(), "Too big");
    return saved ? "saved " + *saved : saved.error();
  });
  ASSERT_TRUE(child.exited);
  const std::string &report = child.report;
  EXPECT_EQ(report, "File too large (os error 27)");
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(SaveNamed, VolumesWithoutNoClobberMovesUseAPlaceholder) {
  const auto image = small_image();
  // The real replacing move is kept, so in the first table only the no-clobber step fails and the
  // fallback does its work on the real folder.
  const auto replace = capture::imaging::Moves::system().replace;
  // The ways a volume or the kernel says it cannot refuse to replace.
  const struct {
    const char *why;
    capture::imaging::Moves::Move no_clobber;
  } unsupported[] = {
      {"EINVAL", fails_with<EINVAL>},
      {"EOPNOTSUPP", fails_with<EOPNOTSUPP>},
      {"ENOSYS", fails_with<ENOSYS>},
  };
  for (const auto &u : unsupported) {
    testing_support::TempDir dir;
    std::ofstream(dir / "P.png") << "taken";
    const auto saved = save_named(image, dir.path().string(), "P", {u.no_clobber, replace});
    ASSERT_TRUE(saved) << u.why << ": " << saved.error();
    EXPECT_EQ(*saved, (dir / "P - 1.png").string()) << u.why;
    EXPECT_EQ(read_back(*saved), image) << u.why;
    struct stat status{};
    ASSERT_EQ(::stat(saved->c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u) << u.why;
    // The exact listing shows that the image took over the placeholder and that no temporary file
    // remains next to it.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"P.png", "P - 1.png"})) << u.why;
  }

  // When the final rename fails too, neither the placeholder nor the temporary file stays; any
  // other refusal of the no-clobber move is reported as it is.
  const struct {
    // In the first case EINVAL leads to the fallback, whose own rename then fails, and that later
    // error is the one reported. In the second, EACCES is not a sign of missing support, so the
    // working replace function must not be tried.
    capture::imaging::Moves moves;
    std::string error;
  } failures[] = {
      {{fails_with<EINVAL>, fails_with<EXDEV>}, "Invalid cross-device link (os error 18)"},
      {{fails_with<EACCES>, replace}, "Permission denied (os error 13)"},
  };
  for (const auto &f : failures) {
    testing_support::TempDir dir;
    std::ofstream(dir / "P.png") << "taken";
    const auto failed = save_named(image, dir.path().string(), "P", f.moves);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), f.error);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"P.png"})) << f.error;
  }
}

TEST(SaveNamed, AQuitThatCannotWaitForASaveRemovesItsTemporaryFile) {
  testing_support::TempDir dir;
  const std::string folder = dir.path().string();
  const auto hidden_files = [&] {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with(".tmp")) out.push_back(e.path().filename().string());
    return out;
  };
  // The quit happens in a child, while the save there is still writing.
  const auto child = testing_support::in_child([&] {
    // 6000 x 6000 pixels are 144 million bytes, enough to keep the encoder busy while the child
    // quits.
    raster::RgbaImage image(6000, 6000);
    uint32_t seed = 1;
    // Takes the top byte of the generator, because the low bits of such a sequence repeat after
    // short periods and would compress well.
    for (uint8_t &b : image.pixels) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    // The job holds a reference to image, so this lambda must not return while the save is
    // running.
    base::spawn_detached([&image, folder] { (void)save_named(image, folder, "Quit"); });
    while (hidden_files().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // If the save has ended already, the quit interrupted nothing; the text returned here then
    // fails the check for an empty report.
    if (base::finish_jobs(std::chrono::milliseconds(1))) return std::string("the save ended before the quit");
    // No value is returned after this call, so it has to end the process itself; the empty report
    // expected below depends on that.
    base::abandon_jobs(0);
  });
  ASSERT_TRUE(child.exited) << "signal " << child.signal;
  EXPECT_EQ(child.report, "");
  // Looked up from the parent once the child has ended. The child's loop had already seen a
  // temporary file, so an empty list means it was removed.
  EXPECT_EQ(hidden_files(), std::vector<std::string>{});
}
