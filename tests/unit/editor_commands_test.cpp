// The editor's commands on an editing session of its own, without a window: keys, the document
// changes they make, the panels and dialogs they run, what they ask of the window, and what they
// leave on failure. Only the main menu's Save needs a real (offscreen) window with its canvas.

#include "app/main_menu.h"
#include "editor/native.h"
#include "editor/ui/canvas.h"
#include "editor/ui/commands.h"
#include "editor/ui/session.h"
#include "editor/ui/save_panel.h"
#include "editor/ui/style_dialog.h"
#include "editor/ui/style_settings.h"
#include "editor/ui/windows.h"
#include "prefs/capture_folder.h"
#include "platform/defaults.h"
#include "report/log.h"
#include "support/editor_windows.h"
#include "support/modal_answers.h"
#include "support/special_files.h"
#include "support/test_support.h"
#include "support/x11_clients.h"
#include "toast/toast.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace std::chrono_literals;
using namespace editor::ui;
using editor::document::Document;
using editor::document::Item;
using editor::document::Point;
using editor::document::Shape;
using editor::document::Text;
using testing_support::pump_for;
using testing_support::pump_until;
namespace tool = editor::document::tool;

namespace {

// Every fourth byte is alpha and is set to 255, so the picture is opaque; the other three all take
// the grey. Tests compare copied pixels with this even colour to tell bare picture from
// annotation.
raster::SharedImage plain(uint32_t w, uint32_t h, uint8_t grey = 200) {
  raster::RgbaImage image(w, h);
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = i % 4 == 3 ? 255 : grey;
  return std::make_shared<const raster::RgbaImage>(std::move(image));
}

// The two points are opposite corners, and the default style stays unless a test sets one on the
// item it gets back.
Item rectangle(Point a, Point b) { return Item{{a, b}, Shape{tool::rectangle}, editor::document::Style{}}; }

// Going through add() rather than filling items directly gives each item its own undo step and
// leaves the last one selected. Tests count on both: one item means one Ctrl+Z empties the
// document, and selection starts at 0.
Document with_items(raster::SharedImage image, std::vector<Item> items) {
  Document document(std::move(image));
  for (Item &item : items) document.add(std::move(item));
  return document;
}

// A key press as the X server reports it: the text a letter types (a control character with Ctrl).
KeyPress key(int code, Qt::KeyboardModifiers modifiers = {}) {
  QString text;
  // Ctrl turns a letter into its control character, so Ctrl+Z is 25 + 1 = 26, while plain Z is 'a'
  // + 25 = 'z'. Alt leaves the text alone: Alt+R still carries "r", so the session has to look at
  // the modifiers to refuse it.
  if (code >= Qt::Key_A && code <= Qt::Key_Z) {
    const int offset = code - Qt::Key_A;
    if (modifiers & Qt::ControlModifier)
      text = QChar(char16_t(offset + 1));
    else
      text = QChar(char16_t((modifiers & Qt::ShiftModifier ? 'A' : 'a') + offset));
  } else if (code == Qt::Key_Escape) {
    text = QStringLiteral("\x1b");
  } else if (code == Qt::Key_Return) {
    text = QStringLiteral("\r");
  } else if (code == Qt::Key_Backspace) {
    text = QStringLiteral("\b");
  }
  // Keys outside the cases above, such as Delete, go out with empty text, so the session can know
  // them only by their code.
  return {code, text, modifiers};
}

// A press, one move and a release with the session's current tool.
void drag(Session &session, Point from, Point to) {
  session.press(from, 1, 1);
  session.drag_to(to, false);
  session.release();
}

// What the session asked of the window it would be in.
struct WindowAsks {
  // The lambda holds this and the connection has no receiver to end it early, so the struct must
  // stay in place, uncopied, for as long as the session may emit. The flag is never cleared; a
  // test needing a second answer needs a second object.
  explicit WindowAsks(Session &session) {
    QObject::connect(&session, &Session::close_asked, [this] { close = true; });
  }
  bool close = false;
};

using Modals = testing_support::ModalAnswers;

// A handler that reads the error alert's message and closes it.
std::function<void(QWidget *)> read_alert(QString &message) {
  // The string is captured by reference and must outlive the modal. A failed ASSERT leaves only
  // this lambda, not the test, so callers also check that every modal was answered.
  return [&message](QWidget *modal) {
    auto *box = qobject_cast<QMessageBox *>(modal);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "The action could not be completed");
    message = box->informativeText();
    box->buttons().front()->click();
  };
}

