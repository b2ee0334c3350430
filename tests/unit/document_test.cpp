// The annotation document: history bounds, edits, hit testing, crop, rotate, resize, open.

#include "editor/document.h"
#include "support/test_support.h"

#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>

using namespace editor::document;

namespace {

raster::SharedImage image_of(uint32_t w, uint32_t h, uint8_t fill = 0) {
  raster::RgbaImage image(w, h);
  std::fill(image.pixels.begin(), image.pixels.end(), fill);
  return std::make_shared<const raster::RgbaImage>(std::move(image));
}

Item shape(uint8_t kind, std::vector<Point> points, float width = 4) {
  Item item{std::move(points), Shape{kind}, Style{}};
  item.style.width = width;
  return item;
}

Item label(Point top_left, uint32_t w, uint32_t h, bool callout, Point anchor) {
  Text text{"hi", image_of(w, h, 255), callout, anchor};
  return Item{{top_left, {top_left.x + float(w), top_left.y + float(h)}}, text, Style{}};
}

} // namespace

TEST(DocumentHistory, KeepsTheNewestFiftySnapshots) {
  Document doc(image_of(4, 4));
  for (int i = 0; i < 51; ++i) doc.add(shape(tool::arrow, {{float(i), 0}, {10, 10}}));
  ASSERT_EQ(doc.undo.size(), 50u);
  // The oldest left is the state after the first add: one item.
  EXPECT_EQ(doc.undo.front().items.size(), 1u);
  EXPECT_EQ(doc.undo.back().items.size(), 50u);
}

TEST(DocumentHistory, CountsEachImageOnceAndTrimsByMemory) {
  // 5000 x 2000 x 4 = 40,000,000 bytes; four distinct ones exceed 128 MiB, one shared one never does.
  // Four distinct images of exactly 32 MiB add up to the bound itself, which still fits.
  struct Case {
    const char *name;
    uint32_t width, height;
    bool distinct_images;
    size_t kept;
  };
  for (const Case &c : {Case{"one shared 40 MB image", 5000, 2000, false, 10},
                        Case{"a new 40 MB image each step", 5000, 2000, true, 3},
                        Case{"a new 32 MiB image each step", 8 * 1024 * 1024, 1, true, 4}}) {
    SCOPED_TRACE(c.name);
    Document doc(image_of(c.width, c.height));
    for (int i = 0; i < 10; ++i) {
      doc.checkpoint();
      if (c.distinct_images) doc.image = image_of(c.width, c.height);
    }
    EXPECT_EQ(doc.undo.size(), c.kept);
  }
}

TEST(DocumentHistory, KeepsTheNewestSnapshotEvenAboveTheBound) {
  Document doc(image_of(8, 8));
  doc.checkpoint();
  doc.checkpoint();
  // Two 17,000,000-pixel inserted images: 136 MB, above 128 MiB on their own.
  doc.items.push_back(Item{{{0, 0}, {1, 1}}, Image{image_of(17'000'000, 1)}, Style{}});
  doc.items.push_back(Item{{{0, 0}, {1, 1}}, Image{image_of(17'000'000, 1)}, Style{}});
  doc.checkpoint();
  ASSERT_EQ(doc.undo.size(), 1u);
  EXPECT_EQ(doc.undo.back().items.size(), 2u);
}

TEST(DocumentHistory, UndoRedoRoundTripAndRedoClearedByNewChange) {
  Document doc(image_of(30, 30));
  doc.add(shape(tool::rectangle, {{1, 1}, {5, 5}}));
  doc.add(shape(tool::ellipse, {{2, 2}, {8, 8}}));
  ASSERT_TRUE(doc.crop({0, 0, 20, 20}));
  const State after{doc.selection, doc.items, doc.image};

  doc.step_back();
  EXPECT_EQ(doc.image->width, 30u);
  doc.step_back();
  EXPECT_EQ(doc.items.size(), 1u);
  EXPECT_EQ(doc.selection, std::optional<size_t>(0));
  doc.step_forward();
  doc.step_forward();
  EXPECT_EQ((State{doc.selection, doc.items, doc.image}), after);
  EXPECT_EQ(doc.image, after.image); // the very same shared pixels, not a copy

  doc.step_back();
  doc.delete_selected();
  EXPECT_TRUE(doc.redo.empty());
  EXPECT_FALSE(doc.selection.has_value());
  EXPECT_EQ(doc.items.size(), 1u);

  Document fresh(image_of(2, 2));
  fresh.step_back();
  fresh.step_forward();
  fresh.delete_selected();
  EXPECT_TRUE(fresh.undo.empty());
  EXPECT_TRUE(fresh.redo.empty());
}

