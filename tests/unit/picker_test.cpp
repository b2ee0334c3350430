// The window picker without a display server: its window list, search rule and gallery geometry,
// the icon choice, and the lifecycle of its loads with stand-in workers whose answers the tests
// release in any order.
#include "capture/picker/gallery.h"
#include "capture/picker/items.h"
#include "capture/picker/layout.h"
#include "capture/picker/panel.h"
#include "capture/picker/picker.h"
#include "platform/defaults.h"
#include "platform/x11/window_icon.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>

using namespace std::chrono_literals;
using namespace capture::picker;
using capture::screen::Display;
using capture::screen::Inventory;
using capture::screen::Rect;
using capture::screen::Window;
using testing_support::pump_for;
using testing_support::pump_until;

namespace {

// The id also fills the last field as a signed number, so one argument is enough to tell windows
// apart. Tests that don't look at geometry leave the frame at its default of 400 x 300.
Window window(uint32_t id, std::string title, std::string application, Rect frame = {100, 100, 400, 300}) {
  return {std::move(title), std::move(application), frame, id, int32_t(id)};
}

// Builds an item directly, without make_items, so the layout tests don't depend on sorting or
// naming. The search text must stay lower case, in the order display, application, title, because
// the keys the tests pass to lay_out are compared with it. An empty title is not replaced by the
// application's name here.
Item item(uint32_t id, std::string display, std::string title = "Window", std::string application = "App") {
  Item i;
  i.window = window(id, title, application);
  i.display_name = std::move(display);
  i.label = title;
  i.search_text = QString::fromStdString(i.display_name + " " + application + " " + title).toLower().toStdString();
  return i;
}

// The expected texts are the English ones, so the language is set before each test body runs,
// whatever the machine is set to.
class English : public ::testing::Test {
protected:
  void SetUp() override { platform::Defaults::standard().set_string_array("AppleLanguages", {"en"}); }
};

} // namespace

using PickerItems = English;

// The answer is an index into the display list, not a display id: index 0 is the display with id
// 1. The two displays share the edge x = 1000, so a frame at x = 800 that is 300 wide has 200
// points on the left and 100 on the right.
TEST_F(PickerItems, AWindowBelongsToTheDisplayItOverlapsMost) {
  const std::vector<Display> displays = {{{0, 0, 1000, 800}, 1}, {{1000, 0, 1000, 800}, 2}};
  struct Case {
    Rect frame;
    std::optional<size_t> display;
  } cases[] = {
      {{100, 100, 300, 200}, 0},   // inside the first
      {{800, 100, 300, 200}, 0},   // 200 points on the first, 100 on the second
      {{900, 100, 300, 200}, 1},   // 100 on the first, 200 on the second
      {{900, 100, 200, 200}, 1},   // exactly half on each: the later display
      {{5000, 5000, 10, 10}, 1},   // on no display: the last one
  };
  for (const auto &c : cases) EXPECT_EQ(display_of(c.frame, displays), c.display) << c.frame.x;
  // With no display there is no last one to fall back on, so the answer is empty rather than an
  // index.
  EXPECT_EQ(display_of({0, 0, 10, 10}, {}), std::nullopt);
}

// Covers sorting and the derived texts together. The windows are listed in an order that differs
// from the expected one, so that each sort rule moves at least one of them.
TEST_F(PickerItems, NamesLabelsSearchTextsAndOrder) {
  Inventory inventory;
  inventory.displays = {{{0, 0, 1000, 800}, 1}, {{1000, 0, 1000, 800}, 2}};
  // Front to back.
  inventory.windows = {
      window(1, "notes", "Zeta", {1100, 10, 100, 100}),
      window(2, "", "Alpha", {10, 10, 100, 100}),          // no title: the application's name
      window(3, "Same", "Beta", {10, 10, 100, 100}),
      window(4, "same", "Beta", {10, 10, 100, 100}),       // lower case after upper case, before non-ASCII
      window(5, "Same", "Beta", {10, 10, 100, 100}),       // ties keep front-to-back order
      window(6, "Samer", "Beta", {10, 10, 100, 100}),      // a longer text after its prefix
      window(7, "Ünïcode TITLE", "Beta", {10, 10, 100, 100}),
  };
  // Names go with displays by position: the second name belongs to the display that starts at x =
  // 1000, where only window 1 lies.
  const auto items = make_items(inventory, {"Left Screen", "DELL U2720Q"});
  std::vector<uint32_t> order;
  for (const auto &i : items) order.push_back(i.window.window_id);
  // Window 1 leads although its display is the second and its application is Zeta, since "DELL
  // U2720Q" sorts before "Left Screen". Then Alpha comes before Beta, and within Beta the labels
  // compare as Same, Same, Samer, same, Ünïcode. Windows 3 and 5 tie and keep the order they came
  // in.
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3, 5, 6, 4, 7}));
  EXPECT_EQ(items[0].display_name, "DELL U2720Q");
  EXPECT_EQ(items[1].display_name, "Left Screen");
  EXPECT_EQ(items[1].label, "Alpha");
  // The application's name appears twice because it also stands in for the empty title.
  EXPECT_EQ(items[1].search_text, "left screen alpha alpha");
  EXPECT_EQ(items[6].search_text, "left screen beta ünïcode title");

  // Without displays every window is under "Display".
  inventory.displays.clear();
  EXPECT_EQ(make_items(inventory, {}).front().display_name, "Display");
}