// Qt's own file dialog gives its name field this object name. The result is null when the widget
// is not a dialog built from Qt widgets.
QLineEdit *name_field(QWidget *panel) { return panel->findChild<QLineEdit *>("fileNameEdit"); }

// The save panel's format pop-up, found as assistive technology finds it.
QComboBox *format_popup(QWidget *panel) {
  // The name compared is the English one, so this finds the pop-up only while the interface is in
  // English. Null means there is no format to choose, which the pinned save expects.
  for (QComboBox *box : panel->findChildren<QComboBox *>())
    if (box->accessibleName() == "Image format") return box;
  return nullptr;
}

// Most tests drive a bare Session from editing(), which needs no window. open() is for those that
// need a Canvas inside a real window; it goes through the same WINDOWS registry that is_open()
// searches.
class EditorCommands : public testing_support::EditorWindowsTest {
protected:
  // A session as a new window would start it: the starting style and tool from the settings.
  static std::unique_ptr<Session> editing(Document document, bool pinned = false,
                                          Source source = Source::capture("Tovrane Shot 1.png")) {
    // The style is read from the settings at each call, so what one session stored can shape the
    // next one made in the same test.
    return std::make_unique<Session>(std::move(document), std::move(source), nullptr, read_starting_style(), pinned);
  }
  static std::unique_ptr<Session> editing(raster::SharedImage image, bool pinned = false,
                                          Source source = Source::capture("Tovrane Shot 1.png")) {
    return editing(Document(std::move(image)), pinned, std::move(source));
  }

  // A window on the image, for what only a window has: the focus.
  static Canvas *open(raster::SharedImage image) {
    // open_window() does not hand back the canvas, so the registry is copied first and the new
    // window is the one whose address the copy lacks.
    const auto before = WINDOWS;
    const auto opened = open_window(Source::capture("Tovrane Shot 1.png"), false, nullptr, Document(std::move(image)));
    // An ASSERT cannot be used in a function that returns a value. After a failure the search
    // finds nothing new and returns null, which callers must check.
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error());
    for (const auto &[address, w] : WINDOWS)
      if (!before.count(address)) return canvas_of(w.get());
    return nullptr;
  }

  // The canvas pointer is only compared, never followed, so it may be asked about after its window
  // has gone.
  static bool is_open(Canvas *canvas) {
    for (const auto &[address, w] : WINDOWS)
      if (canvas_of(w.get()) == canvas) return true;
    return false;
  }
};

} // namespace

// Keys go straight to Session::keyboard(), whose result tells whether the session took the key.
// The steps build on each other: each undo or redo leaves the document as the next step needs it.
TEST_F(EditorCommands, KeysUndoRedoDeleteAndChooseTools) {
  auto session = editing(with_items(plain(400, 300), {rectangle({10, 10}, {100, 80})}));
  const auto &document = session->document();

  EXPECT_TRUE(session->keyboard(key(Qt::Key_Z, Qt::ControlModifier)));
  EXPECT_TRUE(document.items.empty());
  // The one step came from with_items(), so undoing it empties the undo list and moves the
  // rectangle to the redo list.
  EXPECT_TRUE(document.undo.empty());
  EXPECT_FALSE(document.redo.empty());
  session->keyboard(key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
  ASSERT_EQ(document.items.size(), 1u);

  // Undo with nothing left still drops a pending crop.
  session->keyboard(key(Qt::Key_Z, Qt::ControlModifier));
  session->set_tool(tool::crop);
  drag(*session, {1, 1}, {50, 50});
  ASSERT_TRUE(session->crop().has_value());
  session->keyboard(key(Qt::Key_Z, Qt::ControlModifier));
  EXPECT_FALSE(session->crop().has_value());
  session->keyboard(key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));

  // The rectangle chosen with the Select tool goes with the Delete key.
  session->set_tool(tool::select);
  // The press lands on the rectangle's left edge: x is 10 and y = 40 lies between 10 and 80.
  session->press({10, 40}, 1, 1);
  session->release();
  ASSERT_EQ(document.selection, std::optional<size_t>(0));
  session->keyboard(key(Qt::Key_Backspace));
  EXPECT_TRUE(document.items.empty());

  session->keyboard(key(Qt::Key_V, Qt::ShiftModifier));
  EXPECT_EQ(session->tool(), tool::select);
  // The text is a plain "v" here, so only the Alt modifier makes the session turn the key down.
  EXPECT_FALSE(session->keyboard(key(Qt::Key_V, Qt::AltModifier)));
  session->keyboard(key(Qt::Key_X));
  EXPECT_EQ(session->tool(), tool::crop);
  // Choosing a tool by key also stores it by name, and that stored name is what a later session
  // starts from.
  EXPECT_EQ(platform::Defaults::standard().string(kToolKey), std::optional<std::string>("crop"));
  session->keyboard(key(Qt::Key_R, Qt::AltModifier));
  EXPECT_EQ(session->tool(), tool::crop) << "Alt+R chooses nothing";

  // The next session starts with the tool chosen last.
  EXPECT_EQ(editing(plain(100, 100))->tool(), tool::crop);
}

