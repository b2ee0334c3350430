// Row thumbnails and detail lines: real pictures decoded on workers, the cache across rebuilds,
// late and cancelled answers, and the date wording; decoding within a memory bound whatever the
// file claims, every PNG colour type and depth, files that are not regular files, a full disk
// under the desktop's store, and failures that are not decoded again.

#include "base/threads.h"
#include "platform/defaults.h"
#include "platform/thumbnail_cache.h"
#include "raster/gif.h"
#include "raster/writer.h"
#include "support/test_support.h"
#include "support/x11_clients.h"
#include "ui/thumbnails.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QPainter>
#include <QUrl>

#include <gtest/gtest.h>
#include <png.h>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <random>
#include <set>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;
using ui::thumbnails::ENTRIES;
using ui::thumbnails::Time;

namespace {

// A local date and time as a time point.
Time local(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  return Time::clock::from_time_t(std::mktime(&t));
}

TEST(ThumbnailDetails, TodayShowsTheTimeOtherDaysTheDate) {
  platform::Defaults::standard().set_string_array("AppleLanguages", {"en"});
  const Time now = local(2026, 12, 17, 18, 30);
  struct Case {
    const char *path;
    std::optional<Time> modified;
    const char *english, *korean;
  };
  const Case cases[] = {
      {"/c/Tovrane Shot.png", local(2026, 12, 17, 9, 5), "PNG · Today 09:05", "PNG · 오늘 09:05"},
      {"/c/Tovrane Shot.png", local(2024, 3, 4, 17, 40), "PNG · 2024-03-04 17:40", "PNG · 2024-03-04 17:40"},
      {"/c/Tovrane Shot.png", local(2026, 12, 16, 23, 59), "PNG · 2026-12-16 23:59", "PNG · 2026-12-16 23:59"},
      {"/c/tovrane shot", local(2026, 12, 17, 9, 5), " · Today 09:05", " · 오늘 09:05"},
      {"/c/Tovrane Shot.mov", std::nullopt, "MOV", "MOV"},
      {"/c/.hidden", std::nullopt, "", ""},
      {"/c/shot.\xff", std::nullopt, "", ""},
      {"/c/Tovrane Shot.straße", std::nullopt, "STRASSE", "STRASSE"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    platform::Defaults::standard().set_string_array("AppleLanguages", {"en"});
    EXPECT_EQ(ui::thumbnails::details_at(c.path, c.modified, now), c.english);
    platform::Defaults::standard().set_string_array("AppleLanguages", {"ko"});
    EXPECT_EQ(ui::thumbnails::details_at(c.path, c.modified, now), c.korean);
  }
  platform::Defaults::standard().set_string_array("AppleLanguages", {"en"});
}

class Thumbnails : public ::testing::Test {
protected:
  void SetUp() override {
    platform::Defaults::standard().set_string_array("AppleLanguages", {"en"});
    ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1); // never the user's thumbnail store
  }
  void TearDown() override {
    ui::thumbnails::retain_visible({});
    EXPECT_TRUE(ui::thumbnails::wait_for_jobs(std::chrono::seconds(10)));
    ::unsetenv("XDG_CACHE_HOME");
  }

  std::string picture(const std::string &name, QColor colour) {
    QImage image(1600, 900, QImage::Format_RGB32);
    image.fill(colour);
    const auto path = folder / name;
    EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
    return path.string();
  }

  // A row's thumbnail view and detail caption, as the panel makes them.
  struct Row {
    explicit Row(const std::string &path) : view(new QLabel), caption(new QLabel) {
      view->resize(44, 32);
      caption->setText(QString::fromStdString(ui::thumbnails::extension_text(path)));
    }
    std::unique_ptr<QLabel> view, caption;
    QColor centre() const {
      const QPixmap p = view->pixmap();
      return p.isNull() ? QColor() : p.toImage().pixelColor(p.width() / 2, p.height() / 2);
    }
  };

  static bool answered(const std::string &path) {
    for (const auto &[key, entry] : ENTRIES)
      if (key == path && entry.modified) return true;
    return false;
  }

  testing_support::TempDir folder, cache;
};

TEST_F(Thumbnails, ArriveAtTheRowsSizeWithTheDate) {
  const std::string path = picture("Tovrane Shot 1.png", QColor(200, 30, 30));
  Row row(path);
  ui::thumbnails::load(path, row.view.get(), row.caption.get());
  EXPECT_EQ(row.caption->text(), "PNG");
  ASSERT_TRUE(testing_support::pump_until([&] { return answered(path); }));
  const auto &entry = ENTRIES.at(path);
  ASSERT_TRUE(entry.image);
  // Decoded at the row's pixel size, proportions kept: 104 x 58.5 for a 16:9 picture.
  EXPECT_EQ(entry.image->width(), 104);
  EXPECT_LE(entry.image->height(), 76);
  EXPECT_EQ(row.centre(), QColor(200, 30, 30));
  EXPECT_TRUE(row.caption->text().startsWith("PNG · Today ")) << row.caption->text().toStdString();
}

TEST_F(Thumbnails, ALateAnswerLandsInTheRowThatShowsTheFileNow) {
  const std::string path = picture("Tovrane Shot 2.png", QColor(20, 40, 220));
  Row old_row(path), new_row(path);
  ui::thumbnails::load(path, old_row.view.get(), old_row.caption.get());
  const auto request = ENTRIES.at(path).request;
  // The panel is rebuilt before the answer arrives: no new request, the new row takes over.
  ui::thumbnails::retain_visible({path});
  ui::thumbnails::load(path, new_row.view.get(), new_row.caption.get());
  EXPECT_EQ(ENTRIES.at(path).request, request);
  ASSERT_TRUE(testing_support::pump_until([&] { return answered(path); }));
  EXPECT_EQ(new_row.centre(), QColor(20, 40, 220));
  EXPECT_TRUE(old_row.view->pixmap().isNull());
  EXPECT_EQ(old_row.caption->text(), "PNG");

  // A rebuild after the answer shows the cached picture and date at once.
  Row third(path);
  ui::thumbnails::load(path, third.view.get(), third.caption.get());
  EXPECT_EQ(third.centre(), QColor(20, 40, 220));
  EXPECT_EQ(third.caption->text(), new_row.caption->text());
}

TEST_F(Thumbnails, ACancelledRequestStaysCancelledAndAFreshOneReplacesIt) {
  const std::string path = picture("Tovrane Shot 3.png", QColor(30, 160, 60));
  Row row(path);
  ui::thumbnails::load(path, row.view.get(), row.caption.get());
  const auto first = ENTRIES.at(path).request;
  ui::thumbnails::retain_visible({}); // the file left the list
  EXPECT_TRUE(first->cancelled);
  EXPECT_TRUE(ENTRIES.empty());
  testing_support::pump_for(300ms);
  EXPECT_TRUE(row.view->pixmap().isNull());
  EXPECT_EQ(row.caption->text(), "PNG");

  // Listed again: a new request, whose answer is shown.
  Row again(path);
  ui::thumbnails::load(path, again.view.get(), again.caption.get());
  EXPECT_NE(ENTRIES.at(path).request, first);
  ASSERT_TRUE(testing_support::pump_until([&] { return answered(path); }));
  EXPECT_EQ(again.centre(), QColor(30, 160, 60));
  EXPECT_TRUE(row.view->pixmap().isNull());
}

TEST_F(Thumbnails, TheDesktopsStoreIsUsedWhileCurrentAndRenewedWhenTheFileChanges) {
  const std::string path = picture("Tovrane Shot 4.png", QColor(200, 30, 30));
  Row first(path);
  ui::thumbnails::load(path, first.view.get(), first.caption.get());
  ASSERT_TRUE(testing_support::pump_until([&] { return answered(path); }));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  const QImage stored = platform::thumbnail_cache::find(path, info.st_mtim.tv_sec);
  ASSERT_FALSE(stored.isNull()) << "no thumbnail was stored";
  EXPECT_EQ(stored.width(), 128);
  EXPECT_EQ(stored.pixelColor(64, 36), QColor(200, 30, 30));

  // Another program's thumbnail for the same file as it is now is taken as it stands.
  QImage other(128, 72, QImage::Format_RGB32);
  other.fill(QColor(10, 200, 10));
  ASSERT_TRUE(platform::thumbnail_cache::store(path, info.st_mtim.tv_sec, other));
  ui::thumbnails::retain_visible({});
  Row second(path);
  ui::thumbnails::load(path, second.view.get(), second.caption.get());
  ASSERT_TRUE(testing_support::pump_until([&] { return answered(path); }));
  EXPECT_EQ(second.centre(), QColor(10, 200, 10));

  // The file changed since: the stored picture is stale, the file itself is read again.
  const timeval later[2] = {{info.st_mtim.tv_sec + 60, 0}, {info.st_mtim.tv_sec + 60, 0}};
  ASSERT_EQ(::utimes(path.c_str(), later), 0);
  ui::thumbnails::retain_visible({});
  Row third(path);
  ui::thumbnails::load(path, third.view.get(), third.caption.get());
  ASSERT_TRUE(testing_support::pump_until([&] { return answered(path); }));
  EXPECT_EQ(third.centre(), QColor(200, 30, 30));
  EXPECT_EQ(platform::thumbnail_cache::find(path, info.st_mtim.tv_sec + 60).pixelColor(64, 36), QColor(200, 30, 30));
}

TEST_F(Thumbnails, ADamagedPictureKeepsThePlaceholderAndGetsItsDate) {
  const auto path = (folder / "Tovrane Shot broken.png").string();
  // A PNG signature and header chunk, then noise.
  std::ofstream(path, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x06\x40", 20)
                                        << std::string(5000, '\x5a');
  const timeval times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
  Row row(path);
  QPixmap placeholder(44, 32);
  placeholder.fill(Qt::gray);
  row.view->setPixmap(placeholder);
  ui::thumbnails::load(path, row.view.get(), row.caption.get());
  ASSERT_TRUE(testing_support::pump_until([&] { return answered(path); }));
  EXPECT_FALSE(ENTRIES.at(path).image);
  EXPECT_EQ(row.centre(), QColor(Qt::gray));
  EXPECT_EQ(row.caption->text().toStdString(),
            ui::thumbnails::details(path, Time::clock::from_time_t(1'700'000'000)));
  EXPECT_TRUE(row.caption->text().startsWith("PNG · 2023-11-1"));
}


// ---- Fixtures: pictures written the way their formats allow, and headers that promise more. ----

namespace fs = std::filesystem;

const QSize kNormalBox(platform::thumbnail_cache::kNormal, platform::thumbnail_cache::kNormal);

// A PNG written with libpng, so that every colour type, depth, transparency and interlacing can be
// made. `row_of` fills row y with its samples in the file's own layout.
struct PngLayout {
  int colour = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  bool interlaced = false;
  std::vector<png_color> palette;
  std::vector<png_byte> palette_alpha; // tRNS for a palette
  std::optional<png_color_16> transparent; // tRNS for grey or RGB
};

void write_png(const fs::path &path, int width, int height, const PngLayout &layout,
               const std::function<void(int y, png_bytep row)> &row_of) {
  FILE *out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ASSERT_EQ(setjmp(png_jmpbuf(png)), 0) << "libpng could not write " << path;
  png_init_io(png, out);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), layout.depth, layout.colour,
               layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!layout.palette.empty()) png_set_PLTE(png, info, layout.palette.data(), int(layout.palette.size()));
  if (!layout.palette_alpha.empty())
    png_set_tRNS(png, info, layout.palette_alpha.data(), int(layout.palette_alpha.size()), nullptr);
  if (layout.transparent) png_set_tRNS(png, info, nullptr, 0, &*layout.transparent);
  png_write_info(png, info);
  const int passes = png_set_interlace_handling(png);
  std::vector<png_byte> row(png_get_rowbytes(png, info));
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < height; ++y) {
      std::fill(row.begin(), row.end(), 0);
      row_of(y, row.data());
      png_write_row(png, row.data());
    }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(out);
}

// A large picture of one colour with a darker band across its middle, as RGB.
void write_big_png(const fs::path &path, int width, int height, bool interlaced, QColor colour) {
  PngLayout layout;
  layout.interlaced = interlaced;
  write_png(path, width, height, layout, [&](int y, png_bytep row) {
    const bool band = y >= height * 2 / 5 && y < height * 3 / 5;
    for (int x = 0; x < width; ++x) {
      row[3 * x] = png_byte(band ? colour.red() / 2 : colour.red());
      row[3 * x + 1] = png_byte(band ? colour.green() / 2 : colour.green());
      row[3 * x + 2] = png_byte(band ? colour.blue() / 2 : colour.blue());
    }
  });
}

// A small JPEG whose frame header is then made to claim `size`: libjpeg sizes its buffers from the
// header before it reads any scan, so the claim costs what a real picture of that size would.
void write_claiming_jpeg(const fs::path &path, QSize size, bool progressive) {
  QImage small(64, 64, QImage::Format_Grayscale8);
  small.fill(100);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setProgressiveScanWrite(progressive);
  ASSERT_TRUE(writer.write(small));
  const QByteArray frame = progressive ? QByteArray("\xff\xc2", 2) : QByteArray("\xff\xc0", 2);
  const qsizetype at = bytes.indexOf(frame);
  ASSERT_GT(at, 0);
  bytes[at + 5] = char(size.height() >> 8);
  bytes[at + 6] = char(size.height() & 0xff);
  bytes[at + 7] = char(size.width() >> 8);
  bytes[at + 8] = char(size.width() & 0xff);
  std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

// A GIF whose logical screen is 65535 pixels square around a single pixel.
void write_huge_screen_gif(const fs::path &path) {
  const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 0xff, 0xff, 0xff, 0xff, 0x80, 0, 0,
                               0, 0, 0, 0xff, 0xff, 0xff, // two colours
                               0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0x02, 0x02, 0x44, 0x01, 0, 0x3b};
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(gif), sizeof gif);
}

// A BMP header claiming `size` at 24 bits, with a few bytes of pixels.
void write_claiming_bmp(const fs::path &path, QSize size) {
  QImage small(4, 4, QImage::Format_RGB888);
  small.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(QImageWriter(&buffer, "bmp").write(small));
  const auto put32 = [&](int at, int32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((uint32_t(v) >> (8 * i)) & 0xff);
  };
  put32(18, size.width());
  put32(22, size.height());
  std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

// A grey TIFF in one uncompressed strip claiming `size`, with a few bytes of pixels.
void write_claiming_tiff(const fs::path &path, QSize size) {
  QByteArray b("II*\0", 4);
  const auto u16 = [&](uint16_t v) { b.append(char(v & 0xff)).append(char(v >> 8)); };
  const auto u32 = [&](uint32_t v) { u16(uint16_t(v & 0xffff)), u16(uint16_t(v >> 16)); };
  u32(8);
  const uint16_t entries = 9;
  u16(entries);
  const uint32_t data = 8 + 2 + 12 * entries + 4;
  const auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    u16(tag), u16(type), u32(1);
    if (type == 3) u16(uint16_t(value)), u16(0);
    else u32(value);
  };
  entry(256, 4, uint32_t(size.width()));
  entry(257, 4, uint32_t(size.height()));
  entry(258, 3, 8);
  entry(259, 3, 1);
  entry(262, 3, 1);
  entry(273, 4, data);
  entry(277, 3, 1);
  entry(278, 4, uint32_t(size.height()));
  entry(279, 4, uint32_t(size.width()) * uint32_t(size.height()));
  u32(0);
  b.append(QByteArray(64, char(0x80)));
  std::ofstream(path, std::ios::binary).write(b.constData(), b.size());
}

// Where the desktop's store keeps the thumbnail of `path`.
fs::path stored_path(const std::string &path) {
  const QByteArray uri = QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded();
  return platform::thumbnail_cache::folder() /
         (QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex().toStdString() + ".png");
}

int64_t status_kib(const char *field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.starts_with(prefix)) return std::stoll(line.substr(prefix.size()));
  return -1;
}