// The search text here is "hdmi-1 libreoffice quarterly report" and a key matches as one piece of
// it. So "libreoffice quarterly" matches across the border between application and title, while a
// double space inside the key is kept and finds nothing. A blank field gives an empty key, which
// matches.
TEST_F(PickerItems, SearchTextIsTrimmedAndLowerCased) {
  const Item i = make_items({{{{0, 0, 1000, 800}, 1}}, {window(1, "Quarterly Report", "LibreOffice")}}, {"HDMI-1"}).front();
  struct Case {
    QString field;
    bool matches;
  } cases[] = {
      {"", true},           {"   ", true},
      {"  REPORT ", true},  {"quarterly report", true},
      {"hdmi-1", true},     {"libreoffice quarterly", true},
      {"reports", false},   {"quarterly  report", false},
  };
  for (const auto &c : cases) EXPECT_EQ(matches(i, search_key(c.field)), c.matches) << c.field.toStdString();
  // Tabs are trimmed like spaces, and lower-casing reaches beyond ASCII.
  EXPECT_EQ(search_key(QString::fromUtf8("  ÄRGER\t")), "ärger");
}

// Sizes are rounded to the nearest whole number, not cut: 800.4 becomes 800 and 600.6 becomes 601.
// The untitled window shows its application's name in both places.
TEST_F(PickerItems, TileDescriptionNamesApplicationTitleAndSize) {
  Item i = make_items({{}, {window(1, "", "Finder", {0, 0, 800.4, 600.6})}}, {}).front();
  EXPECT_EQ(tile_description(i).toStdString(), "Finder — Finder (800 × 601)");
  // The text is made from the item's present frame and label, so changing them after make_items
  // shows in the next description.
  i.window.frame = {0, 0, 1024, 768};
  i.label = "Report.pdf";
  EXPECT_EQ(tile_description(i).toStdString(), "Finder — Report.pdf (1024 × 768)");
}

using PickerLayout = English;

// Pins the grid in numbers. Three tiles of 176 fit in a row, 188 apart, and rows are 136 apart, so
// the fourth tile wraps to y = 35 + 136 = 171. The content would end at 171 + 136 + 8 = 315.
TEST_F(PickerLayout, FourWindowsOnOneDisplay) {
  const std::vector<Item> items = {item(1, "A"), item(2, "A"), item(3, "A"), item(4, "A")};
  const auto layout = lay_out(items, "", {});
  ASSERT_EQ(layout.headers.size(), 1u);
  EXPECT_EQ(layout.headers[0].frame, (Box{17, 11, 550, 18}));
  ASSERT_EQ(layout.tiles.size(), 4u);
  const Box expected[] = {{17, 35, 176, 121}, {205, 35, 176, 121}, {393, 35, 176, 121}, {17, 171, 176, 121}};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(layout.tiles[i].frame, expected[i]) << i;
  EXPECT_EQ(layout.height, 377); // 315 is less than the least height
  EXPECT_FALSE(layout.message);
}