TEST_F(EditorCommands, EscapeClearsAndReturnCrops) {
  auto session = editing(with_items(plain(400, 300), {rectangle({10, 10}, {100, 80})}));
  const WindowAsks asks(*session);
  const auto &document = session->document();
  session->set_tool(tool::crop);
  // Corners (50, 40) and (250, 140) enclose 200 by 100 pixels, the size expected once Return
  // applies the crop.
  drag(*session, {50, 40}, {250, 140});
  ASSERT_TRUE(session->crop().has_value());

  // Escape is taken by the session here, yet it only clears the selection and the pending crop. A
  // pinned picture answers the same key by asking to close.
  EXPECT_TRUE(session->keyboard(key(Qt::Key_Escape)));
  EXPECT_FALSE(asks.close) << "Escape keeps an editor open";
  EXPECT_FALSE(document.selection.has_value());
  EXPECT_FALSE(session->crop().has_value());

  EXPECT_FALSE(session->keyboard(key(Qt::Key_Return)));
  EXPECT_EQ(document.image->width, 400u) << "Return without a pending crop does nothing";
  // The same area is dragged again because Escape dropped the first crop.
  drag(*session, {50, 40}, {250, 140});
  session->keyboard(key(Qt::Key_Return));
  EXPECT_EQ(document.image->width, 200u);
  EXPECT_EQ(document.image->height, 100u);
  EXPECT_FALSE(session->crop().has_value());

  // Ctrl+L and Ctrl+R turn the picture.
  session->keyboard(key(Qt::Key_L, Qt::ControlModifier));
  // A quarter turn swaps the sides, so 200 by 100 becomes 100 wide; the turn back makes it 200
  // again.
  EXPECT_EQ(document.image->width, 100u);
  session->keyboard(key(Qt::Key_R, Qt::ControlModifier));
  EXPECT_EQ(document.image->width, 200u);
  // The first of the four is the add made by with_items(). The crop that Escape dropped left no
  // step.
  EXPECT_EQ(document.undo.size(), 4u) << "add, crop and two turns";
}

TEST_F(EditorCommands, APinnedPictureOnlyCopiesSavesAndCloses) {
  auto session = editing(with_items(plain(300, 200), {rectangle({10, 10}, {100, 80})}), true);
  const WindowAsks asks(*session);
  const auto &document = session->document();
  // The item must be selected beforehand, or the Delete key below would have nothing to remove and
  // its refusal would prove nothing.
  ASSERT_EQ(document.selection, std::optional<size_t>(0));
  const uint8_t tool_before = session->tool();
  // Each of these keys would change an editor's document or tool. A pinned session must return
  // false for all of them and leave items, picture and tool as they were.
  for (const KeyPress &press : {key(Qt::Key_Z, Qt::ControlModifier), key(Qt::Key_L, Qt::ControlModifier),
                                key(Qt::Key_Delete), key(Qt::Key_V)})
    EXPECT_FALSE(session->keyboard(press)) << press.key;
  EXPECT_EQ(document.items.size(), 1u);
  EXPECT_EQ(document.image->width, 300u);
  EXPECT_EQ(session->tool(), tool_before);

  // Copy puts the picture without its annotations on the clipboard.
  session->keyboard(key(Qt::Key_C, Qt::ControlModifier));
  // The clipboard is read only after the toast shows, since the toast is the sign that the copy is
  // done.
  ASSERT_TRUE(pump_until([] { return toast::panel() && toast::panel()->accessibleName() == "Image copied"; }, 2s));
  const QImage copied = QApplication::clipboard()->image();
  ASSERT_EQ(copied.size(), QSize(300, 200));
  // (10, 40) is on the rectangle's left edge, so the plain grey 200 there shows that the
  // annotation was left out.
  EXPECT_EQ(copied.pixelColor(10, 40), QColor(200, 200, 200)) << "no rectangle edge in the copy";

  EXPECT_FALSE(asks.close);
  // With no crop to drop and no editing to stop, Escape asks the window to close. The session only
  // emits the signal; it closes nothing itself.
  session->keyboard(key(Qt::Key_Escape));
  EXPECT_TRUE(asks.close);
}