// What `job` reported in a fresh child process, and how far its resident memory rose above where
// it started. The child's address space is capped too, so that a runaway decode fails there
// instead of taking the machine's memory.
struct Measured {
  std::string outcome;
  int64_t rose_mib = -1;
  bool exited = false;
};

Measured measured_in_child(const std::function<std::string()> &job) {
  const auto child = testing_support::in_child([&] {
    testing_support::limit_address_space(size_t(1) << 30);
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts from here
    const int64_t start = status_kib("VmHWM");
    const std::string outcome = job();
    return outcome + "\n" + std::to_string((status_kib("VmHWM") - start) / 1024);
  });
  Measured m;
  m.exited = child.exited;
  const size_t cut = child.report.rfind('\n');
  if (cut == std::string::npos) return m;
  m.outcome = child.report.substr(0, cut);
  m.rose_mib = std::stoll(child.report.substr(cut + 1));
  return m;
}

std::string described(const QImage &image) {
  if (image.isNull()) return "refused";
  return std::to_string(image.width()) + "x" + std::to_string(image.height()) + " " +
         image.pixelColor(image.width() / 2, image.height() / 8).name().toStdString();
}

// The decoders the cases use, loaded before any measuring starts: a plugin's first load is not
// the decode's cost.
void load_decoders() {
  for (const char *format : {"png", "jpeg", "gif", "bmp", "tiff", "svg"}) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImage tiny(2, 2, QImage::Format_RGB32);
    tiny.fill(Qt::white);
    QImageWriter(&buffer, format).write(tiny);
    buffer.close();
    buffer.open(QIODevice::ReadOnly);
    (void)QImageReader(&buffer).read();
  }
}