// Three tiles fill group A's only row, so B's header takes the y where a second row would have
// started, 35 + 136 = 171, and B's tiles start 24 below it at 195. No empty row may appear between
// them.
TEST_F(PickerLayout, ASecondDisplayFollowsAFullRowWithoutAGap) {
  const std::vector<Item> items = {item(1, "A"), item(2, "A"), item(3, "A"), item(4, "B"), item(5, "B")};
  const auto layout = lay_out(items, "", {});
  ASSERT_EQ(layout.headers.size(), 2u);
  EXPECT_EQ(layout.headers[1].text, "B");
  EXPECT_EQ(layout.headers[1].frame.y, 171);
  EXPECT_EQ(layout.tiles[3].frame, (Box{17, 195, 176, 121}));
  EXPECT_EQ(layout.tiles[4].frame, (Box{205, 195, 176, 121}));
  EXPECT_EQ(layout.height, 377); // 195 + 136 + 8 = 339

  // A part row ends its group: the next header goes below it.
  const std::vector<Item> more = {item(1, "A"), item(2, "B"), item(3, "B"), item(4, "B"), item(5, "B"),
                                  item(6, "C"), item(7, "C"), item(8, "C"), item(9, "C")};
  // A has one tile, B and C have four each. B's header is at 171 and its rows at 195 and 331, so
  // C's header is at 467 and its rows at 491 and 627. The height is 627 + 136 + 8 = 771, now above
  // the least height.
  const auto tall = lay_out(more, "", {});
  ASSERT_EQ(tall.headers.size(), 3u);
  EXPECT_EQ(tall.headers[1].frame.y, 171);
  EXPECT_EQ(tall.headers[2].frame.y, 171 + 24 + 136 + 136);
  EXPECT_EQ(tall.tiles.back().frame, (Box{17, 491 + 136, 176, 121}));
  EXPECT_EQ(tall.height, 491 + 136 + 136 + 8);
}

// The cases fix which message wins: loading comes before an error, an error before the texts about
// missing windows, and "No matching windows." needs items that the key filtered out.
TEST_F(PickerLayout, MessagesWhenNoTileIsShown) {
  const std::vector<Item> items = {item(1, "A", "Mail")};
  struct Case {
    std::vector<Item> items;
    std::string key;
    bool loading;
    std::string error; // none when empty
    std::string message;
  } cases[] = {
      {{}, "", true, "", "Loading windows…"},
      {{}, "x", true, "failed", "Loading windows…"},
      {{}, "x", false, "Cannot open display :9", "Cannot open display :9"},
      {items, "calendar", false, "", "No matching windows."},
      {{}, "", false, "", "No windows available."},
  };
  for (const auto &c : cases) {
    // The error is set only when the case has one, because an empty optional and an empty text are
    // different states.
    LoadState state{c.loading, std::nullopt};
    if (!c.error.empty()) state.error = c.error;
    const auto layout = lay_out(c.items, c.key, state);
    EXPECT_EQ(layout.message, c.message);
    EXPECT_TRUE(layout.headers.empty());
    // A gallery with just a message still has the least height.
    EXPECT_EQ(layout.height, 377);
  }
  // A search that matches keeps only its tiles, under their own header.
  const std::vector<Item> two = {item(1, "A", "Mail"), item(2, "B", "Calendar")};
  // The tile's item is an index into the full list, here 1, and not its place among the matches,
  // so it can be used on the unfiltered items. Display A has no match and loses its header, which
  // lets B start at the top with its tile at 35.
  const auto found = lay_out(two, "calendar", {});
  ASSERT_EQ(found.tiles.size(), 1u);
  EXPECT_EQ(found.tiles[0].item, 1u);
  EXPECT_EQ(found.tiles[0].frame.y, 35);
  ASSERT_EQ(found.headers.size(), 1u);
  EXPECT_EQ(found.headers[0].text, "B");
}

// The band reaches 48 beyond the visible part at both ends, and a tile counts when it overlaps the
// band. The answer is an index into the tiles, from which the loop reads the window id.
TEST_F(PickerLayout, NextThumbnailIsTheFirstUnrequestedTileNearTheVisiblePart) {
  std::vector<Item> items;
  for (uint32_t id = 1; id <= 12; ++id) items.push_back(item(id, "A"));
  const auto tiles = lay_out(items, "", {}).tiles; // rows at 35, 171, 307, 443
  // Visible 0..377: the band reaches 425, so the fourth row (443) waits.
  std::set<uint32_t> requested;
  std::vector<uint32_t> order;
  // Each answer has to go into the requested set before the next call, or the same tile would come
  // back and the loop would never end.
  while (auto next = next_tile(tiles, requested, 0, 377)) {
    order.push_back(tiles[*next].window_id);
    requested.insert(tiles[*next].window_id);
  }
  // The third row starts at 307, inside the band that ends at 425, so three rows of three are
  // asked for, in gallery order.
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Scrolled down: the last row is near; rows above the band are not asked for again.
  EXPECT_EQ(next_tile(tiles, requested, 100, 377).value(), 9u);
  EXPECT_EQ(next_tile(tiles, {}, 400, 100).value(), 6u); // band 352..548: the third row ends at 428
  // The last row ends at 443 + 121 = 564, far above a band that starts at 952, so there is nothing
  // to ask for.
  EXPECT_EQ(next_tile(tiles, {}, 1000, 377), std::nullopt);
}