TEST(DocumentEdit, PointerEditsAndReplacement) {
  Document doc(image_of(100, 100));
  doc.add(label({10, 10}, 20, 10, true, {0, 0}));
  doc.add(shape(tool::rectangle, {{0, 0}, {10, 20}}));
  const size_t undo_before = doc.undo.size();

  // Out of range: nothing at all, not even a checkpoint.
  doc.update(7, shape(tool::line, {{0, 0}}));
  EXPECT_EQ(doc.undo.size(), undo_before);

  // Box mapping: scale x by 2 and shift y.
  doc.update(1, PointerEdit{{0, 0}, 4, {10, 20}, {0, 0, 10, 20}, {5, 5, 25, 25}});
  EXPECT_EQ(doc.items[1].points, (std::vector<Point>{{5, 5}, {25, 25}}));

  // Handle 10 moves the label's points but leaves its tail tip.
  doc.update(0, PointerEdit{{10, 10}, handle_move_points, {13, 14}, {}, {}});
  EXPECT_EQ(doc.items[0].points.front(), (Point{13, 14}));
  EXPECT_EQ(std::get<Text>(doc.items[0].content).anchor, (Point{0, 0}));

  // A plain move carries the tail tip with the box.
  doc.update(0, PointerEdit{{0, 0}, std::nullopt, {1, 1}, {13, 14, 33, 24}, {14, 15, 34, 25}});
  EXPECT_EQ(std::get<Text>(doc.items[0].content).anchor, (Point{1, 1}));

  // Handle 9 moves the tail tip; on a shape it changes nothing but still records a step.
  doc.update(0, PointerEdit{{0, 0}, handle_callout_tail, {50, 60}, {}, {}});
  EXPECT_EQ(std::get<Text>(doc.items[0].content).anchor, (Point{50, 60}));
  const Item rectangle = doc.items[1];
  const size_t before_tail = doc.undo.size();
  doc.update(1, PointerEdit{{0, 0}, handle_callout_tail, {50, 60}, {}, {}});
  EXPECT_EQ(doc.items[1], rectangle);
  EXPECT_EQ(doc.undo.size(), before_tail + 1);

  // A flat box only shifts along its flat axis.
  doc.update(1, shape(tool::line, {{3, 7}, {9, 7}}));
  doc.update(1, PointerEdit{{}, 2, {}, {3, 7, 9, 7}, {3, 10, 12, 10}});
  EXPECT_EQ(doc.items[1].points, (std::vector<Point>{{3, 10}, {12, 10}}));
  EXPECT_EQ(doc.selection, std::optional<size_t>(1));
}