TEST_F(EditorCommands, CopiesWithAnnotationsColourCodesAndIgnoresStrayNumbers) {
  Item blue = rectangle({1, 1}, {9, 9});
  // The lowest byte is red: 0xFFFF8000 reads as red 00, green 80, blue FF, alpha FF, which is why
  // the code copied further down is #0080FF.
  blue.style.colour = 0xFFFF8000;
  auto session = editing(with_items(plain(400, 300), {blue}));
  const WindowAsks asks(*session);

  // The editor copies the picture with its annotations.
  session->set_tool(tool::rectangle);
  drag(*session, {20, 20}, {200, 150});
  ASSERT_EQ(session->document().items.size(), 2u);
  session->keyboard(key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier));
  ASSERT_TRUE(pump_until([] { return toast::panel() && toast::panel()->accessibleName() == "Image copied"; }, 2s));
  const QImage copied = QApplication::clipboard()->image();
  ASSERT_EQ(copied.size(), QSize(400, 300));
  // (20, 80) lies on the left edge of the rectangle just drawn. The colour 233, 57, 60 is E9, 39,
  // 3C in hexadecimal, the same starting colour the next copy gives as text.
  EXPECT_EQ(copied.pixelColor(20, 80), QColor(233, 57, 60)) << "the rectangle's edge is in the copy";
  // Undo takes the drawn rectangle away and leaves the blue one selected, so the session's colour
  // and the selected item's colour differ and the two cases can be told apart.
  session->command(Command::Undo);

  // With another tool the session's colour is copied, with the Select tool the selected item's.
  ASSERT_EQ(session->document().selection, std::optional<size_t>(0));
  session->command(Command::CopyColorCode);
  EXPECT_EQ(QApplication::clipboard()->text(), "#E9393C");
  ASSERT_TRUE(pump_until([] { return toast::panel() && toast::panel()->accessibleName() == "#E9393C"; }, 2s));
  session->set_tool(tool::select);
  session->command(Command::CopyColorCode);
  EXPECT_EQ(QApplication::clipboard()->text(), "#0080FF");

  const size_t steps = session->document().undo.size();
  // A number the session does not handle must leave no undo step and must not ask the window to
  // close.
  session->command(40);
  EXPECT_EQ(session->document().undo.size(), steps);
  EXPECT_FALSE(asks.close);
}

TEST_F(EditorCommands, InsertImagePlacesThePictureAndSelectsIt) {
  testing_support::TempDir dir;
  const std::string inserted = (dir / "large.png").string();
  QImage large(4000, 3000, QImage::Format_RGB32);
  // The file is larger than the picture it goes into, so inserting it has to scale it down.
  large.fill(QColor(20, 120, 220));
  ASSERT_TRUE(large.save(QString::fromStdString(inserted)));
  auto session = editing(plain(1000, 800));

  Modals cancel({[](QWidget *modal) { qobject_cast<QDialog *>(modal)->reject(); }});
  EXPECT_FALSE(session->keyboard(key(Qt::Key_I, Qt::ControlModifier)));
  EXPECT_FALSE(cancel.all_answered()) << "Ctrl+I alone opens nothing";
  session->keyboard(key(Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier));
  EXPECT_TRUE(cancel.all_answered());
  EXPECT_TRUE(session->document().items.empty());

  Modals choose({[&](QWidget *modal) {
    auto *panel = qobject_cast<QFileDialog *>(modal);
    ASSERT_NE(panel, nullptr);
    // The whole path typed as the name: the panel changes folders on its own time.
    name_field(panel)->setText(QString::fromStdString(inserted));
    // accept() is protected in QFileDialog, so it is called by name. Queuing it lets this handler
    // return first, and the panel then accepts from its own event loop.
    QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
  }});
  session->command(Command::InsertImage);
  ASSERT_TRUE(choose.all_answered());
  const auto &document = session->document();
  ASSERT_EQ(document.items.size(), 1u);
  // 4000 by 3000 becomes 500 by 375, keeping 4:3, and is centred on (500, 400): x runs from 250 to
  // 750 and y from 212.5 to 587.5.
  EXPECT_EQ(document.items[0].points, (std::vector<Point>{{250, 212.5f}, {750, 587.5f}}));
  EXPECT_TRUE(std::holds_alternative<editor::document::Image>(document.items[0].content));
  EXPECT_EQ(document.selection, std::optional<size_t>(0));
  EXPECT_EQ(session->tool(), tool::select);

  // A file that is no picture: the alert says why and nothing is added.
  std::ofstream(dir / "notes.png") << "not a picture";
  QString message;
  // The handlers are used in order: the first answers the file panel, the second the alert that
  // follows it.
  Modals broken({[&](QWidget *modal) {
                   auto *panel = qobject_cast<QFileDialog *>(modal);
                   name_field(panel)->setText(QString::fromStdString((dir / "notes.png").string()));
                   QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
                 },
                 read_alert(message)});
  session->command(Command::InsertImage);
  EXPECT_TRUE(broken.all_answered());
  EXPECT_FALSE(message.isEmpty());
  // The one item is the picture inserted before; the failed insert neither added to it nor removed
  // it.
  EXPECT_EQ(document.items.size(), 1u);
}