namespace {

// One _NET_WM_ICON entry of one opaque colour.
std::vector<uint32_t> icon_entry(uint32_t w, uint32_t h, uint32_t colour) {
  // An entry is its width, its height and then width x height pixels as ARGB words. The colour
  // doubles as a mark that shows which entry was picked.
  std::vector<uint32_t> words = {w, h};
  words.insert(words.end(), size_t(w) * h, 0xFF000000u | colour);
  return words;
}

// Entries follow each other with no separator, so a reader finds the next one only through the
// sides of the one before.
std::vector<uint32_t> joined(std::initializer_list<std::vector<uint32_t>> parts) {
  std::vector<uint32_t> all;
  for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

} // namespace

// With 32 wanted, the 48 x 48 entry must win over 64 x 64, which stands earlier in the list, and
// over 128 x 128. The colour is checked and not the width, because a larger icon is brought down
// to the wanted size.
TEST(WindowIcon, PicksTheSmallestAtLeastTheSizeElseTheLargest) {
  const auto several = joined({icon_entry(16, 16, 1), icon_entry(64, 64, 2), icon_entry(48, 48, 3), icon_entry(128, 128, 4)});
  auto chosen = platform::x11::pick_icon(several.data(), several.size(), 32);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->argb.front(), 0xFF000003u); // the 48 x 48 one

  const auto small = joined({icon_entry(16, 16, 1), icon_entry(24, 24, 2)});
  chosen = platform::x11::pick_icon(small.data(), small.size(), 32);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->width, 24u); // never enlarged

  // An entry that claims more pixels than the property holds ends the list.
  auto cut = joined({icon_entry(16, 16, 1), icon_entry(64, 64, 2)});
  // One missing pixel is enough to rule out the 64 x 64 entry; the complete 16 x 16 one before it
  // is still used.
  cut.resize(cut.size() - 1);
  chosen = platform::x11::pick_icon(cut.data(), cut.size(), 32);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->width, 16u);
  // In 32-bit arithmetic these sides multiply to 1, which would seem to fit in the two words left.
  // The size check must therefore not wrap.
  const std::vector<uint32_t> broken = {0xFFFFFFFF, 0xFFFFFFFF, 1, 2};
  EXPECT_FALSE(platform::x11::pick_icon(broken.data(), broken.size(), 32));
  EXPECT_FALSE(platform::x11::pick_icon(nullptr, 0, 32));
}