TEST(DocumentHit, ToleranceRules) {
  struct Case {
    const char *name;
    Item item;
    Point point;
    bool hit;
  };
  const float d79 = 7.9f / std::sqrt(2.0f), d81 = 8.1f / std::sqrt(2.0f);
  const Case cases[] = {
      {"diagonal arrow, 7.9 from the shaft", shape(tool::arrow, {{0, 0}, {100, 100}}), {50 + d79, 50 - d79}, true},
      {"diagonal arrow, 8.1 from the shaft", shape(tool::arrow, {{0, 0}, {100, 100}}), {50 + d81, 50 - d81}, false},
      {"horizontal arrow, 7 above: outside the grown box", shape(tool::arrow, {{0, 50}, {100, 50}}), {50, 43}, false},
      {"horizontal arrow, 6 above", shape(tool::arrow, {{0, 50}, {100, 50}}), {50, 44}, true},
      {"pen of one point", shape(tool::pen, {{10, 10}}), {10, 10}, false},
      {"rectangle matches anywhere in its grown box", shape(tool::rectangle, {{0, 0}, {10, 10}}), {15.9f, 5}, true},
      {"rectangle, boundary included", shape(tool::rectangle, {{0, 0}, {10, 10}}), {16, 16}, true},
      {"rectangle, just outside", shape(tool::rectangle, {{0, 0}, {10, 10}}), {16.1f, 5}, false},
      {"callout tail far outside its box", label({100, 100}, 20, 10, true, {10, 10}), {40, 40.5f}, true},
      {"callout tail, tolerance is strict", label({100, 100}, 20, 10, true, {10, 100}), {50, 106}, false},
      {"label without callout ignores the anchor", label({100, 100}, 20, 10, false, {10, 10}), {40, 40}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Document doc(image_of(200, 200));
    doc.add(c.item);
    EXPECT_EQ(doc.hit(c.point, 6).has_value(), c.hit);
  }
}

TEST(DocumentHit, TopmostFirstAndCalloutTailBeforeItemsBelow) {
  Document doc(image_of(200, 200));
  doc.add(shape(tool::rectangle, {{0, 0}, {60, 60}}));
  doc.add(label({150, 150}, 20, 10, true, {20, 20}));
  // (30, 30) is inside the rectangle and far outside the label's grown box, but on its tail.
  EXPECT_EQ(doc.hit({30, 30}, 6), std::optional<size_t>(1));
  EXPECT_EQ(doc.hit({5, 50}, 6), std::optional<size_t>(0));
  EXPECT_EQ(doc.hit({190, 10}, 6), std::nullopt);
}

TEST(DocumentCrop, KeepsTheCoveredPixelsAndMovesItems) {
  raster::RgbaImage base(40, 40);
  for (uint32_t y = 0; y < 40; ++y)
    for (uint32_t x = 0; x < 40; ++x) {
      base.at(x, y)[0] = uint8_t(x);
      base.at(x, y)[1] = uint8_t(y);
    }
  Document doc(std::make_shared<const raster::RgbaImage>(base));
  doc.add(shape(tool::arrow, {{15, 15}, {100, 100}}));
  doc.add(label({12, 12}, 4, 4, true, {30, 35}));
  const size_t steps = doc.undo.size();

  for (const Box nothing : {Box{-5, -5, 40.5f, 44}, Box{10, 10, 10, 30}, Box{10.2f, 5, 10.9f, 5}}) {
    EXPECT_FALSE(doc.crop(nothing));
    EXPECT_EQ(doc.undo.size(), steps);
  }

  ASSERT_TRUE(doc.crop({10.4f, 5.6f, 20.2f, 30.0f}));
  EXPECT_EQ(doc.undo.size(), steps + 1);
  ASSERT_EQ(doc.image->width, 11u);
  ASSERT_EQ(doc.image->height, 25u);
  EXPECT_EQ(doc.image->at(0, 0)[0], 10);
  EXPECT_EQ(doc.image->at(0, 0)[1], 5);
  EXPECT_EQ(doc.image->at(10, 24)[0], 20);
  EXPECT_EQ(doc.image->at(10, 24)[1], 29);
  EXPECT_EQ(doc.items[0].points, (std::vector<Point>{{5, 10}, {90, 95}}));
  EXPECT_EQ(std::get<Text>(doc.items[1].content).anchor, (Point{20, 30}));
}

TEST(DocumentRotate, TurnsImageItemsAndLabelsAndBackAgain) {
  raster::RgbaImage base(3, 2);
  base.at(2, 0)[0] = 200; // top-right corner
  Document doc(std::make_shared<const raster::RgbaImage>(base));
  doc.add(shape(tool::pen, {{0.5f, 0.25f}, {2.75f, 1.5f}, {1, 2}}));
  doc.add(label({1, 0}, 2, 1, true, {2.5f, 1.75f}));
  const auto items = doc.items;

  doc.rotate(true);
  ASSERT_EQ(doc.image->width, 2u);
  ASSERT_EQ(doc.image->height, 3u);
  EXPECT_EQ(doc.image->at(1, 2)[0], 200); // top-right ends bottom-right after a clockwise turn
  EXPECT_EQ(doc.items[0].points[0], (Point{2 - 0.25f, 0.5f}));
  const auto &turned = std::get<Text>(doc.items[1].content);
  EXPECT_EQ(turned.pixels->width, 1u);
  EXPECT_EQ(turned.pixels->height, 2u);
  EXPECT_EQ(turned.anchor, (Point{2 - 1.75f, 2.5f}));

  doc.rotate(false);
  EXPECT_EQ(*doc.image, base);
  ASSERT_EQ(doc.items.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(doc.items[i].points, items[i].points);
  EXPECT_EQ(std::get<Text>(doc.items[1].content).anchor, std::get<Text>(items[1].content).anchor);
  EXPECT_EQ(*std::get<Text>(doc.items[1].content).pixels, *std::get<Text>(items[1].content).pixels);
}

TEST(DocumentResize, BoundsAndScaling) {
  struct Case {
    uint32_t w, h;
    bool ok;
  };
  for (const Case c : {Case{8000, 8000, true}, Case{8000, 8001, false}, Case{0, 100, false}, Case{100, 0, false}}) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    Document doc(image_of(4, 4, 128));
    const auto result = doc.resize(c.w, c.h);
    EXPECT_EQ(result.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(doc.image->width, c.w);
      EXPECT_EQ(doc.image->height, c.h);
      EXPECT_EQ(doc.undo.size(), 1u);
    } else {
      EXPECT_EQ(result.error(), "Image dimensions exceed the supported range");
      EXPECT_EQ(doc.image->width, 4u);
      EXPECT_TRUE(doc.undo.empty());
    }
  }

  Document doc(image_of(200, 100, 90));
  doc.add(label({10, 10}, 10, 5, true, {50, 60}));
  doc.items[0].style.width = 3;
  doc.items[0].style.font_size = 20;
  const size_t steps = doc.undo.size();
  ASSERT_TRUE(doc.resize(200, 100).ok());
  EXPECT_EQ(doc.undo.size(), steps);

  ASSERT_TRUE(doc.resize(400, 50).ok()); // sx 2, sy 0.5: sizes scale by 1
  EXPECT_EQ(doc.items[0].points[1], (Point{40, 7.5f}));
  EXPECT_EQ(std::get<Text>(doc.items[0].content).anchor, (Point{100, 30}));
  EXPECT_FLOAT_EQ(doc.items[0].style.width, 3);
  ASSERT_TRUE(doc.resize(1600, 200).ok()); // x4 both ways
  EXPECT_FLOAT_EQ(doc.items[0].style.width, 12);
  EXPECT_FLOAT_EQ(doc.items[0].style.font_size, 80);
  // A flat grey picture stays flat grey through the resampler.
  EXPECT_EQ(doc.image->at(800, 100)[0], 90);
  EXPECT_EQ(doc.image->at(0, 0)[3], 90);
}

TEST(DocumentOpen, FormatFromContentAndFailureTexts) {
  testing_support::TempDir dir;
  QImage picture(7, 5, QImage::Format_ARGB32);
  picture.fill(QColor(10, 20, 30, 255));
  picture.setPixelColor(6, 4, QColor(200, 100, 50, 128));
  struct Case {
    const char *file;
    const char *format;
  };
  // Every name lies about its content except the first.
  for (const Case c : {Case{"a.png", "PNG"}, Case{"b.png", "BMP"}, Case{"c.bmp", "TIFF"}, Case{"e.gif", "JPEG"}}) {
    SCOPED_TRACE(c.file);
    const std::string path = (dir / c.file).string();
    ASSERT_TRUE(picture.save(QString::fromStdString(path), c.format));
    auto doc = Document::open(path);
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_EQ(doc->image->width, 7u);
    EXPECT_EQ(doc->image->height, 5u);
    EXPECT_TRUE(doc->items.empty());
    EXPECT_TRUE(doc->undo.empty());
    // Straight RGBA of what the codec decoded (JPEG is lossy, so compare with its own decode).
    const QColor decoded = QImage(QString::fromStdString(path)).pixelColor(6, 4);
    const uint8_t *corner = doc->image->at(6, 4);
    EXPECT_EQ((std::array<int, 4>{corner[0], corner[1], corner[2], corner[3]}),
              (std::array<int, 4>{decoded.red(), decoded.green(), decoded.blue(), decoded.alpha()}));
  }

  // Qt writes no GIF; one red pixel, hand-made, under a name that says otherwise.
  const char gif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                     ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;";
  std::ofstream((dir / "d.jpg").string(), std::ios::binary).write(gif, sizeof gif - 1);
  auto from_gif = Document::open((dir / "d.jpg").string());
  ASSERT_TRUE(from_gif.ok()) << from_gif.error();
  EXPECT_EQ(std::vector<uint8_t>(from_gif->image->pixels), (std::vector<uint8_t>{255, 0, 0, 255}));

  auto missing = Document::open((dir / "none.png").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");

  std::ofstream((dir / "text.png").string()) << "not an image at all";
  EXPECT_FALSE(Document::open((dir / "text.png").string()).ok());

  // A format Qt can read, but documents do not take directly.
  ASSERT_TRUE(picture.save(QString::fromStdString((dir / "f.png").string()), "PPM"));
  EXPECT_FALSE(Document::open((dir / "f.png").string()).ok());
}

TEST(DocumentOpen, TallScrollingCaptureAboveTheDecodersDefaultBound) {
  // 1600 x 22000 decodes to about 141 MB of pixels: more than Qt's default allocation bound,
  // well inside the size of a scrolling capture this program saves itself.
  testing_support::TempDir dir;
  QImage tall(1600, 22000, QImage::Format_ARGB32);
  tall.fill(QColor(12, 34, 56, 255));
  tall.setPixelColor(1599, 21999, QColor(200, 100, 50, 255));
  const std::string path = (dir / "tall.png").string();
  ASSERT_TRUE(tall.save(QString::fromStdString(path), "PNG", 90));
  auto doc = Document::open(path);
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ(doc->image->height, 22000u);
  const uint8_t *corner = doc->image->at(1599, 21999);
  EXPECT_EQ((std::array<int, 4>{corner[0], corner[1], corner[2], corner[3]}), (std::array<int, 4>{200, 100, 50, 255}));
}

TEST(DocumentExport, FormatByExtensionWrittenWhole) {
  testing_support::TempDir dir;
  raster::RgbaImage image(9, 6);
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = 200, image.pixels[i + 1] = 40, image.pixels[i + 2] = 10, image.pixels[i + 3] = 255;
  }
  for (const char *name : {"a.png", "b.JPG", "c.jpeg", "d.tif", "e.tiff", "f.bmp", "g.gif"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir / name).string();
    const auto written = export_image(image, path);
    ASSERT_TRUE(written.ok()) << written.error();
    auto back = Document::open(path);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->image->width, 9u);
    EXPECT_NEAR(back->image->at(4, 3)[0], 200, 6);
    EXPECT_NEAR(back->image->at(4, 3)[1], 40, 6);
  }
  // Exporting over an earlier file replaces it and leaves nothing else behind.
  raster::RgbaImage other(3, 3);
  ASSERT_TRUE(export_image(other, (dir / "a.png").string()).ok());
  EXPECT_EQ(Document::open((dir / "a.png").string())->image->width, 3u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 7);

  struct Refused {
    std::string path;
    std::string text;
  };
  const Refused refused[] = {
      {(dir / "h.webp").string(), "Unsupported image format"},
      {(dir / "i.ICO").string(), "Unsupported image format"},
      {(dir / "noextension").string(), "The file name has no extension to choose an image format by"},
      {(dir / "j.xyz").string(), "The image format of extension \"xyz\" is unknown"},
      {(dir / "missing" / "k.png").string(), ""},
  };
  for (const Refused &r : refused) {
    SCOPED_TRACE(r.path);
    const auto written = export_image(image, r.path);
    ASSERT_FALSE(written.ok());
    EXPECT_FALSE(written.error().empty());
    if (!r.text.empty()) {
      EXPECT_EQ(written.error(), r.text);
    }
    EXPECT_FALSE(std::filesystem::exists(r.path));
  }
}