TEST_F(EditorCommands, InsertImageOfWhatIsNoRegularFileSaysWhyWithoutWaiting) {
  testing_support::TempDir dir;
  Canvas *canvas = open(plain(400, 300));
  ASSERT_NE(canvas, nullptr);
  // The same window serves every special file, so the empty document checked at the end of a round
  // is also the start of the next.
  for (const auto &special : testing_support::make_special_files(dir.path())) {
    // The panel opens a folder typed as the name rather than choosing it.
    if (std::filesystem::is_directory(special.path)) continue;
    SCOPED_TRACE(special.name);
    // Declared inside the loop so that the alert text of an earlier file cannot pass for this
    // one's.
    QString message;
    Modals answers({[&](QWidget *modal) {
                      auto *panel = qobject_cast<QFileDialog *>(modal);
                      ASSERT_NE(panel, nullptr);
                      name_field(panel)->setText(QString::fromStdString(special.path.string()));
                      QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
                    },
                    read_alert(message)});
    // The picture is read on the main thread: waiting there would stop the whole program.
    EXPECT_TRUE(testing_support::returns_without_help([&] { canvas->session().command(Command::InsertImage); }, dir.path()))
        << "the main thread waited on the file";
    // Both modals must have run: the panel that took the path and the alert that gave the reason.
    EXPECT_TRUE(answers.all_answered());
    EXPECT_FALSE(message.isEmpty());
    EXPECT_TRUE(canvas->session().document().items.empty());
  }
}