// The longer side is brought down to 32 and the other keeps the proportion but never drops to 0: a
// 500 x 250 icon becomes 32 x 16, and a 1023 x 3 strip becomes 32 x 1. An entry with excessive
// sides ends the list, so the good 64 x 64 icon after one is not reached, while one found earlier
// is kept.
TEST(WindowIcon, KeepsOnlyTheShownSizeWhateverTheClientDeclares) {
  struct Case {
    const char *name;
    std::vector<uint32_t> property;
    uint32_t width, height; // what is kept; 0 for no icon
    uint32_t colour;
  } cases[] = {
      {"one 1023 x 1023 icon", icon_entry(1023, 1023, 0x336699), 32, 32, 0xFF336699},
      {"a wide strip", icon_entry(1023, 3, 0x00FF00), 32, 1, 0xFF00FF00},
      {"a tall strip", icon_entry(2, 1000, 0xFF0000), 1, 32, 0xFFFF0000},
      {"a large one after small ones", joined({icon_entry(8, 8, 1), icon_entry(500, 250, 0xABCDEF)}), 32, 16, 0xFFABCDEF},
      {"absurd sides first", joined({{65535, 65535}, icon_entry(64, 64, 5)}), 0, 0, 0},
      {"sides beyond the bound after a good one", joined({icon_entry(40, 40, 7), {5000, 5000, 1, 2, 3}}), 32, 32, 0xFF000007},
      {"more pixels declared than sent", joined({icon_entry(10, 10, 9), {1000, 1000}, icon_entry(3, 3, 1)}), 10, 10, 0xFF000009},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto icon = platform::x11::pick_icon(c.property.data(), c.property.size(), 32);
    // These cases expect no icon, so the loop moves on before anything reads the empty result.
    if (c.width == 0) {
      EXPECT_FALSE(icon);
      continue;
    }
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, c.width);
    EXPECT_EQ(icon->height, c.height);
    ASSERT_EQ(icon->argb.size(), size_t(c.width) * c.height);
    // An even colour stays that colour when averaged down.
    for (const uint32_t pixel : icon->argb) ASSERT_EQ(pixel, c.colour);
  }

  // Half-transparent edges: a transparent pixel lends no colour to the opaque one it is averaged
  // with, and the alpha is the average.
  std::vector<uint32_t> checker = {64, 64};
  // Each 2 x 2 block holds two opaque red and two fully transparent blue pixels. The alpha
  // averages to 510 / 4 = 127.5, rounded to 0x80, and weighting colours by alpha leaves pure red.
  // A plain average would mix in the blue.
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) checker.push_back((x + y) % 2 ? 0xFFFF0000u : 0x000000FFu);
  const auto averaged = platform::x11::pick_icon(checker.data(), checker.size(), 32);
  ASSERT_TRUE(averaged);
  EXPECT_EQ(averaged->argb.front(), 0x80FF0000u);

  // A drawn 1023 x 1023 icon (a ring on a transparent ground) as the picker keeps it, kept as an
  // artefact to look at beside the same picture scaled by Qt.
  QImage drawn(1023, 1023, QImage::Format_ARGB32);
  drawn.fill(Qt::transparent);
  {
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(30, 120, 220), 120));
    painter.setBrush(QColor(250, 200, 40));
    painter.drawEllipse(QRectF(100, 100, 823, 823));
  }
  // The picture is put into the property's form: two sides, then the rows. Format_ARGB32 holds
  // each pixel as one word with alpha on top and colours not premultiplied, so the rows can be
  // copied as they are.
  std::vector<uint32_t> ring = {1023, 1023};
  for (int y = 0; y < 1023; ++y)
    ring.insert(ring.end(), reinterpret_cast<const uint32_t *>(drawn.constScanLine(y)),
                reinterpret_cast<const uint32_t *>(drawn.constScanLine(y)) + 1023);
  const auto kept = platform::x11::pick_icon(ring.data(), ring.size(), 32);
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->width, 32u);
  QImage shown(32, 32, QImage::Format_ARGB32);
  for (int y = 0; y < 32; ++y) std::copy_n(kept->argb.data() + y * 32, 32, reinterpret_cast<uint32_t *>(shown.scanLine(y)));
  const QImage by_qt = drawn.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  // Both pictures are drawn at four times their size, 128 wide, with 8 between them, which puts
  // the second one at x = 136.
  QImage side_by_side(64 * 4 + 8, 32 * 4, QImage::Format_ARGB32);
  side_by_side.fill(Qt::white);
  {
    QPainter painter(&side_by_side);
    painter.drawImage(QRect(0, 0, 128, 128), shown);
    painter.drawImage(QRect(136, 0, 128, 128), by_qt);
  }
  EXPECT_TRUE(side_by_side.save(QString::fromStdString(testing_support::artefact_path("window-icon-kept-beside-qt.png").string())));
  // The centre is the fill, the edge the ring, the corners transparent.
  EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);
  EXPECT_EQ(shown.pixelColor(16, 16), QColor(250, 200, 40));
  // Row 4 averages roughly source rows 128 to 160. The pen is 120 wide around the ellipse's top at
  // y = 100 and so covers 40 to 160, which makes this pixel almost pure ring colour; the tolerance
  // takes up the averaging at the edge.
  EXPECT_NEAR(shown.pixelColor(16, 4).blue(), 220, 8);
}

namespace {

// Stand-in workers: each load waits until the test gives its answer; thumbnails answer at once
// unless held. Workers that start late still find it: they share it.
class HeldSources : public std::enable_shared_from_this<HeldSources> {
public:
  // Both functions hold a shared pointer, so the object outlives the fixture for as long as a
  // worker or the installed sources still refer to it.
  static std::shared_ptr<HeldSources> install() {
    auto held = std::make_shared<HeldSources>();
    set_sources({[held] { return held->next_load(); }, [held](uint32_t id) { return held->thumbnail(id); }});
    return held;
  }
  // Every worker still waiting ends; the real sources are back.
  void uninstall() {
    // Waiting workers are let go before the real sources return, since no test will answer them
    // afterwards.
    release_all();
    set_sources(real_sources());
  }

