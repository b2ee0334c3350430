// The control kit: closures as actions, top-left placement, content buttons and focus by identifier.

#include "platform/place_names.h"
#include "ui/controls/controls.h"
#include "ui/controls/symbols.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace ui::controls;

TEST(Symbols, KnownNamesGiveTintedGlyphsUnknownNamesNone) {
  EXPECT_TRUE(ui::has_symbol("gearshape"));
  const QImage image = ui::symbol("gearshape", QColor(255, 0, 0)).pixmap(QSize(24, 24)).toImage();
  ASSERT_FALSE(image.isNull());
  // Soft edge pixels count as red too: pixelColor gives the colour without alpha multiplied in, so
  // red at half alpha still reads as 255, 0, 0.
  int red = 0, other = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The colour of a fully transparent pixel means nothing, so it must not land in either
      // count.
      if (c.alpha() == 0) continue;
      (c.red() == 255 && c.green() == 0 && c.blue() == 0 ? red : other)++;
    }
  // A low floor proves that something was drawn without tying the test to the exact shape of the
  // glyph.
  EXPECT_GT(red, 40);
  EXPECT_EQ(other, 0);
  EXPECT_FALSE(ui::has_symbol("no.such.symbol"));
  EXPECT_TRUE(ui::symbol("no.such.symbol").isNull());
}

TEST(ControlKit, IconButtonFallsBackToItsTextButKeepsIdentifierTipAndLabel) {
  // The button is made without a parent, so the unique_ptr is what frees it.
  std::unique_ptr<QToolButton> missing(icon_button("no.such.symbol", "Settings", [](QObject *) {}));
  EXPECT_EQ(missing->text(), "Settings");
  EXPECT_TRUE(missing->icon().isNull());
  // The identifier is the symbol name even when no such symbol exists, so focus can still be found
  // by it.
  EXPECT_EQ(missing->objectName(), "no.such.symbol");
  EXPECT_EQ(missing->toolTip(), "Settings");
  EXPECT_EQ(missing->accessibleName(), "Settings");

  std::unique_ptr<QToolButton> known(icon_button("gearshape", "Settings", [](QObject *) {}));
  EXPECT_TRUE(known->text().isEmpty());
  EXPECT_FALSE(known->icon().isNull());
}

TEST(ControlKit, ClickOnACaptionInsideARowButtonPressesTheButton) {
  QWidget window;
  window.resize(300, 100);
  int presses = 0;
  RowButton *row = row_button("Area", [&](QObject *sender) {
    // The action receives the pressed control as a plain QObject; the cast gives null for any
    // other type.
    EXPECT_TRUE(qobject_cast<RowButton *>(sender));
    ++presses;
  });
  // From here the window owns the row and deletes it when the test ends.
  row->setParent(&window);
  row->setGeometry(10, 10, 200, 60);
  QLabel *label = caption(row, "Capture Area", false, 13, QFont::Medium, 8, 8, 150, 20);
  window.show();
  // The pointer passes through the caption to the button.
  EXPECT_EQ(row->childAt(label->geometry().center()), nullptr);
  EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents));
  // The click is sent straight to the row, so it would arrive even if the caption blocked the
  // pointer. The two checks above are what prove that it does not.
  QTest::mouseClick(row, Qt::LeftButton, {}, label->geometry().center());
  EXPECT_EQ(presses, 1);
  row->setEnabled(false);
  // QAbstractButton::click() does nothing on a disabled button, so the count has to stay at 1.
  row->click();
  EXPECT_EQ(presses, 1);
}

TEST(ControlKit, SecondActionReplacesAndFreesTheFirst) {
  auto first = std::make_shared<int>(0);
  std::weak_ptr<int> first_alive = first;
  QPushButton *b = button("Retry", [first](QObject *) { ++*first; });
  // Now the closure held by the button is the sole owner of the integer, so the weak pointer
  // expires exactly when that closure is destroyed.
  first.reset();
  int second = 0;
  on(b, [&second](QObject *) { ++second; });
  EXPECT_TRUE(first_alive.expired());
  b->click();
  EXPECT_EQ(second, 1);
  delete b;
}

TEST(ControlKit, ActionThatDeletesItsOwnControlFinishesWithItsCapture) {
  QWidget window;
  std::string seen;
  auto *b = new QPushButton(&window);
  const std::string path = "/tmp/Tovrane Shot 1.png";
  // The path is captured by value and so lives inside the closure. It is read after the button is
  // deleted, which works only if the closure outlives the control for the length of the call.
  on(b, [&seen, path, b](QObject *) {
    delete b; // the rebuild replaces the view holding this control
    seen = path;
  });
  b->click();
  EXPECT_EQ(seen, path);
}

TEST(ControlKit, MenuItemsCallTheirActions) {
  QMenu menu;
  int chosen = 0;
  QAction *item = menu_item(&menu, "Quit", [&](QObject *sender) {
    EXPECT_TRUE(qobject_cast<QAction *>(sender));
    ++chosen;
  });
  EXPECT_EQ(menu.actions().size(), 1);
  item->trigger();
  EXPECT_EQ(chosen, 1);
}

TEST(ControlKit, FocusIsRestoredByIdentifierFirstMatchInPreorder) {
  QWidget window;
  QWidget *content = canvas(200, 200);
  content->setParent(&window);
  auto *outer = new QWidget(content);
  auto *first = new QPushButton("A", outer);
  first->setObjectName("capture.Area");
  // In preorder A comes before B, because the whole subtree of outer is visited first. A search
  // level by level would meet B first and fail the check below.
  auto *second = new QPushButton("B", content);
  second->setObjectName("capture.Area");
  window.show();
  window.activateWindow();

  restore_focus(content, QString("capture.Area"));
  // The window's own focusWidget() remembers the chosen child even when the desktop has not
  // activated the window.
  EXPECT_EQ(window.focusWidget(), first);
  EXPECT_EQ(focused_id(&window), QString("capture.Area"));

  // Focus is moved to B first, so that an unknown identifier or none at all can be seen to leave
  // it there.
  second->setFocus();
  restore_focus(content, QString("gone"));
  EXPECT_EQ(window.focusWidget(), second);
  restore_focus(content, std::nullopt);
  EXPECT_EQ(window.focusWidget(), second);
}

TEST(ControlKit, CaptionsArePlacedFromTheTopLeftCorner) {
  QWidget *parent = canvas(320, 200);
  // The y of 40.4 ends up as 40, since widget geometry holds whole pixels.
  QLabel *label = caption(parent, "Recent", true, 11, QFont::Normal, 16, 40.4, 120, 16);
  EXPECT_EQ(label->geometry(), QRect(16, 40, 120, 16));
  QLabel *image = glyph(parent, ui::symbol("folder"), 4, 5, 20, 20);
  EXPECT_EQ(image->geometry(), QRect(4, 5, 20, 20));
  EXPECT_FALSE(image->pixmap().isNull());
  delete parent;
}

TEST(PlaceNames, OtherDesktopsPlacesNameThisDesktopsCounterpart) {
  // A bare name takes the title-case form, while "the Finder" inside a sentence becomes lower
  // case. Text that names no place comes back unchanged.
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"Show in Finder", "Show in File Manager"},
      {"The installer is shown in the Finder.", "The installer is shown in the file manager."},
      {"Finder에서 보기", "파일 관리자에서 보기"},
      {"Capture saved", "Capture saved"},
  };
  for (const Case &c : cases) EXPECT_EQ(platform::place_text(c.in), c.out) << c.in;
}
