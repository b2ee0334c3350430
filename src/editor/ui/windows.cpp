/*
 * Builds editor and pinned windows around a canvas that owns its session, and manages their
 * lifetime. open_window prepares the picture, creates the session and canvas, hands the canvas to
 * a new window, and registers the window in WINDOWS before showing it. Buttons and menu items
 * carry a "tag" property and pass themselves to the session's action; in the editor window, the
 * session's changed signal then refreshes the controls. An accepted close posts a task that erases
 * the WINDOWS entry, whose deleter in turn defers the deletion to the event loop.
 */
#include "editor/ui/windows.h"

#include "base/threads.h"
#include "editor/native.h"
#include "editor/ui/commands.h"
#include "editor/ui/style_settings.h"
#include "editor/ui/titles.h"
#include "editor/ui/tools.h"
#include "platform/all_desktops.h"
#include "platform/key_names.h"
#include "prefs/prefs.h"
#include "ui/controls/symbols.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QSizeGrip>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

namespace editor::ui {

// Holds the owning reference to each window; the canvas and the controls belong to the window as
// its Qt children.
std::map<const QWidget *, std::shared_ptr<QWidget>> WINDOWS;

namespace {

// The constructor and resizeEvent both place the scroll area by these two sizes.
constexpr int kToolColumn = 48;
constexpr int kTopBar = 46;

// The length is passed along because a string_view need not end in a null.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
QString tr2(std::string_view english, std::string_view korean) { return qs(prefs::text(english, korean)); }
QString keys(std::string_view english, std::string_view korean) {
  return qs(platform::key_text(prefs::text(english, korean)));
}

// Windows leave through the event loop, never while one of their own events is being delivered.
std::shared_ptr<QWidget> keep(QWidget *window) {
  // A window still open when the application object is gone is left to the end of the process.
  return std::shared_ptr<QWidget>(window, [](QWidget *w) {
    if (QCoreApplication::instance()) w->deleteLater();
  });
}

// Uses the screen under the mouse pointer, else the primary one; with no screen the window stays
// where it is. A 610 x 430 window on a free area of 1920 x 1080 at the origin goes to (655, 325).
void centre(QWidget *window) {
  QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize size = window->frameGeometry().size().expandedTo(window->size());
  window->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

// Calls `then` once the window's first frame is on screen. The first paint comes when the window is
// mapped inside the window manager's frame, before that frame is shown; the window manager hands
// the window the keyboard once the frame is shown. So: after the first paint and the activation,
// whichever comes last. A window that never gets the keyboard counts as shown a moment after its
// first paint, and one closed before that as it goes.
class FirstFrame : public QObject {
public:
  // Being a child of the window, this object is destroyed with it, which also ends the timer and
  // any queued call. It must be created before the window is shown, or the first paint could be
  // missed.
  FirstFrame(QWidget *window, QWidget *canvas, std::function<void()> then) : QObject(window), then_(std::move(then)) {
    window->installEventFilter(this);
    canvas->installEventFilter(this);
  }
  // Covers a window destroyed before its first frame counted as shown. The window is itself being
  // destroyed at this point, so the callback must not use it.
  ~FirstFrame() override { run(); }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // Once the callback has been taken, later events need no attention. The filter returns false
    // throughout, so the window and canvas still receive their events.
    if (!then_) return false;
    // Only these two objects are watched, so a paint that is not the window's own is the canvas's.
    // painted_ keeps later paints from starting more timers.
    if (event->type() == QEvent::Paint && watched != parent() && !painted_) {
      painted_ = true;
      QTimer::singleShot(kWithoutKeyboard, this, [this] { run(); });
    } else if (event->type() == QEvent::WindowActivate && watched == parent()) {
      active_ = true;
    } else {
      return false;
    }
    // After the paint being delivered.
    if (painted_ && active_) QMetaObject::invokeMethod(this, [this] { run(); }, Qt::QueuedConnection);
    return false;
  }

private:
  static constexpr std::chrono::milliseconds kWithoutKeyboard{250};

  // The callback is moved out and the member cleared before the call, so it runs once even though
  // the timer, several queued calls and the destructor may all arrive here. The explicit clearing
  // matters because a moved-from std::function has an unspecified content.
  void run() {
    if (auto then = std::move(then_)) {
      then_ = nullptr;
      then();
    }
  }

  std::function<void()> then_;
  bool painted_ = false;
  bool active_ = false;
};

QString file_title(const std::string &path) {
  const std::filesystem::path p(path);
  const std::string name = p.filename().string();
  // Names that are not UTF-8 still show, with replacement characters where bytes do not decode.
  return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

} // namespace

// Takes 80 % of the image plus a fixed margin, within limits: 1000 x 600 gives 864 x 572, and 100
// x 100 gives 610 x 430. The lower limits match the minimum size the editor window sets.
QSize editor_content_size(double w, double h) {
  const double width = std::min(std::max(0.8 * w + 64, 610.0), 1040.0);
  const double height = std::min(std::max(0.8 * h + 92, 430.0), 760.0);
  return QSize(int(std::lround(width)), int(std::lround(height)));
}

// Shrinks the longer side to 600 but never enlarges. 1200 x 300 gives 600 x 150; 1200 x 60 would
// give 600 x 30 and is raised to 600 x 90, so very narrow images lose their proportions. An empty
// image gives 120 x 90, since the infinite quotient is limited to 1.
QSize pinned_content_size(double w, double h) {
  const double s = std::min(600.0 / std::max(w, h), 1.0);
  return QSize(int(std::lround(std::max(s * w, 120.0))), int(std::lround(std::max(s * h, 90.0))));
}

// The button comes back without a parent or position; the caller must give it both.
QAbstractButton *button(Session *session, int tag, const QString &title, const char *symbol, const QString &tooltip) {
  QAbstractButton *made = nullptr;
  if (symbol) {
    auto *tool = new QToolButton;
    tool->setAutoRaise(true);
    tool->setText(title);
    const QIcon icon = ::ui::symbol(symbol);
    if (!icon.isNull()) {
      tool->setIcon(icon);
      tool->setToolButtonStyle(Qt::ToolButtonIconOnly);
      // sync_buttons reads this property to draw the glyph again in another colour; a button that
      // fell back to its title has none and is skipped there.
      tool->setProperty("symbol", QString::fromLatin1(symbol));
    } else {
      tool->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    made = tool;
  } else {
    made = new QPushButton(title);
  }
  made->setProperty("tag", tag);
  made->setToolTip(tooltip);
  made->setAccessibleName(tooltip);
  // A click must not take the keyboard away from the canvas.
  made->setFocusPolicy(Qt::NoFocus);
  // The session is the connection's context object, so the connection ends with the session and
  // the captured pointer is not used after that.
  QObject::connect(made, &QAbstractButton::clicked, session, [session, made] { session->action(made); });
  return made;
}

// The menu owns the new item. As with the buttons, the session is the context object of the
// connection.
QAction *menu_item(Session *session, QMenu *menu, const QString &title, int tag) {
  QAction *item = menu->addAction(title);
  item->setProperty("tag", tag);
  QObject::connect(item, &QAction::triggered, session, [session, item] { session->action(item); });
  return item;
}

// ---- Editor window ----

EditorChrome::EditorChrome(Canvas *canvas, QSize content) : canvas_(canvas) {
  Session *session = &canvas->session();
  // WINDOWS owns the window; if Qt deleted it on close as well, it would be deleted twice.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setMinimumSize(610, 430);
  resize(content);
  setAutoFillBackground(true);
  const int W = content.width();

  scroll_ = new QScrollArea(this);
  scroll_->setGeometry(kToolColumn, kTopBar, W - kToolColumn, content.height() - kTopBar);
  // The canvas keeps its own size, which may exceed the viewport; the scroll bars then appear.
  scroll_->setWidgetResizable(false);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QPalette under = scroll_->palette();
  under.setColor(QPalette::Window, QColor(0x9a, 0x9a, 0x9a));
  scroll_->setPalette(under);
  scroll_->setBackgroundRole(QPalette::Window);
  // From here the scroll area owns the canvas.
  scroll_->setWidget(canvas);
  scroll_->viewport()->installEventFilter(this);

  // The tool column.
  for (size_t i = 0; i < TOOLS.size(); ++i) {
    const ToolRow &row = TOOLS[i];
    const QString label = qs(prefs::ko() ? row.korean : row.english);
    const QString tip = label + QStringLiteral(" (") + QChar(QLatin1Char(row.letter)) + QStringLiteral(")");
    const std::string symbol(row.symbol);
    // The row number serves as the command, and sync_buttons compares the same number with the
    // session's tool.
    QAbstractButton *b = button(session, int(i), label, symbol.c_str(), tip);
    b->setCheckable(true);
    b->setParent(this);
    b->setGeometry(6, 53 + 31 * int(i), 36, 29);
    tool_buttons_.push_back(b);
  }
  QAbstractButton *insert = button(session, tag(Command::InsertImage), tr2("Insert image", "이미지 삽입"),
                                   "photo.badge.plus", keys("Insert Image (⇧⌘I)", "이미지 삽입 (⇧⌘I)"));
  insert->setParent(this);
  // This is the slot after the ten tools: 53 + 31 * 10 = 363. An eleventh tool row would land on
  // this button.
  insert->setGeometry(6, 363, 36, 29);

  // The top bar, left group.
  QAbstractButton *undo = button(session, tag(Command::Undo), tr2("Undo", "실행 취소"), "arrow.uturn.backward",
                                 keys("Undo (⌘Z)", "실행 취소 (⌘Z)"));
  undo->setParent(this);
  undo->setGeometry(8, 9, 32, 28);
  QAbstractButton *redo = button(session, tag(Command::Redo), tr2("Redo", "다시 실행"), "arrow.uturn.forward",
                                 keys("Redo (⇧⌘Z)", "다시 실행 (⇧⌘Z)"));
  redo->setParent(this);
  redo->setGeometry(42, 9, 32, 28);

  auto *image = new QPushButton(tr2("Image", "이미지"), this);
  image->setFocusPolicy(Qt::NoFocus);
  image->setGeometry(82, 10, 92, 27);
  // setMenu does not take ownership, so the menu is made a child of its button.
  auto *image_menu = new QMenu(image);
  menu_item(session, image_menu, tr2("Rotate Left", "왼쪽으로 회전"), tag(Command::RotateLeft));
  menu_item(session, image_menu, tr2("Rotate Right", "오른쪽으로 회전"), tag(Command::RotateRight));
  menu_item(session, image_menu, tr2("Resize…", "크기 변경…"), tag(Command::Resize));
  menu_item(session, image_menu, tr2("Insert Image…", "이미지 삽입…"), tag(Command::InsertImage));
  menu_item(session, image_menu, tr2("Copy Annotation Color Code", "주석 색상 코드 복사"), tag(Command::CopyColorCode));
  image->setMenu(image_menu);

  QAbstractButton *style = button(session, tag(Command::Style), tr2("Style…", "스타일…"), nullptr,
                                  tr2("Color, stroke and tool options", "색상, 선 두께 및 도구 옵션"));
  style->setParent(this);
  style->setGeometry(178, 9, 83, 28);
  QAbstractButton *apply = button(session, tag(Command::ApplyCrop), tr2("Apply Crop", "자르기 적용"), nullptr,
                                  keys("Apply Crop (↩)", "자르기 적용 (↩)"));
  apply->setParent(this);
  apply->setGeometry(263, 9, 90, 28);

  // The right group keeps its distances from the right edge.
  const QString zoom_out = tr2("Zoom Out", "축소");
  const QString fit = tr2("Fit", "맞춤");
  const QString zoom_in = tr2("Zoom In", "확대");
  const QString copy = tr2("Copy", "복사");
  const QString save = tr2("Save…", "저장…");
  QAbstractButton *out = button(session, tag(Command::ZoomOut), zoom_out, "minus.magnifyingglass", zoom_out);
  QAbstractButton *label = button(session, tag(Command::Fit), fit, nullptr, fit);
  QAbstractButton *in = button(session, tag(Command::ZoomIn), zoom_in, "plus.magnifyingglass", zoom_in);
  QAbstractButton *copy_button = button(session, tag(Command::Copy), copy, nullptr, copy);
  QAbstractButton *save_button = button(session, tag(Command::Save), save, nullptr, save);
  // Here x is the distance from the window's right edge to the control's left edge. At the minimum
  // width of 610, Zoom Out starts at 610 - 247 = 363, ten beyond the end of Apply Crop at 353.
  const std::pair<QAbstractButton *, QRect> right[] = {{out, {247, 9, 28, 28}},
                                                       {label, {220, 9, 55, 28}},
                                                       {in, {164, 9, 28, 28}},
                                                       {copy_button, {130, 9, 58, 28}},
                                                       {save_button, {71, 9, 64, 28}}};
  for (const auto &[control, frame] : right) {
    control->setParent(this);
    control->resize(frame.width(), frame.height());
    right_group_.emplace_back(control, frame.x());
  }
  place_right_group();

  undo_ = undo;
  redo_ = redo;
  zoom_label_ = label;
  apply_crop_ = apply;
  // A change of the pointer alone touches nothing shown here and is skipped; combined with another
  // change it still refreshes.
  connect(session, &Session::changed, this, [this](Changes what) {
    if (what != Change::pointer) sync_buttons();
  });
  connect(session, &Session::close_asked, this, &QWidget::close);
  // Sets the initial state. It has to follow the assignments above, because sync_buttons uses
  // those pointers unchecked.
  sync_buttons();
}

void EditorChrome::sync_buttons() {
  const Session &session = canvas_->session();
  // A click toggles a tool button by itself, so every button is set; the glyphs, which take longer,
  // are drawn again only when the tool changes.
  const bool new_tool = tools_shown_ != session.tool();
  // The field starts at -1, which matches no tool, so the first call colours all the glyphs.
  tools_shown_ = session.tool();
  const QColor on = palette().color(QPalette::Highlight);
  const QColor off = palette().color(QPalette::WindowText);
  for (size_t i = 0; i < tool_buttons_.size() && i < TOOLS.size(); ++i) {
    QAbstractButton *b = tool_buttons_[i];
    const bool chosen = i == session.tool();
    b->setChecked(chosen);
    const QString symbol = b->property("symbol").toString();
    if (new_tool && !symbol.isEmpty()) b->setIcon(::ui::symbol(symbol.toStdString(), chosen ? on : off));
  }
  undo_->setEnabled(!session.document().undo.empty());
  redo_->setEnabled(!session.document().redo.empty());
  // The button exists all the time but shows only while the session has a crop.
  apply_crop_->setHidden(!session.crop());
  zoom_label_->setText(QString::fromStdString(zoom_title(session.zoom())));
}

void EditorChrome::place_right_group() {
  for (const auto &[control, distance] : right_group_) control->move(width() - distance, 9);
}

void EditorChrome::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // This usually resizes the viewport too, which leads through eventFilter to the canvas.
  scroll_->setGeometry(kToolColumn, kTopBar, std::max(0, width() - kToolColumn), std::max(0, height() - kTopBar));
  place_right_group();
}

// Watches the viewport rather than the window, because a scroll bar that comes or goes changes the
// viewport while the window keeps its size.
bool EditorChrome::eventFilter(QObject *watched, QEvent *event) {
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) canvas_->resized();
  return QWidget::eventFilter(watched, event);
}

// A chord the canvas does not handle goes on to the default handling.
void EditorChrome::keyPressEvent(QKeyEvent *event) {
  if ((event->modifiers() & Qt::ControlModifier) && canvas_->keyboard(*event)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void EditorChrome::closeEvent(QCloseEvent *event) {
  // The label is finished while the window and canvas are still whole, before it is known whether
  // the close is accepted.
  canvas_->session().finish_label(false);
  QWidget::closeEvent(event);
  // A refused close leaves the window open, so it must stay in WINDOWS.
  if (event->isAccepted()) closing(this);
}

// ---- Pinned window ----

PinWindow::PinWindow(Canvas *canvas, QSize content) : canvas_(canvas) {
  Session *session = &canvas->session();
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  // As for the editor window, WINDOWS alone decides when this one is deleted.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // Smaller than the 120 x 90 a pinned window opens with at least, so the user can still shrink
  // it.
  setMinimumSize(90, 60);
  resize(content);
  // The window now owns the canvas. The button and the grip are created later and so lie above it.
  canvas->setParent(this);
  canvas->setGeometry(rect());

  // Over the picture's top-left corner.
  close_ = button(session, tag(Command::Close), tr2("Close", "닫기"), "xmark.circle.fill",
                  tr2("Close pinned image (Esc)", "핀 이미지 닫기 (Esc)"));
  close_->setParent(this);
  close_->setGeometry(4, 4, 24, 24);
  close_->setCursor(Qt::ArrowCursor);

  menu_ = new QMenu(this);
  menu_item(session, menu_, tr2("Copy Image", "이미지 복사"), tag(Command::Copy));
  menu_item(session, menu_, tr2("Save PNG…", "PNG 저장…"), tag(Command::Save));
  menu_item(session, menu_, tr2("Extract Text", "텍스트 추출"), tag(Command::ExtractText));
  menu_item(session, menu_, tr2("Close", "닫기"), tag(Command::Close));
  connect(session, &Session::close_asked, this, &QWidget::close);

  // Without a frame the window manager offers no edge to resize by: a grip in the corner does.
  grip_ = new QSizeGrip(this);
  // Only the size is set here; resizeEvent finds the position, and Qt delivers one before the
  // window first appears.
  grip_->resize(grip_->sizeHint());
}

void PinWindow::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  canvas_->setGeometry(rect());
  // The canvas fills the whole window, so the button and the grip are raised to stay visible and
  // clickable.
  close_->raise();
  grip_->move(width() - grip_->width(), height() - grip_->height());
  grip_->raise();
}

void PinWindow::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // open_window makes this call with false before the window is shown; this one, with true,
  // follows each show event.
  platform::show_on_all_desktops(this, true);
}

void PinWindow::closeEvent(QCloseEvent *event) {
  QWidget::closeEvent(event);
  if (event->isAccepted()) closing(this);
}

void PinWindow::contextMenuEvent(QContextMenuEvent *event) {
  // The canvas leaves its secondary clicks to its window.
  menu_->exec(event->globalPos());
  // Accepting keeps the event from travelling on to a parent.
  event->accept();
}

// ---- Opening ----

base::Status open_window(Source source, bool pinned, prefs::FolderHandle lease, editor::document::Document document,
                         std::function<void()> on_screen) {
  if (!base::is_main_thread()) return base::message("Editor windows must open on the main thread");
  // A document without an image gets an empty picture, so the code below never meets a null
  // pointer.
  const raster::SharedImage base_image = document.image ? document.image : std::make_shared<const raster::RgbaImage>();
  auto shown = editor::native::display_image(base_image);
  // Nothing has been built yet, so a failure leaves nothing to clean up.
  if (!shown) return shown.failure();
  const double w = double(base_image->width);
  const double h = double(base_image->height);
  const QSize content = pinned ? pinned_content_size(w, h) : editor_content_size(w, h);
  const StartingStyle starting = read_starting_style();

  // The title must be taken before `source` is moved into the session below.
  QString title;
  if (const std::string *path = source.path()) {
    title = file_title(*path);
  } else {
    title = QString::fromStdString(std::get<Source::Capture>(source.from).name);
  }

  // The document, source and lease are moved from here on and must not be read again in this
  // function. The canvas has no owner until the window below adopts it.
  auto *canvas = new Canvas(std::make_unique<Session>(std::move(document), std::move(source), std::move(lease), starting,
                                                     pinned, std::move(*shown)));
  canvas->resize(content);

  QWidget *window = nullptr;
  if (pinned) {
    window = new PinWindow(canvas, content);
    platform::show_on_all_desktops(window, false);
  } else {
    window = new EditorChrome(canvas, content);
  }
  window->setWindowTitle(title);
  centre(window);
  // Registered before it is shown, so that a close at any later moment finds the entry to remove.
  WINDOWS[window] = keep(window);
  // Installed before show() so that it sees the first paint; the window owns it.
  if (on_screen) new FirstFrame(window, canvas, std::move(on_screen));

  canvas->layout_image();
  // The picture is scaled on a thread while the window is shown and mapped.
  canvas->prepare();
  window->show();
  window->raise();
  window->activateWindow();
  // The buttons refuse the focus, so the canvas is given it explicitly to receive the keys.
  canvas->setFocus(Qt::ActiveWindowFocusReason);
  return {};
}

// Called from inside a close event, so the removal is posted rather than done at once. The task
// uses the address only as a key and never follows it; a second close of the same window finds no
// entry and does nothing.
void closing(QWidget *window) {
  if (!window) return;
  const QWidget *address = window;
  base::post_main([address] { forget_window(address); });
}

// The deleter runs when the last reference goes, so a copy of the shared pointer held elsewhere
// would keep the window alive.
void forget_window(const QWidget *address) { WINDOWS.erase(address); }

// qobject_cast yields null for a null pointer or another class, so both end in the null result.
Canvas *canvas_of(const QWidget *window) {
  if (const auto *chrome = qobject_cast<const EditorChrome *>(window)) return chrome->canvas();
  if (const auto *pin = qobject_cast<const PinWindow *>(window)) return pin->canvas();
  return nullptr;
}

} // namespace editor::ui
