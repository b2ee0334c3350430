// Row thumbnails and detail lines: real pictures decoded on workers, the cache across rebuilds,
// late and cancelled answers, and the date wording.

#include "platform/defaults.h"
#include "platform/thumbnail_cache.h"
#include "support/test_support.h"
#include "ui/thumbnails.h"

#include <QImage>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <sys/time.h>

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

} // namespace