  // The answer of the `n`th load (from 0), given once it is released.
  void answer_load(size_t n, base::Result<Loaded> answer) {
    std::lock_guard lock(mutex_);
    // Indexing creates the promise when the load has not started yet, so a test may answer before
    // the worker asks. Each load can be answered only once; a second answer throws
    // std::future_error.
    loads_[n].set_value(std::move(answer));
  }
  // Thumbnails answer at once: a picture, or a failure for the windows listed.
  void fail_thumbnails_of(std::set<uint32_t> ids) {
    std::lock_guard lock(mutex_);
    failing_ = std::move(ids);
  }
  void hold_thumbnails() { thumbnails_held_ = true; }
  // Releasing works once per object: the promise can be set a single time, and from then on the
  // waits return at once, even though the held flag stays on.
  void release_thumbnails() { held_.set_value(); }
  // Returns a copy taken under the lock. A request is counted when it arrives, so held ones are
  // included.
  std::map<uint32_t, int> thumbnail_requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  size_t loads_started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

private:
  // The flag makes loads that start later fail at once instead of waiting for an answer. Promises
  // a test has already set throw when set again, and that is ignored because their workers have an
  // answer.
  void release_all() {
    std::lock_guard lock(mutex_);
    released_ = true;
    for (auto &[n, promise] : loads_) {
      try {
        promise.set_value(base::message("released"));
      } catch (const std::future_error &) {
      }
    }
    try {
      held_.set_value();
    } catch (const std::future_error &) {
    }
  }

  // Loads are numbered in the order their workers get here. The future is taken under the lock but
  // waited for outside it; otherwise answer_load could never get the mutex to deliver the answer.
  base::Result<Loaded> next_load() {
    std::shared_future<base::Result<Loaded>> answer;
    {
      std::lock_guard lock(mutex_);
      if (released_) return base::message("released");
      answer = loads_[started_++].get_future().share();
    }
    return answer.get();
  }

  // The request is counted first, then the wait happens without the lock, so that tests can read
  // the counts and release the workers meanwhile. The picture is a 32 x 18 PNG whose blue value is
  // id % 256, which makes nearby windows distinguishable.
  base::Result<std::vector<uint8_t>> thumbnail(uint32_t id) {
    {
      std::lock_guard lock(mutex_);
      ++requests_[id];
    }
    if (thumbnails_held_) held_future_.wait();
    std::lock_guard lock(mutex_);
    if (failing_.contains(id)) return base::message("Window closed before capture.");
    QImage image(32, 18, QImage::Format_RGB32);
    image.fill(QColor(0, 0, int(id % 256)));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<uint8_t>(buffer.data().begin(), buffer.data().end());
  }

  // Guards the loads, their count, the released flag, the failing ids and the request counts. The
  // held flag is atomic because thumbnail reads it outside the lock.
  std::mutex mutex_;
  // Keyed by load number. An entry is made by whichever comes first, the worker or the test's
  // answer.
  std::map<size_t, std::promise<base::Result<Loaded>>> loads_;
  size_t started_ = 0;
  bool released_ = false;
  std::set<uint32_t> failing_;
  std::map<uint32_t, int> requests_;
  std::atomic<bool> thumbnails_held_{false};
  // Must stay declared before the future below, which is initialised from it.
  std::promise<void> held_;
  std::shared_future<void> held_future_ = held_.get_future().share();
};

// The one display contains the default frame of window(), so the listed windows all fall under one
// header.
Loaded listing(std::vector<Window> windows) {
  Loaded loaded;
  loaded.inventory.displays = {{{0, 0, 1920, 1080}, 1}};
  loaded.inventory.windows = std::move(windows);
  return loaded;
}

// Gives an empty list when no picker is open, so a comparison fails instead of reading through a
// null pointer.
std::vector<std::string> titles() {
  std::vector<std::string> out;
  if (PICKER)
    for (const auto &i : PICKER->items) out.push_back(i.label);
  return out;
}

// True when neither a load nor a thumbnail is under way. Tests that expect a certain number of
// thumbnails check the requested set as well.
bool settled() { return PICKER && !PICKER->loading && !PICKER->in_flight; }

// Reads the accessible names of the labels in the gallery. A picker must be open.
std::vector<std::string> message_texts() {
  std::vector<std::string> out;
  for (const QLabel *l : PICKER->panel->scroll_view()->widget()->findChildren<QLabel *>())
    out.push_back(l->accessibleName().toStdString());
  return out;
}

class PickerLoads : public English {
protected:
  // The picker is closed first, so the answers that uninstall sets free find no open picker to
  // fill.
  void TearDown() override {
    dismiss();
    sources->uninstall();
  }
  std::shared_ptr<HeldSources> sources = HeldSources::install();
};

} // namespace