namespace {
// A GIF of `width` × `height` whose only image data is a clear code and the end code: a few dozen
// bytes that promise a picture of any size.
std::string gif_promising(uint16_t width, uint16_t height) {
  const auto le = [](uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
  std::string gif = "GIF89a" + le(width) + le(height) + std::string("\x80\x00\x00", 3) + std::string("\xff\x00\x00\x00\x00\x00", 6);
  gif += "," + le(0) + le(0) + le(width) + le(height) + std::string("\x00", 1);
  gif += std::string("\x02\x01\x2c\x00", 4) + ";";
  return gif;
}
} // namespace

TEST(DocumentOpen, OutOfMemoryIsAMessageNotAnEndNorAnEmptyDocument) {
  // Each open runs in a newly started copy of this program under an address-space cap: a forked
  // child would inherit free memory from earlier tests and might never meet the cap.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing_support::TempDir dir;
  const struct {
    const char *name;
    uint16_t side;
    size_t headroom; // bytes the open may allocate
  } cases[] = {
      {"header of 11585 x 11585 (537 MB of pixels)", 11585, size_t(256) << 20},
      {"room for neither the decoded picture nor the document's copy", 4000, size_t(32) << 20},
      {"room for the decoded picture but not the document's copy", 4000, size_t(100) << 20},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / ("promise-" + std::to_string(c.side) + ".gif")).string();
    std::ofstream(path, std::ios::binary) << gif_promising(c.side, c.side);
    EXPECT_EXIT(
        {
          std::string report;
          report.reserve(256);
          testing_support::limit_address_space(c.headroom);
          try {
            auto doc = Document::open(path);
            report = doc ? "opened " + std::to_string(doc->image->width) + "x" + std::to_string(doc->image->height)
                         : "failed: " + doc.error();
          } catch (...) {
            report = "threw";
          }
          std::fprintf(stderr, "[%s]\n", report.c_str());
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "\\[failed: Out of memory\\]");
  }
  // A promise beyond what the decoders may allocate is refused before decoding: the GIF decoder
  // would otherwise allocate its whole logical screen (17 GB here) whatever the bound says.
  const std::string huge = (dir / "huge.gif").string();
  std::ofstream(huge, std::ios::binary) << gif_promising(65535, 65535);
  const auto refused = Document::open(huge);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Image dimensions exceed the supported range");

  // With room, the same promise opens as the picture it describes.
  auto opened = Document::open((dir / "promise-4000.gif").string());
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened->image->width, 4000u);
  EXPECT_EQ(opened->image->height, 4000u);
}