TEST_F(EditorCommands, ResizeAndStyleDialogsChangeTheDocumentOrSayWhy) {
  // A label at font size 20, as one typed at that size would be.
  editor::document::Style style;
  style.font_size = 20;
  // The label's bitmap comes from the editor's own rasteriser, so its size fits the font size and
  // can be compared with the one made after the style change.
  auto pixels = editor::native::text_pixels("Note", style, false);
  ASSERT_TRUE(pixels.ok());
  const Point at{80, 60};
  // The second corner is the first plus the bitmap's width and height, so the item's box matches
  // its pixels one to one.
  auto session = editing(with_items(
      plain(1000, 500), {Item{{at, {at.x + float(pixels->width), at.y + float(pixels->height)}},
                              Text{"Note", std::make_shared<const raster::RgbaImage>(*pixels), false, {}}, style}}));
  const auto &document = session->document();

  QString message;
  Modals refused({[](QWidget *modal) {
                    auto *width = modal->findChildren<QLineEdit *>().at(0);
                    // "8e2" would read as 800 to a parser that takes exponents; the dialog has to
                    // refuse it.
                    width->setText("8e2");
                    modal->findChildren<QPushButton *>().front()->click(); // Resize
                  },
                  read_alert(message)});
  session->command(Command::Resize);
  EXPECT_TRUE(refused.all_answered());
  EXPECT_EQ(message, "Invalid width");
  EXPECT_EQ(document.image->width, 1000u);

  Modals resized({[](QWidget *modal) {
    auto *width = modal->findChildren<QLineEdit *>().at(0);
    // Selecting everything first makes the typed digits replace the width already in the field
    // instead of adding to it.
    width->selectAll();
    QTest::keyClicks(width, "500");
    QTest::keyClick(width, Qt::Key_Return);
  }});
  session->command(Command::Resize);
  EXPECT_TRUE(resized.all_answered());
  EXPECT_EQ(document.image->width, 500u);
  // Only the width was typed. The height followed it at 2:1, so 1000 by 500 became 500 by 250.
  EXPECT_EQ(document.image->height, 250u);

  // The label chosen with the Select tool takes the new style, rasterised again at its corner.
  const Box box = document.items.back().bounds();
  // The corner is taken from the document after the resize, because the label was changed along
  // with the picture and no longer sits where it was made.
  const Point corner{box.x0, box.y0};
  session->set_tool(tool::select);
  session->press({(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2}, 1, 1);
  session->release();
  ASSERT_EQ(document.selection, std::optional<size_t>(0));
  const uint32_t small_height = pixels->height;

  Modals out_of_range({[](QWidget *modal) {
                         // 0.4 is just under the lowest width allowed, 0.5.
                         modal->findChildren<QLineEdit *>().at(0)->setText("0.4");
                         modal->findChildren<QPushButton *>().at(1)->click(); // Apply
                       },
                       read_alert(message)});
  session->command(Command::Style);
  EXPECT_TRUE(out_of_range.all_answered());
  EXPECT_EQ(message, "Enter a number from 0.5 to 96");
  // A refused value must not reach the settings, where it would become the next session's starting
  // style.
  EXPECT_FALSE(platform::Defaults::standard().has(kLineWidthKey));

  Modals applied({[](QWidget *modal) {
    const auto fields = modal->findChildren<QLineEdit *>();
    fields.at(0)->setText("4.3");
    // The spaces around the number are accepted, and 60 is what gets stored.
    fields.at(1)->setText(" 60 ");
    QTest::keyClick(fields.at(1), Qt::Key_Return);
  }});
  session->command(Command::Style);
  EXPECT_TRUE(applied.all_answered());
  auto &defaults = platform::Defaults::standard();
  // The width is held as a float and widened to double for the settings, so the nearest float to
  // 4.3 comes back as 4.300000190734863. Comparing with 4.3 as a double would fail.
  EXPECT_EQ(defaults.real(kLineWidthKey), 4.300000190734863);
  EXPECT_EQ(defaults.real(kFontSizeKey), 60.0);
  // The components are the bytes divided by 255: 233, 57 and 60 give 0.9137, 0.2235 and 0.2353,
  // with alpha 1. The dialog stores colour and blur style too, though only two numbers were typed.
  EXPECT_EQ(defaults.string(kColorKey),
            std::optional<std::string>("0.9137254901960784,0.2235294117647059,0.23529411764705882,1"));
  EXPECT_EQ(defaults.string(kBlurStyleKey), std::optional<std::string>("gaussian"));
  EXPECT_EQ(session->style().width, 4.3f);
  const Item &label = document.items.back();
  EXPECT_EQ(label.style.font_size, 60.0f);
  EXPECT_EQ(label.points.front(), corner);
  // The font size goes from 20 to 60, so the new bitmap should be about three times as tall.
  // Asking for more than twice leaves room for rounding and margins.
  EXPECT_GT(std::get<Text>(label.content).pixels->height, small_height * 2);
}

TEST_F(EditorCommands, SavingBesideAFileClosesTheEditorAndKeepsAPinnedPicture) {
  testing_support::TempDir dir;
  const std::string shot = (dir / "shot.png").string();
  // Only the file's folder and name matter here; the session's picture comes from plain(), so the
  // pixels written are left unset.
  ASSERT_TRUE(QImage(320, 200, QImage::Format_RGB32).save(QString::fromStdString(shot)));
  auto editor = editing(with_items(plain(320, 200), {rectangle({20, 20}, {300, 180})}), false, Source::file(shot));
  const WindowAsks editor_asks(*editor);
  const raster::RgbaImage rendered = editor->document().render();

  QString proposed;
  Modals save({[&](QWidget *modal) {
    auto *panel = qobject_cast<QFileDialog *>(modal);
    ASSERT_NE(panel, nullptr);
    proposed = name_field(panel)->text();
    auto *formats = format_popup(panel);
    ASSERT_NE(formats, nullptr);
    formats->setCurrentIndex(1);
    // Qt emits activated only when the user chooses an entry, not when code sets the index, so the
    // signal is sent by hand for the panel to react.
    emit formats->activated(1);
    QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
  }});
  editor->keyboard(key(Qt::Key_S, Qt::ControlModifier));
  EXPECT_TRUE(save.all_answered());
  EXPECT_EQ(proposed, "shot - Annotated.png");
  // The name was proposed with .png; choosing the second format changed the ending to .jpg and
  // kept the rest.
  const auto saved = dir / "shot - Annotated.jpg";
  ASSERT_TRUE(std::filesystem::exists(saved));
  const auto reopened = editor::native::load_document(saved.string());
  ASSERT_TRUE(reopened.ok());
  EXPECT_EQ(reopened->image->width, rendered.width);
  // The first nine characters of a log entry stand before the message and are cut off.
  EXPECT_EQ(report::events().back().substr(9), "Image saved");
  ASSERT_TRUE(pump_until([] { return toast::panel() && toast::panel()->accessibleName() == "Capture saved"; }, 2s));
  EXPECT_TRUE(editor_asks.close) << "the editor closes after saving";

  auto pinned = editing(plain(320, 200), true, Source::file(shot));
  const WindowAsks pinned_asks(*pinned);
  // One handler serves both saves below. It overwrites proposed each time, so that string must be
  // checked after each save.
  const auto save_pinned = [&](QWidget *modal) {
    auto *panel = qobject_cast<QFileDialog *>(modal);
    ASSERT_NE(panel, nullptr);
    proposed = name_field(panel)->text();
    EXPECT_EQ(format_popup(panel), nullptr) << "a pinned picture saves PNG only";
    QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
  };
  Modals first({save_pinned});
  pinned->command(Command::Save);
  EXPECT_TRUE(first.all_answered());
  EXPECT_EQ(proposed, "shot - Pinned.png");
  // The second time the same name is proposed, and the panel asks before replacing the file.
  Modals second({save_pinned, [](QWidget *modal) {
                   auto *question = qobject_cast<QMessageBox *>(modal);
                   ASSERT_NE(question, nullptr);
                   question->button(QMessageBox::Yes)->click();
                 }});
  pinned->command(Command::Save);
  EXPECT_TRUE(second.all_answered());
  EXPECT_EQ(proposed, "shot - Pinned.png");
  EXPECT_TRUE(std::filesystem::exists(dir / "shot - Pinned.png"));
  EXPECT_FALSE(pinned_asks.close) << "a pinned picture stays";
}

TEST_F(EditorCommands, AFailedSaveSaysWhyAndKeepsTheEditor) {
  testing_support::TempDir dir;
  // Mounting needs rights the test may not have, so it skips rather than fails. The 16 KiB volume
  // is what makes the write run out of room.
  if (!testing_support::run_program({"mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", dir.path().string()}))
    GTEST_SKIP() << "cannot mount a small volume here";
  // Locals are destroyed in reverse order, so the volume is unmounted before dir goes, even when
  // an ASSERT ends the test early.
  struct Unmount {
    std::string path;
    ~Unmount() { testing_support::run_program({"umount", path}); }
  } unmount{dir.path().string()};
  struct RestoreFolder {
    // The folder in use is remembered when restore is made, so restore has to stand before the
    // adopt() call that replaces it.
    prefs::FolderHandle previous = prefs::SELECTED;
    ~RestoreFolder() {
      prefs::SELECTED = previous;
      platform::Defaults::standard().remove("capture.outputFolderBookmark");
    }
  } restore;
  ASSERT_TRUE(prefs::adopt(dir.path().string()).ok());

  raster::RgbaImage noise(300, 200);
  uint32_t state = 88172645u;
  // A xorshift generator with a fixed start gives the same noise on every run. PNG cannot pack
  // noise: 300 × 200 × 3 is 180,000 random bytes, far more than the volume's 16,384.
  for (auto &byte : noise.pixels) state ^= state << 13, state ^= state >> 17, state ^= state << 5, byte = uint8_t(state);
  // Alpha is set back to 255 after the noise has been written over it, so the picture is opaque.
  for (size_t i = 3; i < noise.pixels.size(); i += 4) noise.pixels[i] = 255;
  auto session = editing(std::make_shared<const raster::RgbaImage>(std::move(noise)), false,
                         Source::capture("Tovrane Shot 2026-12-17 at 08.00.00.png"));
  const WindowAsks asks(*session);

  QString proposed, folder, message;
  Modals save({[&](QWidget *modal) {
                 auto *panel = qobject_cast<QFileDialog *>(modal);
                 proposed = name_field(panel)->text();
                 folder = panel->directory().absolutePath();
                 // A second Save while the panel runs does nothing (a second panel would stop here).
                 EXPECT_TRUE(session->saving());
                 // The nested call runs while the outer Save is still inside its panel. If it
                 // opened a second one, that modal would take the handler meant for the alert.
                 session->command(Command::Save);
                 QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
               },
               read_alert(message)});
  session->command(Command::Save);
  EXPECT_TRUE(save.all_answered());
  EXPECT_EQ(proposed, "Tovrane Shot 2026-12-17 at 08.00.00.png");
  EXPECT_EQ(folder.toStdString(), dir.path().string());
  EXPECT_EQ(message, "No space left on device (os error 28)");
  // The saving flag has to drop after a failure too, or each later Save would be ignored.
  EXPECT_FALSE(session->saving());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "neither the picture nor a temporary file is left";
  EXPECT_FALSE(asks.close);
}

TEST_F(EditorCommands, TheMainMenusSaveReachesTheFocusedCanvas) {
  Canvas *canvas = open(plain(200, 100));
  ASSERT_NE(canvas, nullptr);
  canvas->window()->activateWindow();
  canvas->setFocus();
  // Focus arrives through window events, so it is waited for; without it the menu action would
  // have no canvas to reach.
  ASSERT_TRUE(pump_until([&] { return QApplication::focusWidget() == canvas; }, 2s));
  bool asked = false;
  Modals cancel({[&](QWidget *modal) {
    asked = qobject_cast<QFileDialog *>(modal) != nullptr;
    // A cancelled panel saves nothing, so the window must still be open at the end.
    qobject_cast<QDialog *>(modal)->reject();
  }});
  EXPECT_TRUE(app::send_action("saveDocument:"));
  EXPECT_TRUE(asked);
  EXPECT_TRUE(is_open(canvas));
}

TEST_F(EditorCommands, ExtractTextReadsThePinnedPicture) {
  auto session = editing(plain(200, 100, 255), true);
  const WindowAsks asks(*session);
  session->command(Command::ExtractText);
  // The picture is plain white, so the right answer is the toast saying that nothing was found.
  // Reading may take far longer than a copy, hence 20 seconds at most instead of 2.
  EXPECT_TRUE(pump_until([] { return toast::panel() && toast::panel()->accessibleName() == "No text found."; }, 20s));
  EXPECT_FALSE(asks.close);
}

TEST_F(EditorCommands, DialogsAndAlertsSpeakKorean) {
  // The language has to be set before the dialogs are built, as their labels are chosen from it.
  platform::Defaults::standard().set_string_array("AppleLanguages", {"ko-KR"});
  struct English {
    // This sets English outright instead of the earlier value, since tests that look widgets up by
    // their English names depend on it.
    ~English() { platform::Defaults::standard().set_string_array("AppleLanguages", {"en"}); }
  } restore;
  auto session = editing(plain(300, 200));

  QStringList seen;
  // The texts are gathered in a fixed order: both field names, both buttons, then the alert's
  // text, reason and button. The comparison below relies on that order.
  Modals dialogs({[&](QWidget *modal) {
                    for (QLineEdit *edit : modal->findChildren<QLineEdit *>()) seen << edit->accessibleName();
                    for (QPushButton *push : modal->findChildren<QPushButton *>()) seen << push->text();
                    modal->findChildren<QLineEdit *>().at(0)->setText("-1");
                    modal->findChildren<QPushButton *>().front()->click();
                  },
                  [&](QWidget *modal) {
                    auto *box = qobject_cast<QMessageBox *>(modal);
                    ASSERT_NE(box, nullptr);
                    seen << box->text() << box->informativeText() << box->buttons().front()->text();
                    box->buttons().front()->click();
                  }});
  session->command(Command::Resize);
  EXPECT_TRUE(dialogs.all_answered());
  // The alert's heading and button are translated, while the reason "Invalid width" stays in
  // English.
  EXPECT_EQ(seen, QStringList({QString::fromUtf8("너비 (px)"), QString::fromUtf8("높이 (px)"),
                               QString::fromUtf8("변경"), QString::fromUtf8("취소"),
                               QString::fromUtf8("작업을 완료할 수 없습니다"), "Invalid width",
                               QString::fromUtf8("확인")}));

  // The panel is only built, not run, so no modal answer is needed. Its pop-up is reached through
  // formats(), because format_popup() looks for the English name.
  SavePanel panel(capture_proposal("a.png", std::nullopt), true);
  EXPECT_EQ(panel.formats()->accessibleName(), QString::fromUtf8("이미지 형식"));
}