// Two loads overlap and are answered in reverse order; the late answer of the first must not
// replace the list of the second.
TEST_F(PickerLoads, OnlyTheNewestLoadFillsTheGallery) {
  open(capture::CaptureOutput{}, std::nullopt);
  ASSERT_TRUE(PICKER);
  EXPECT_EQ(PICKER->panel->windowTitle().toStdString(), "Choose a window to capture");
  EXPECT_EQ(message_texts(), std::vector<std::string>{"Loading windows…"});
  // Waiting here makes sure the first load has number 0 before reload starts another. Numbers go
  // by arrival, so the two could otherwise change places.
  ASSERT_TRUE(pump_until([&] { return sources->loads_started() == 1; }, 2s));

  reload(); // Refresh while the first load runs
  ASSERT_TRUE(pump_until([&] { return sources->loads_started() == 2; }, 2s));
  sources->answer_load(1, listing({window(2, "Newer", "App")}));
  ASSERT_TRUE(pump_until([] { return PICKER && !PICKER->loading; }, 2s));
  EXPECT_EQ(titles(), std::vector<std::string>{"Newer"});

  sources->answer_load(0, listing({window(1, "Older", "App")}));
  // Nothing visible is expected to happen, so there is no condition to wait for; the pause gives
  // the old answer time to arrive and do damage.
  pump_for(200ms);
  EXPECT_EQ(titles(), std::vector<std::string>{"Newer"});
  EXPECT_EQ(PICKER->tiles.size(), 1u);
  // No screen here names the display.
  EXPECT_EQ(PICKER->items.front().display_name, "Display");
}

TEST_F(PickerLoads, AFailedLoadShowsItsTextAndRefreshTriesAgain) {
  open(capture::CaptureOutput{}, std::nullopt);
  sources->answer_load(0, base::message("Cannot open display :42"));
  ASSERT_TRUE(pump_until([] { return PICKER && !PICKER->loading; }, 2s));
  EXPECT_EQ(message_texts(), std::vector<std::string>{"Cannot open display :42"});

  PICKER->panel->refresh_button()->click();
  // Checked without running the event loop: the click itself must replace the old error with the
  // loading text.
  EXPECT_EQ(message_texts(), std::vector<std::string>{"Loading windows…"});
  sources->answer_load(1, listing({}));
  ASSERT_TRUE(pump_until([] { return PICKER && !PICKER->loading; }, 2s));
  EXPECT_EQ(message_texts(), std::vector<std::string>{"No windows available."});
}

// Closing comes before the answer, first for a load and then for a thumbnail. In the second part
// an answer for the closed picker arrives while another picker is open, which a mere check for an
// open picker would not catch.
TEST_F(PickerLoads, AnswersAfterThePickerClosedAreDropped) {
  open(capture::CaptureOutput{}, std::nullopt);
  dismiss();
  sources->answer_load(0, listing({window(1, "Late", "App")}));
  pump_for(200ms);
  EXPECT_FALSE(PICKER);

  // A thumbnail on its way when the picker closes, and a new picker opened meanwhile.
  sources->hold_thumbnails();
  open(capture::CaptureOutput{}, std::nullopt);
  sources->answer_load(1, listing({window(1, "First", "App")}));
  // A thumbnail in flight shows that the request is out, and it stays held, so the picker closes
  // with an answer still to come.
  ASSERT_TRUE(pump_until([] { return PICKER && !PICKER->loading && PICKER->in_flight; }, 2s));
  dismiss();
  open(capture::CaptureOutput{}, std::nullopt);
  sources->answer_load(2, listing({window(2, "Second", "App")}));
  ASSERT_TRUE(pump_until([] { return PICKER && !PICKER->loading && PICKER->in_flight; }, 2s));
  // Lets the requests of both pickers go together, so window 1's answer comes while the second
  // picker is open.
  sources->release_thumbnails();
  // Only the second picker's own request, answered now, fills its tile.
  ASSERT_TRUE(pump_until([&] { return settled() && sources->thumbnail_requests()[1] == 1; }, 2s));
  pump_for(100ms);
  ASSERT_EQ(PICKER->thumbnails.size(), 1u);
  EXPECT_TRUE(PICKER->thumbnails.contains(2));
}