namespace {

// Runs `job` in a newly started copy of this program whose address space is capped at what it
// maps at the start plus `headroom`, and expects it to end normally printing "[ok]". A forked
// child would inherit free memory from earlier tests and might never meet the cap.
#define EXPECT_WITHIN_MEMORY(headroom, job)                                                                          \
  EXPECT_EXIT(                                                                                                       \
      {                                                                                                              \
        std::string report;                                                                                          \
        report.reserve(256);                                                                                         \
        testing_support::limit_address_space(headroom);                                                             \
        try {                                                                                                        \
          report = (job)();                                                                                          \
        } catch (const std::bad_alloc &) {                                                                           \
          report = "out of memory";                                                                                  \
        }                                                                                                            \
        std::fprintf(stderr, "[%s]\n", report.c_str());                                                             \
        std::_Exit(0);                                                                                               \
      },                                                                                                             \
      ::testing::ExitedWithCode(0), "\\[ok\\]")

raster::SharedImage screenshot_sized() { return image_of(1920, 1080, 140); }

} // namespace

TEST(DocumentResize, LongThinShapesCostWhatTheirPixelsCost) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Every shape makes 64,000,000 pixels (256 MB); the work may hold little more than that.
  constexpr size_t kPicture = size_t(64'000'000) * 4;
  struct Case {
    uint32_t w, h;
  } cases[] = {{1, 64'000'000}, {64'000'000, 1}, {8000, 8000}, {2, 32'000'000}, {32'000'000, 2}, {40, 1'600'000}};
  for (const Case c : cases) {
    SCOPED_TRACE(testing::Message() << "1920 x 1080 to " << c.w << " x " << c.h);
    EXPECT_WITHIN_MEMORY(kPicture + (size_t(96) << 20), [&]() -> std::string {
      Document doc(screenshot_sized());
      const auto resized = doc.resize(c.w, c.h);
      if (!resized) return "failed: " + resized.error();
      if (doc.image->width != c.w || doc.image->height != c.h) return "wrong size";
      // A flat picture stays flat whatever the shape.
      const uint8_t *middle = doc.image->at(c.w / 2, c.h / 2);
      return middle[0] == 140 && middle[3] == 140 ? "ok" : "changed colour";
    });
  }
}

