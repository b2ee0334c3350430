// One editing run on a real editor window under the test X server, driven with real key and
// pointer events: draw, type a label, undo, redo, crop, rotate, resize and restyle through the
// dialogs, save as JPEG through the real save panel, and judge the file on its pixels.

#include "editor/native.h"
#include "editor/ui/canvas.h"
#include "editor/ui/commands.h"
#include "editor/ui/labels.h"
#include "editor/ui/session.h"
#include "editor/ui/style_settings.h"
#include "editor/ui/windows.h"
#include "platform/defaults.h"
#include "support/editor_windows.h"
#include "support/modal_answers.h"
#include "support/test_support.h"
#include "support/x11_clients.h"
#include "toast/toast.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

using namespace std::chrono_literals;
using namespace editor::ui;
using editor::document::Point;
using testing_support::pump_for;
using testing_support::pump_until;
using testing_support::xdotool;
namespace tool = editor::document::tool;

namespace {

// Drives one editor window through a chain of edits in which each step works on what the step
// before left behind. Input goes out through xdotool and comes back as X events, so after each
// action the test pumps the event loop until the session or document shows the effect, and only
// then sends more. Dialogs, the menu and the save panel are answered by callbacks set up before
// the input that opens them. The last part loads the saved file and compares it with a render
// taken before saving.
std::string n(double v) { return std::to_string(int(std::lround(v))); }

// A failed ASSERT in this helper leaves only the helper; the failure is recorded, but the calling
// test carries on to its next check.
void click_at(QPoint where) { ASSERT_TRUE(xdotool({"mousemove", n(where.x()), n(where.y()), "click", "1"})); }
void click_on(QWidget *widget) { click_at(widget->mapToGlobal(widget->rect().center())); }

// The pointer stops halfway so that the canvas gets a move between the press and the final
// position. For (100, 500) to (300, 350) that stop is (200, 425).
void drag(QPoint from, QPoint to) {
  ASSERT_TRUE(xdotool({"mousemove", n(from.x()), n(from.y()), "mousedown", "1", "mousemove", n((from.x() + to.x()) / 2.0),
                   n((from.y() + to.y()) / 2.0), "mousemove", n(to.x()), n(to.y()), "mouseup", "1"}));
}

// A soft picture with a grid, so that every annotation and every crop shows.
raster::SharedImage picture(uint32_t w, uint32_t h) {
  raster::RgbaImage image(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t *p = image.at(x, y);
      const bool grid = x % 100 < 2 || y % 100 < 2;
      // Stays within a byte: at width 800 red runs from 200 to 249, and at height 600 blue falls
      // from 250 to 211.
      p[0] = grid ? 120 : uint8_t(200 + (x * 50) / w);
      p[1] = grid ? 130 : 225;
      p[2] = grid ? 150 : uint8_t(250 - (y * 40) / h);
      p[3] = 255;
    }
  return std::make_shared<const raster::RgbaImage>(std::move(image));
}

using Modals = testing_support::ModalAnswers;

// Keeps what the X server shows of a dialog as a test artefact.
void keep_screenshot(QWidget *dialog, const std::string &name) {
  // Let the window manager frame it and the dialog paint.
  pump_until([dialog] { return dialog->frameGeometry() != dialog->geometry(); }, 1s);
  pump_for(200ms);
  // The frame rectangle takes in the title bar and borders, and window 0 is the whole desktop, so
  // the shot shows the decorations too.
  const QRect frame = dialog->frameGeometry();
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  EXPECT_TRUE(shot.save(QString::fromStdString(testing_support::artefact_path(name).string())));
}

// Finds a field by its accessible name, the first match winning; null when the dialog has none.
QLineEdit *field_named(QWidget *dialog, const QString &name) {
  for (QLineEdit *edit : dialog->findChildren<QLineEdit *>())
    if (edit->accessibleName() == name) return edit;
  return nullptr;
}

// Drops the mnemonic mark before comparing, so "&Resize" matches "Resize", and passes over hidden
// buttons.
QPushButton *button_titled(QWidget *dialog, const QString &title) {
  for (QPushButton *push : dialog->findChildren<QPushButton *>())
    if (push->isVisible() && push->text().remove('&') == title) return push;
  return nullptr;
}

// The validity check comes first because an unset property converts to 0, which would match a
// command whose tag is 0.
QAbstractButton *tagged(QWidget *window, Command command) {
  for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
    if (b->property("tag").isValid() && b->property("tag").toInt() == tag(command)) return b;
  return nullptr;
}

using EditorCommandsX11 = testing_support::EditorWindowsTest;

} // namespace