// The budget of one decode for a normal thumbnail (a picture 32 times its size, at four bytes a
// pixel), and what the codecs and the process keep besides.
constexpr int64_t kDecodeBoundMib = 64 + 16;

class ThumbnailMemory : public ::testing::Test {
protected:
  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    load_decoders();
  }
  void TearDown() override {
    ui::thumbnails::retain_visible({});
    EXPECT_TRUE(ui::thumbnails::wait_for_jobs(std::chrono::seconds(10)));
    ::unsetenv("XDG_CACHE_HOME");
  }
  testing_support::TempDir folder, cache;
};

TEST_F(ThumbnailMemory, EachDecodeStaysWithinItsBoundWhateverTheFileClaims) {
  struct Case {
    const char *name;
    std::function<void(const fs::path &)> make;
    const char *expected; // the thumbnail ("WxH #colour") or "refused"
  };
  const Case cases[] = {
      {"progressive JPEG claiming 65500 square", [](const fs::path &p) { write_claiming_jpeg(p, {65500, 65500}, true); },
       "refused"},
      {"progressive JPEG claiming 12000 square", [](const fs::path &p) { write_claiming_jpeg(p, {12000, 12000}, true); },
       "refused"},
      {"baseline JPEG claiming 30000 square", [](const fs::path &p) { write_claiming_jpeg(p, {30000, 30000}, false); },
       "128x128 #646464"},
      {"interlaced PNG 6000 square", [](const fs::path &p) { write_big_png(p, 6000, 6000, true, QColor(200, 40, 90)); },
       "128x128 #c8285a"},
      {"tall PNG 2000 x 24000", [](const fs::path &p) { write_big_png(p, 2000, 24000, false, QColor(30, 140, 220)); },
       "10x128 #1e8cdc"},
      {"GIF with a 65535 square screen", write_huge_screen_gif, "refused"},
      {"BMP claiming 30000 square", [](const fs::path &p) { write_claiming_bmp(p, {30000, 30000}); }, "refused"},
      {"TIFF claiming 20000 square", [](const fs::path &p) { write_claiming_tiff(p, {20000, 20000}); }, "refused"},
      {"SVG named like a PNG capture",
       [](const fs::path &p) {
         std::ofstream(p) << "<svg xmlns='http://www.w3.org/2000/svg' width='6000' height='6000'>"
                             "<rect width='6000' height='6000' fill='#3060c0'/></svg>";
       },
       "refused"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder / (std::string("Tovrane Shot ") + c.name + (std::string(c.name).find("JPEG") != std::string::npos ? ".jpg" : ".png"));
    c.make(path);
    const Measured m = measured_in_child([&] { return described(ui::thumbnails::decode(path.string(), kNormalBox)); });
    ASSERT_TRUE(m.exited) << "the decode ended the process";
    // The first JPEG rows hold the small picture's grey; the rest of a claimed picture is libjpeg's
    // mid grey.
    if (std::string(c.name).starts_with("baseline JPEG")) EXPECT_TRUE(m.outcome.starts_with("128x128 ")) << m.outcome;
    else EXPECT_EQ(m.outcome, c.expected);
    EXPECT_GE(m.rose_mib, 0);
    EXPECT_LE(m.rose_mib, kDecodeBoundMib) << "MiB above the start";
    RecordProperty(std::string("MiB above the start, ") + c.name, std::to_string(m.rose_mib));
  }
}

TEST_F(ThumbnailMemory, AnOpeningWithManyLargePicturesDecodesAFewAtATime) {
  // Eight large interlaced captures, listed at once as an opening of the panel lists them.
  write_big_png(folder / "Tovrane Shot 0.png", 4000, 4000, true, QColor(90, 160, 40));
  std::vector<std::string> paths;
  for (int i = 0; i < 8; ++i) {
    const fs::path path = folder / ("Tovrane Shot " + std::to_string(i) + ".png");
    if (i > 0) fs::copy_file(folder / "Tovrane Shot 0.png", path);
    paths.push_back(path.string());
  }
  const Measured m = measured_in_child([&] {
    for (const auto &p : paths) ui::thumbnails::load(p, nullptr, nullptr);
    return std::string(ui::thumbnails::wait_for_jobs(std::chrono::seconds(120)) ? "done" : "still running");
  });
  ASSERT_TRUE(m.exited);
  EXPECT_EQ(m.outcome, "done");
  // Two decodes at a time, each within its bound.
  EXPECT_LE(m.rose_mib, int64_t(ui::thumbnails::kParallel) * kDecodeBoundMib) << "MiB above the start";
  RecordProperty("MiB above the start", std::to_string(m.rose_mib));
  // Every thumbnail was made and stored for the next opening.
  for (const auto &p : paths) {
    struct stat info {};
    ASSERT_EQ(::stat(p.c_str(), &info), 0);
    EXPECT_EQ(described(platform::thumbnail_cache::find(p, info.st_mtim.tv_sec)), "128x128 #5aa028") << p;
  }
}

// ---- Every PNG colour type and depth gives the picture's own colours. ----

struct ColourCase {
  const char *name;
  int colour;
  int depth;
  bool transparent;
  bool interlaced;
};

// The picture of every case: 25-pixel blocks of indexed colours, and a band of a one-pixel checker
// of two of them along the bottom, which a thumbnail shows as their mean.
constexpr int kW = 300, kH = 200, kBlock = 25, kChecker = 175;

int index_at(int x, int y, int levels) {
  if (y >= kChecker) return 1 + ((x + y) & 1) % std::max(1, levels - 1);
  return (x / kBlock + (y / kBlock) * (kW / kBlock)) % levels;
}

png_color palette_colour(int i) {
  return png_color{png_byte((i * 53 + 200) % 256), png_byte((i * 101 + 20) % 256), png_byte((i * 197 + 90) % 256)};
}

png_byte alpha_of(int i) { return png_byte(i % 3 == 0 ? 255 : i % 3 == 1 ? 140 : 0); }

void write_colour_case(const fs::path &path, const ColourCase &c) {
  PngLayout layout;
  layout.colour = c.colour;
  layout.depth = c.depth;
  layout.interlaced = c.interlaced;
  const bool palette = c.colour == PNG_COLOR_TYPE_PALETTE;
  const int levels = palette ? (1 << c.depth) : c.depth < 8 ? (1 << c.depth) : 16;
  if (palette) {
    for (int i = 0; i < levels; ++i) layout.palette.push_back(palette_colour(i));
    if (c.transparent)
      for (int i = 0; i < levels; ++i) layout.palette_alpha.push_back(alpha_of(i + 1));
  }
  // Sample values: low depths use every level; 8 and 16 bits spread sixteen levels, 16 bits with
  // a low byte that rounding must handle.
  const auto level = [&](int index) -> unsigned {
    if (c.depth < 8) return unsigned(index);
    return c.depth == 8 ? unsigned(index * 17) : unsigned(index * 4369 + (index < 15 ? 100 : 0));
  };
  if (c.transparent && !palette) {
    png_color_16 t{};
    t.gray = png_uint_16(level(1));
    t.red = png_uint_16(level(1)), t.green = png_uint_16(level(15 - 1)), t.blue = png_uint_16(level(1 + 5));
    layout.transparent = t;
  }
  const int channels = c.colour == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : c.colour == PNG_COLOR_TYPE_RGB ? 3
                                                                : c.colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
  write_png(path, kW, kH, layout, [&](int y, png_bytep row) {
    for (int x = 0; x < kW; ++x) {
      const int index = index_at(x, y, levels);
      unsigned samples[4] = {level(index), level(index), level(index), level(index)};
      if (c.colour & PNG_COLOR_MASK_COLOR) {
        samples[1] = level(15 - index % 16 < 0 ? 0 : (15 - index) % 16);
        samples[2] = level((index + 5) % 16);
      }
      if (c.colour & PNG_COLOR_MASK_ALPHA) samples[channels - 1] = c.depth == 16 ? alpha_of(index) * 257u : alpha_of(index);
      if (c.depth < 8) {
        const int per_byte = 8 / c.depth;
        row[x / per_byte] |= png_byte(samples[0] << (8 - c.depth * (x % per_byte + 1)));
        continue;
      }
      for (int s = 0; s < channels; ++s) {
        if (c.depth == 8) row[x * channels + s] = png_byte(samples[s]);
        else {
          row[(x * channels + s) * 2] = png_byte(samples[s] >> 8);
          row[(x * channels + s) * 2 + 1] = png_byte(samples[s] & 0xff);
        }
      }
    }
  });
}

int channel_distance(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                   std::abs(qAlpha(a) - qAlpha(b))});
}