TEST(DocumentHistory, CopiesOfLongStrokesAndTextsCountTowardTheBound) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char *name;
    size_t items;
    size_t points; // per item
    size_t text;   // characters per label, 0 for pen strokes
  } cases[] = {
      {"3000 pen strokes of 300 points", 3000, 300, 0},
      {"200 labels of 40,000 characters", 200, 2, 40'000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The bound (128 MiB) and one live copy of the items fit; fifty copies (some 360 MB) do not.
    EXPECT_WITHIN_MEMORY(size_t(200) << 20, [&]() -> std::string {
      Document doc(image_of(64, 64));
      for (size_t i = 0; i < c.items; ++i) {
        Item item = c.text ? label({float(i), 0}, 2, 2, false, {}) : shape(tool::pen, {});
        if (auto *text = std::get_if<Text>(&item.content)) text->text.assign(c.text, 'a');
        if (!c.text)
          for (size_t k = 0; k < c.points; ++k) item.points.push_back({float(k), float(i)});
        doc.items.push_back(std::move(item));
      }
      // Every change copies the items into a new snapshot.
      for (int step = 0; step < 60; ++step) doc.update(0, PointerEdit{{0, 0}, handle_move_points, {1, 0}, {}, {}});
      return doc.undo.empty() ? "no history" : "ok";
    });
  }
}