// Windows 7 and 9 fail and 8 succeeds; only 7 has an application icon. That gives one tile for
// each kind of image: icon, thumbnail and none.
TEST_F(PickerLoads, AFailedThumbnailIsAskedForOnlyOncePerLoad) {
  sources->fail_thumbnails_of({7, 9});
  const auto listed = [] {
    Loaded loaded = listing({window(7, "Gone", "App"), window(8, "Here", "App"), window(9, "Iconless", "App")});
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    loaded.icons[7] = icon;
    return loaded;
  };
  open(capture::CaptureOutput{}, std::nullopt);
  sources->answer_load(0, listed());
  // Failed requests stay in the requested set, which is what keeps them from being asked for again
  // within this load.
  ASSERT_TRUE(pump_until([] { return settled() && PICKER->requested.size() == 3; }, 2s));
  EXPECT_EQ(sources->thumbnail_requests(), (std::map<uint32_t, int>{{7, 1}, {8, 1}, {9, 1}}));
  ASSERT_EQ(PICKER->tiles.size(), 3u);
  // Without a thumbnail: the application's icon at 32 x 32, else an empty image area.
  EXPECT_EQ(PICKER->tiles[0].image->image().size(), QSize(32, 32));
  EXPECT_EQ(PICKER->tiles[0].image->image().pixel(16, 16), QColor(Qt::red).rgb());
  const QImage shown = PICKER->tiles[1].image->image();
  EXPECT_EQ(shown.size(), QSize(32, 18));
  EXPECT_TRUE(PICKER->tiles[2].image->image().isNull());

  // Typing lays the gallery out again with the thumbnails it has, from the top.
  PICKER->panel->search_field()->setText(" HERE");
  ASSERT_EQ(PICKER->tiles.size(), 1u);
  EXPECT_EQ(PICKER->tiles[0].image->image(), shown);
  PICKER->panel->search_field()->setText("");
  // Clearing the search brings back the tiles of the failed windows; the pause would let repeated
  // requests show up in the counts.
  pump_for(100ms);
  EXPECT_EQ(sources->thumbnail_requests(), (std::map<uint32_t, int>{{7, 1}, {8, 1}, {9, 1}}));

  // Refresh forgets them all and asks again.
  PICKER->panel->refresh_button()->click();
  sources->answer_load(1, listed());
  ASSERT_TRUE(pump_until([] { return settled() && PICKER->requested.size() == 3; }, 2s));
  EXPECT_EQ(sources->thumbnail_requests(), (std::map<uint32_t, int>{{7, 2}, {8, 2}, {9, 2}}));
}

TEST_F(PickerLoads, EveryWayOutClosesThePicker) {
  using Way = std::function<void()>;
  // Each way runs with a picker open. The first three must leave none behind, while opening
  // another must replace the old one.
  const std::pair<const char *, Way> ways[] = {
      {"close button", [] { PICKER->panel->close(); }},
      {"Cancel", [] { PICKER->panel->cancel_button()->click(); }},
      {"a tile of no listed window", [] { Actions::choose(424242); }},
      {"another picker", [] { open(capture::CaptureOutput{}, std::nullopt); }},
  };
  size_t load = 0;
  for (const auto &[name, way] : ways) {
    open(capture::CaptureOutput{}, std::nullopt);
    sources->answer_load(load++, listing({window(1, "One", "App")}));
    // The pointer becomes null if the panel is deleted. The check below therefore asks for a panel
    // that is hidden but not yet destroyed when the way returns.
    const QPointer<Panel> panel = PICKER->panel;
    way();
    EXPECT_TRUE(panel && !panel->isVisible()) << name;
    if (std::string(name) == "another picker") {
      // The replacing picker started a load of its own, which takes a number too.
      ++load;
      ASSERT_TRUE(pump_until([&] { return sources->loads_started() == load; }, 2s));
      ASSERT_TRUE(PICKER) << name;
      EXPECT_NE(PICKER->panel, panel) << name;
    } else {
      EXPECT_FALSE(PICKER) << name;
    }
    dismiss();
  }
}

TEST_F(PickerLoads, ThumbnailsComeForTilesNearTheVisiblePartAndFollowTheScroll) {
  std::vector<Window> windows;
  // Adding 100 gives every title three digits, so text order equals number order; otherwise
  // "Window 10" would sort before "Window 2".
  for (uint32_t id = 1; id <= 15; ++id) windows.push_back(window(id, "Window " + std::to_string(100 + id), "App"));
  open(capture::CaptureOutput{}, std::nullopt);
  sources->answer_load(0, listing(windows));
  // The gallery starts at the top with 377 visible, so the rows at 35, 171 and 307 are within
  // reach, three tiles each.
  ASSERT_TRUE(pump_until([] { return settled() && PICKER->requested.size() == 9; }, 2s));
  pump_for(100ms);
  EXPECT_EQ(PICKER->requested.size(), 9u); // rows 4 and 5 are out of reach

  QScrollBar *bar = PICKER->panel->scroll_view()->verticalScrollBar();
  EXPECT_EQ(bar->maximum(), 723 - 377); // five rows from 35, 136 apart, and 8 below
  // At the end the visible part starts at 346, which brings the rows at 443 and 579 into reach.
  // The nine thumbnails already there are kept, so the total comes to 15.
  bar->setValue(bar->maximum());
  ASSERT_TRUE(pump_until([] { return settled() && PICKER->requested.size() == 15; }, 2s));
  EXPECT_EQ(PICKER->thumbnails.size(), 15u);
}