// Compares `thumb` with the reference picture (decoded whole by the toolkit, premultiplied): a
// thumbnail pixel whose part of the picture is one colour must be that colour, and the checker
// band must come out as the mean of its two colours. Returns the first mismatch, or nothing.
std::string mismatch(const QImage &thumb, const QImage &reference) {
  if (thumb.isNull()) return "no thumbnail";
  if (thumb.size() != QSize(128, 85)) return "size " + std::to_string(thumb.width()) + "x" + std::to_string(thumb.height());
  const QImage t = thumb.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  int compared = 0;
  for (int cy = 0; cy < t.height(); ++cy)
    for (int cx = 0; cx < t.width(); ++cx) {
      // The cell's part of the picture, one pixel wider on every side.
      const int x0 = std::max(0, cx * kW / t.width() - 1), x1 = std::min(kW, (cx + 1) * kW / t.width() + 2);
      const int y0 = std::max(0, cy * kH / t.height() - 1), y1 = std::min(kH, (cy + 1) * kH / t.height() + 2);
      const QRgb got = t.pixel(cx, cy);
      if (y0 >= kChecker) {
        uint64_t sums[4] = {};
        int n = 0;
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x, ++n) {
            const QRgb p = reference.pixel(x, y);
            sums[0] += qRed(p), sums[1] += qGreen(p), sums[2] += qBlue(p), sums[3] += qAlpha(p);
          }
        const QRgb mean = qRgba(int(sums[0] / n), int(sums[1] / n), int(sums[2] / n), int(sums[3] / n));
        if (channel_distance(got, mean) > 24)
          return "checker at " + std::to_string(cx) + "," + std::to_string(cy) + ": " + QColor::fromRgba(got).name(QColor::HexArgb).toStdString() +
                 " for " + QColor::fromRgba(mean).name(QColor::HexArgb).toStdString();
        ++compared;
        continue;
      }
      const QRgb first = reference.pixel(x0, y0);
      bool uniform = true;
      for (int y = y0; y < y1 && uniform; ++y)
        for (int x = x0; x < x1 && uniform; ++x) uniform = reference.pixel(x, y) == first;
      if (!uniform) continue;
      if (channel_distance(got, first) > 2)
        return "at " + std::to_string(cx) + "," + std::to_string(cy) + ": " + QColor::fromRgba(got).name(QColor::HexArgb).toStdString() +
               " for " + QColor::fromRgba(first).name(QColor::HexArgb).toStdString();
      ++compared;
    }
  if (compared < t.width() * t.height() / 3) return "too few pixels to compare: " + std::to_string(compared);
  return {};
}