TEST_F(EditorCommandsX11, AWholeEditingRunEndsInAJpegBesideThePicture) {
  testing_support::TempDir dir;
  const std::string shot = (dir / "shot.png").string();
  ASSERT_TRUE(editor::document::export_image(*picture(800, 600), shot).ok());
  auto loaded = editor::native::load_document(shot);
  ASSERT_TRUE(loaded.ok());
  ASSERT_TRUE(open_window(Source::file(shot), false, nullptr, std::move(loaded.value())).ok());
  ASSERT_EQ(WINDOWS.size(), 1u);
  QWidget *window = WINDOWS.begin()->second.get();
  Canvas *canvas = canvas_of(window);
  ASSERT_TRUE(pump_until([&] { return window->isActiveWindow() && window->windowHandle()->isExposed(); }, 5s));
  pump_for(100ms);
  // A live reference into the window's session: the waits below see every edit through it. It must
  // not be used once the window has closed, so the render for the final comparison is taken before
  // saving.
  const auto &document = canvas->session().document();
  // Asks for the placement on every call, since cropping, rotating and resizing change where an
  // image point lies on the screen.
  const auto at = [&](Point p) { return canvas->mapToGlobal(canvas->placement().to_view(p)).toPoint(); };
  const auto wait_items = [&](size_t count) { return pump_until([&] { return document.items.size() == count; }, 3s); };

  // An arrow and a rectangle, tools chosen by their letters.
  ASSERT_TRUE(xdotool({"key", "a"}));
  // The key arrives asynchronously; a drag sent before the tool has changed would draw with the
  // previous one.
  ASSERT_TRUE(pump_until([&] { return canvas->session().tool() == tool::arrow; }, 2s));
  drag(at({100, 500}), at({300, 350}));
  ASSERT_TRUE(wait_items(1));
  ASSERT_TRUE(xdotool({"key", "r"}));
  ASSERT_TRUE(pump_until([&] { return canvas->session().tool() == tool::rectangle; }, 2s));
  drag(at({420, 120}), at({700, 300}));
  ASSERT_TRUE(wait_items(2));

  // A text label typed into its field.
  ASSERT_TRUE(xdotool({"key", "t"}));
  ASSERT_TRUE(pump_until([&] { return canvas->session().tool() == tool::text; }, 2s));
  click_at(at({150, 150}));
  // Typing must wait for the focus: on the canvas the letters are tool keys, so the r in "here"
  // would choose the Rectangle.
  ASSERT_TRUE(pump_until([&] { return canvas->label_field() && canvas->label_field()->hasFocus(); }, 2s));
  ASSERT_TRUE(xdotool({"type", "--delay", "20", "Look here"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(wait_items(3));

  // Undo takes the label away, redo brings it back.
  ASSERT_TRUE(xdotool({"key", "ctrl+z"}));
  ASSERT_TRUE(wait_items(2));
  EXPECT_TRUE(tagged(window, Command::Redo)->isEnabled());
  ASSERT_TRUE(xdotool({"key", "ctrl+shift+z"}));
  ASSERT_TRUE(wait_items(3));

  // Crop to the annotated part, applied with Return; then turn it right.
  ASSERT_TRUE(xdotool({"key", "x"}));
  ASSERT_TRUE(pump_until([&] { return canvas->session().tool() == tool::crop; }, 2s));
  drag(at({50, 50}), at({750, 550}));
  ASSERT_TRUE(pump_until([&] { return canvas->session().crop().has_value(); }, 2s));
  EXPECT_TRUE(tagged(window, Command::ApplyCrop)->isVisible());
  // Copied before Return applies it. The drag ends on whole screen pixels, so the crop is only
  // about 700 by 500, and the new size is checked against this box instead of those round numbers.
  const editor::document::Box crop = *canvas->session().crop();
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(pump_until([&] { return document.image->width < 800; }, 2s));
  const uint32_t cropped_w = document.image->width, cropped_h = document.image->height;
  EXPECT_NEAR(double(cropped_w), crop.x1 - crop.x0, 1.0);
  EXPECT_NEAR(double(cropped_h), crop.y1 - crop.y0, 1.0);
  ASSERT_TRUE(xdotool({"key", "ctrl+r"}));
  // A right turn swaps the sides, so about 700 by 500 becomes 500 by 700. The wait can tell the
  // difference only because the crop is not square.
  ASSERT_TRUE(pump_until([&] { return document.image->width == cropped_h; }, 2s));
  EXPECT_EQ(document.image->height, cropped_w);

  // Resize through the Image menu: typing the width keeps the proportions.
  QString typed_height;
  // This answer and the menu's are both in place before the click on Image, because that single
  // click leads to the menu and then to the dialog.
  Modals resize({[&](QWidget *dialog) {
    keep_screenshot(dialog, "editor-resize-dialog.png");
    QLineEdit *width = field_named(dialog, "Width (px)");
    ASSERT_NE(width, nullptr);
    click_on(width);
    ASSERT_TRUE(xdotool({"key", "ctrl+a", "BackSpace"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "350"}));
    pump_until([&] { return width->text() == "350"; }, 2s);
    // Read while the dialog is still open and after the width has been typed, so it holds the
    // height the dialog worked out itself.
    typed_height = field_named(dialog, "Height (px)")->text();
    click_on(button_titled(dialog, "Resize"));
  }});
  Modals menu({[&](QWidget *popup) {
                 auto *items = qobject_cast<QMenu *>(popup);
                 ASSERT_NE(items, nullptr);
                 // A menu entry is no widget of its own, so its rectangle is taken from the menu
                 // and mapped to the screen for a real click.
                 for (QAction *item : items->actions())
                   if (item->text() == "Resize…") click_at(items->mapToGlobal(items->actionGeometry(item).center()));
               }},
               &QApplication::activePopupWidget);
  QPushButton *image_menu = button_titled(window, "Image");
  ASSERT_NE(image_menu, nullptr);
  click_on(image_menu);
  ASSERT_TRUE(pump_until([&] { return document.image->width == 350; }, 5s));
  EXPECT_TRUE(menu.all_answered());
  EXPECT_TRUE(resize.all_answered());
  // After the turn the old height is the width, hence the swapped ratio: a 700 by 500 crop gives
  // 350 * 700 / 500 = 490.
  const uint32_t expected_height = uint32_t(std::lround(350.0 * double(cropped_w) / double(cropped_h)));
  EXPECT_EQ(typed_height, QString::number(expected_height));
  EXPECT_EQ(document.image->height, expected_height);

  // The Style button's dialog: a wider stroke for the shapes drawn from now on.
  Modals style({[&](QWidget *dialog) {
    keep_screenshot(dialog, "editor-style-dialog.png");
    QLineEdit *stroke = field_named(dialog, "Stroke (px)");
    ASSERT_NE(stroke, nullptr);
    click_on(stroke);
    ASSERT_TRUE(xdotool({"key", "ctrl+a", "BackSpace"}));
    ASSERT_TRUE(xdotool({"type", "9"}));
    pump_until([&] { return stroke->text() == "9"; }, 2s);
    click_on(button_titled(dialog, "Apply"));
  }});
  click_on(tagged(window, Command::Style));
  ASSERT_TRUE(pump_until([&] { return canvas->session().style().width == 9.0f; }, 5s));
  // The new width has to reach the stored defaults as well as the open session.
  EXPECT_EQ(platform::Defaults::standard().real(kLineWidthKey), 9.0);

  // Save as JPEG through the panel: the pop-up renames the proposal; the editor closes.
  const raster::RgbaImage rendered = document.render();
  QString proposed, renamed;
  Modals save({[&](QWidget *panel) {
    QLineEdit *name = panel->findChild<QLineEdit *>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    proposed = name->text();
    QComboBox *formats = nullptr;
    for (QComboBox *box : panel->findChildren<QComboBox *>())
      if (box->accessibleName() == "Image format") formats = box;
    ASSERT_NE(formats, nullptr);
    click_on(formats);
    ASSERT_TRUE(pump_until([] { return QApplication::activePopupWidget() != nullptr; }, 2s));
    pump_for(150ms);
    // Down moves from the proposed PNG to the next entry and Return takes it; the name is read
    // only after the box shows JPEG, so it carries the new extension.
    ASSERT_TRUE(xdotool({"key", "Down", "Return"}));
    ASSERT_TRUE(pump_until([&] { return formats->currentText() == "JPEG"; }, 2s));
    renamed = name->text();
    keep_screenshot(panel, "editor-save-panel.png");
    auto *buttons = panel->findChild<QDialogButtonBox *>();
    ASSERT_NE(buttons, nullptr);
    // The button is found by its accept role, so its wording does not matter.
    for (QAbstractButton *b : buttons->buttons())
      if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) click_on(b);
  }});
  ASSERT_TRUE(xdotool({"key", "ctrl+s"}));
  const auto saved = dir / "shot - Annotated.jpg";
  ASSERT_TRUE(pump_until([&] { return WINDOWS.empty(); }, 10s)) << "the editor closes after saving";
  EXPECT_TRUE(save.all_answered());
  EXPECT_EQ(proposed, "shot - Annotated.png");
  EXPECT_EQ(renamed, "shot - Annotated.jpg");
  ASSERT_TRUE(std::filesystem::exists(saved));
  EXPECT_TRUE(pump_until([] { return toast::panel() && toast::panel()->accessibleName() == "Capture saved"; }, 2s));

  // The file holds the annotated picture: the JPEG differs from the render only by its losses.
  const auto reopened = editor::native::load_document(saved.string());
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  const raster::RgbaImage &image = *reopened->image;
  ASSERT_EQ(image.width, rendered.width);
  ASSERT_EQ(image.height, rendered.height);
  double total = 0;
  // Averages the difference over all bytes, alpha included. For 350 by 490 pixels that is 686,000
  // bytes, so the sum must stay below 2,058,000. The size checks above keep both indexes in range.
  for (size_t i = 0; i < image.pixels.size(); ++i) total += std::abs(int(image.pixels[i]) - int(rendered.pixels[i]));
  EXPECT_LT(total / double(image.pixels.size()), 3.0);
  // And the annotations are in it: the rectangle's red outline stands where the render has it.
  size_t red = 0, matched = 0;
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint8_t *r = rendered.at(x, y);
      // The background cannot pass as red, since its green is 130 or more. The limits for the file
      // are wider than for the render because JPEG shifts colours at sharp edges.
      if (r[0] > 200 && r[1] < 90 && r[2] < 90) {
        ++red;
        const uint8_t *s = image.at(x, y);
        if (s[0] > 170 && s[1] < 120 && s[2] < 120) ++matched;
      }
    }
  // Demands enough red pixels for the 80 per cent share below to mean something.
  EXPECT_GT(red, 500u);
  EXPECT_GT(double(matched), 0.8 * double(red));
}