TEST_F(Thumbnails, EveryPngColourTypeAndDepthKeepsThePicturesColours) {
  const ColourCase cases[] = {
      {"grey 1", PNG_COLOR_TYPE_GRAY, 1, false, false},
      {"grey 2", PNG_COLOR_TYPE_GRAY, 2, false, false},
      {"grey 4", PNG_COLOR_TYPE_GRAY, 4, false, false},
      {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false, false},
      {"grey 16", PNG_COLOR_TYPE_GRAY, 16, false, false},
      {"grey 1 with tRNS", PNG_COLOR_TYPE_GRAY, 1, true, false},
      {"grey 8 with tRNS", PNG_COLOR_TYPE_GRAY, 8, true, false},
      {"grey 16 with tRNS", PNG_COLOR_TYPE_GRAY, 16, true, false},
      {"grey+alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
      {"grey+alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
      {"RGB 8", PNG_COLOR_TYPE_RGB, 8, false, false},
      {"RGB 16", PNG_COLOR_TYPE_RGB, 16, false, false},
      {"RGB 8 with tRNS", PNG_COLOR_TYPE_RGB, 8, true, false},
      {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
      {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
      {"palette 1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
      {"palette 2", PNG_COLOR_TYPE_PALETTE, 2, false, false},
      {"palette 4", PNG_COLOR_TYPE_PALETTE, 4, false, false},
      {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, false, false},
      {"palette 1 with tRNS", PNG_COLOR_TYPE_PALETTE, 1, true, false},
      {"palette 2 with tRNS", PNG_COLOR_TYPE_PALETTE, 2, true, false},
      {"palette 4 with tRNS", PNG_COLOR_TYPE_PALETTE, 4, true, false},
      {"palette 8 with tRNS", PNG_COLOR_TYPE_PALETTE, 8, true, false},
      {"interlaced grey 2", PNG_COLOR_TYPE_GRAY, 2, false, true},
      {"interlaced palette 4 with tRNS", PNG_COLOR_TYPE_PALETTE, 4, true, true},
      {"interlaced RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, true},
  };
  for (const ColourCase &c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder / (std::string("Tovrane Shot ") + c.name + ".png");
    write_colour_case(path, c);
    const QImage reference = QImage(QString::fromStdString(path.string())).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(reference.size(), QSize(kW, kH));
    EXPECT_EQ(mismatch(ui::thumbnails::decode(path.string(), kNormalBox), reference), "");

    // What the desktop's store receives is as faithful.
    Row row(path.string());
    ui::thumbnails::load(path.string(), row.view.get(), row.caption.get());
    ASSERT_TRUE(testing_support::pump_until([&] { return answered(path.string()); }));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(mismatch(platform::thumbnail_cache::find(path.string(), info.st_mtim.tv_sec), reference), "") << "stored";
  }
}

// The same picture in every format the editor opens, as the program's own captures can be saved.
TEST_F(Thumbnails, EveryFormatTheEditorOpensGivesItsThumbnail) {
  QImage image(1600, 900, QImage::Format_RGB32);
  image.fill(QColor(30, 150, 70));
  QPainter(&image).fillRect(800, 0, 800, 900, QColor(240, 200, 20));
  const struct {
    const char *extension;
    std::function<void(const fs::path &)> save;
  } formats[] = {
      {"png", [&](const fs::path &p) { ASSERT_TRUE(image.save(QString::fromStdString(p.string()), "png")); }},
      {"jpg", [&](const fs::path &p) { ASSERT_TRUE(image.save(QString::fromStdString(p.string()), "jpeg", 95)); }},
      {"bmp", [&](const fs::path &p) { ASSERT_TRUE(image.save(QString::fromStdString(p.string()), "bmp")); }},
      {"tiff", [&](const fs::path &p) { ASSERT_TRUE(image.save(QString::fromStdString(p.string()), "tiff")); }},
      {"gif",
       [&](const fs::path &p) {
         raster::MemoryWriter out;
         ASSERT_TRUE(raster::gif(raster::RgbaImage::from_qimage(image), out));
         std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(out.bytes().data()), std::streamsize(out.bytes().size()));
       }},
  };
  for (const auto &format : formats) {
    SCOPED_TRACE(format.extension);
    const fs::path path = folder / (std::string("Tovrane Shot.") + format.extension);
    format.save(path);
    const QImage thumb = ui::thumbnails::decode(path.string(), kNormalBox);
    ASSERT_EQ(thumb.size(), QSize(128, 72));
    EXPECT_EQ(thumb.format(), QImage::Format_ARGB32_Premultiplied);
    const auto near = [](QColor a, QColor b) {
      return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 && std::abs(a.blue() - b.blue()) <= 6;
    };
    EXPECT_TRUE(near(thumb.pixelColor(30, 36), QColor(30, 150, 70))) << thumb.pixelColor(30, 36).name().toStdString();
    EXPECT_TRUE(near(thumb.pixelColor(98, 36), QColor(240, 200, 20))) << thumb.pixelColor(98, 36).name().toStdString();
  }
}

// A JPEG whose EXIF orientation turns it a quarter clockwise: its thumbnail stands as the picture
// is meant to be seen, decoded at a reduced scale all the same.
TEST_F(Thumbnails, AJpegTurnedByItsOrientationGivesAnUprightThumbnail) {
  QImage image(2000, 1000, QImage::Format_RGB32);
  image.fill(QColor(220, 30, 30));
  QPainter(&image).fillRect(1000, 0, 1000, 1000, QColor(30, 60, 220));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(QImageWriter(&buffer, "jpeg").write(image));
  // APP1 with a big-endian TIFF directory holding one entry: Orientation (0x0112) = 6.
  const QByteArray exif("\xff\xe1\x00\x22"
                        "Exif\0\0"
                        "MM\x00\x2a\x00\x00\x00\x08"
                        "\x00\x01"
                        "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
                        "\x00\x00\x00\x00",
                        36);
  bytes.insert(2, exif);
  const fs::path path = folder / "Tovrane Shot turned.jpg";
  std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
  ASSERT_EQ(QImageReader(QString::fromStdString(path.string())).transformation(), QImageIOHandler::TransformationRotate90);

  const QImage thumb = ui::thumbnails::decode(path.string(), kNormalBox);
  ASSERT_EQ(thumb.size(), QSize(64, 128));
  const auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 && std::abs(a.blue() - b.blue()) <= 6;
  };
  // The picture's left half (red) is now on top, its right half (blue) below.
  EXPECT_TRUE(near(thumb.pixelColor(32, 20), QColor(220, 30, 30))) << thumb.pixelColor(32, 20).name().toStdString();
  EXPECT_TRUE(near(thumb.pixelColor(32, 108), QColor(30, 60, 220))) << thumb.pixelColor(32, 108).name().toStdString();
}

// ---- Files that are not regular files never hold a worker. ----

// Something at a path that is not a regular file, made and then released.
struct Planted {
  const char *kind;
  std::function<void(const fs::path &)> make;
};

const Planted kNonRegular[] = {
    {"FIFO", [](const fs::path &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"directory", [](const fs::path &p) { fs::create_directories(p); }},
    {"socket",
     [](const fs::path &p) {
       const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
       sockaddr_un address{};
       address.sun_family = AF_UNIX;
       std::snprintf(address.sun_path, sizeof address.sun_path, "%s", p.c_str());
       ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
       ::close(s);
     }},
    {"link to a FIFO",
     [](const fs::path &p) {
       const fs::path target = p.string() + ".fifo";
       ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
       fs::create_symlink(target, p);
     }},
};

// A reader parked in open() on a FIFO goes on once a writer comes and leaves.
void release_readers(const fs::path &path) {
  for (const fs::path &p : {path, fs::path(path.string() + ".fifo")}) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
}

TEST_F(Thumbnails, ANonRegularFileAsACaptureOrInTheStoreNeverHoldsAWorker) {
  for (const Planted &planted : kNonRegular) {
    SCOPED_TRACE(planted.kind);
    // As the capture itself: its row keeps the placeholder and gets its date.
    const fs::path capture = folder / (std::string("Tovrane Shot ") + planted.kind + ".png");
    planted.make(capture);
    Row row(capture.string());
    ui::thumbnails::load(capture.string(), row.view.get(), row.caption.get());
    const bool capture_answered = testing_support::pump_until([&] { return answered(capture.string()); }, std::chrono::seconds(5));
    release_readers(capture);
    EXPECT_TRUE(capture_answered);
    EXPECT_TRUE(row.view->pixmap().isNull());
    EXPECT_TRUE(row.caption->text().startsWith("PNG · ")) << row.caption->text().toStdString();

    // At the store's path of a real capture: the capture is read instead.
    const std::string path = picture(std::string("Tovrane Shot stored ") + planted.kind + ".png", QColor(60, 120, 200));
    fs::create_directories(platform::thumbnail_cache::folder());
    planted.make(stored_path(path));
    Row stored(path);
    ui::thumbnails::load(path, stored.view.get(), stored.caption.get());
    const bool stored_answered = testing_support::pump_until([&] { return answered(path); }, std::chrono::seconds(5));
    release_readers(stored_path(path));
    EXPECT_TRUE(stored_answered);
    EXPECT_EQ(stored.centre(), QColor(60, 120, 200));
    ui::thumbnails::retain_visible({});
    EXPECT_TRUE(ui::thumbnails::wait_for_jobs(std::chrono::seconds(10)));
  }
}

TEST_F(Thumbnails, AQuitNeverWaitsForAFifo) {
  const fs::path capture = folder / "Tovrane Shot fifo.png";
  ASSERT_EQ(::mkfifo(capture.c_str(), 0600), 0);
  const std::string path = picture("Tovrane Shot 5.png", QColor(10, 10, 10));
  fs::create_directories(platform::thumbnail_cache::folder());
  ASSERT_EQ(::mkfifo(stored_path(path).c_str(), 0600), 0);
  // The quit is for good, so it happens in a child; it must find no job left.
  const auto child = testing_support::in_child([&] {
    ui::thumbnails::load(capture.string(), nullptr, nullptr);
    ui::thumbnails::load(path, nullptr, nullptr);
    return std::string(base::finish_jobs(std::chrono::seconds(10)) ? "none left" : "left");
  });
  release_readers(capture);
  release_readers(stored_path(path));
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.report, "none left");
}

// ---- A full disk under the store leaves nothing behind. ----

// A picture of noise no larger than a stored thumbnail: its thumbnail's PNG is some 26 KB, more
// than the 20 KB the full volumes below leave, and less than two of a buffered file's 16 KB
// blocks, so that only the last write, made when the file is closed, meets the full volume.
std::string noise_picture(const fs::path &path) {
  QImage image(128, 52, QImage::Format_RGB32);
  std::mt19937 random(7);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, random() | 0xff000000u);
  EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
  return path.string();
}

std::set<std::string> names_in(const fs::path &dir) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto &e : fs::directory_iterator(dir, error)) names.insert(e.path().filename().string());
  return names;
}

TEST_F(Thumbnails, AFullDiskLeavesNoHalfThumbnailInTheStore) {
  const std::string path = noise_picture(folder / "Tovrane Shot noise.png");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  const fs::path store = platform::thumbnail_cache::folder();

  // A file-size limit: the writes fail for real (EFBIG), in a child so that this process keeps its
  // own limits.
  {
    const auto child = testing_support::in_child([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{20480, 20480};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      const QImage thumbnail = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
      (void)platform::thumbnail_cache::store(path, info.st_mtim.tv_sec, thumbnail);
      std::string names;
      for (const auto &name : names_in(store)) names += name + " ";
      return names;
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.report, "") << "left in the store under a file-size limit";
  }

  // A small volume, nearly full: the thumbnail is cut inside its pixels.
  const fs::path base = store.parent_path();
  fs::create_directories(base);
  if (!testing_support::run_program({"mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", base.string()}))
    GTEST_SKIP() << "cannot mount a small volume here";
  struct Unmount {
    std::string path;
    ~Unmount() { testing_support::run_program({"umount", path}); }
  } unmount{base.string()};
  std::ofstream(base / "filler", std::ios::binary) << std::string(44 * 1024, 'x');
  Row row(path);
  ui::thumbnails::load(path, row.view.get(), row.caption.get());
  ASSERT_TRUE(testing_support::pump_until([&] { return answered(path); }));
  EXPECT_TRUE(ENTRIES.at(path).image) << "the thumbnail is still shown";
  EXPECT_EQ(names_in(store), std::set<std::string>{}) << "left in the store on a full volume";
  EXPECT_TRUE(platform::thumbnail_cache::find(path, info.st_mtim.tv_sec).isNull());
}

// ---- A file that gives no thumbnail is not read again until it changes. ----

// Whether anything opened or read the file since the watch began.
class Watch {
public:
  explicit Watch(const std::string &path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS);
  }
  ~Watch() { ::close(fd_); }
  bool touched() {
    alignas(inotify_event) char buffer[4096];
    return ::read(fd_, buffer, sizeof buffer) > 0;
  }

private:
  int fd_;
};

TEST_F(Thumbnails, AFileThatGivesNoThumbnailIsNotReadAgainUntilItChanges) {
  struct Case {
    const char *name;
    std::function<void(const fs::path &)> make;
  };
  const Case cases[] = {
      {"damaged PNG",
       [](const fs::path &p) {
         std::ofstream(p, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x06\x40", 20) << std::string(5000, 'Z');
       }},
      {"not a picture", [](const fs::path &p) { std::ofstream(p) << "plain text, named like a capture"; }},
      {"too large", [](const fs::path &p) { write_claiming_jpeg(p, {12000, 12000}, true); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (folder / (std::string("Tovrane Shot ") + c.name + ".png")).string();
    c.make(path);
    const auto open_panel = [&] {
      ui::thumbnails::retain_visible({}); // each opening empties the cache
      Row row(path);
      ui::thumbnails::load(path, row.view.get(), row.caption.get());
      EXPECT_TRUE(testing_support::pump_until([&] { return answered(path); }));
      EXPECT_FALSE(ENTRIES.at(path).image);
      EXPECT_TRUE(row.caption->text().startsWith("PNG · ")) << row.caption->text().toStdString();
    };
    open_panel();
    {
      Watch watch(path);
      open_panel();
      EXPECT_FALSE(watch.touched()) << "decoded again at the next opening";
      // Remembered in the desktop's store too, for the program's next start.
      ui::thumbnails::FAILED.clear();
      open_panel();
      EXPECT_FALSE(watch.touched()) << "decoded again after a restart";
    }
    // Once the file changes it is read again, and its picture shown.
    picture(fs::path(path).filename().string(), QColor(250, 200, 0));
    const timeval later[2] = {{2'000'000'000, 0}, {2'000'000'000, 0}};
    ASSERT_EQ(::utimes(path.c_str(), later), 0);
    ui::thumbnails::retain_visible({});
    Row row(path);
    ui::thumbnails::load(path, row.view.get(), row.caption.get());
    ASSERT_TRUE(testing_support::pump_until([&] { return answered(path); }));
    EXPECT_EQ(row.centre(), QColor(250, 200, 0));
  }
}

} // namespace
