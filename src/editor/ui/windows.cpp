#include "editor/ui/windows.h"

#include "base/threads.h"
#include "editor/native.h"
#include "editor/ui/commands.h"
#include "editor/ui/style_settings.h"
#include "editor/ui/tools.h"
#include "platform/all_desktops.h"
#include "platform/key_names.h"
#include "prefs/prefs.h"
#include "ui/controls/symbols.h"

#include <QAction>
#include <QCloseEvent>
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
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace editor::ui {

std::map<const QWidget *, std::shared_ptr<QWidget>> WINDOWS;

namespace {

constexpr int kToolColumn = 48;
constexpr int kTopBar = 46;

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

void centre(QWidget *window) {
  QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize size = window->frameGeometry().size().expandedTo(window->size());
  window->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

QString file_title(const std::string &path) {
  const std::filesystem::path p(path);
  const std::string name = p.filename().string();
  // Names that are not UTF-8 still show, with replacement characters where bytes do not decode.
  return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

} // namespace

QSize editor_content_size(double w, double h) {
  const double width = std::min(std::max(0.8 * w + 64, 610.0), 1040.0);
  const double height = std::min(std::max(0.8 * h + 92, 430.0), 760.0);
  return QSize(int(std::lround(width)), int(std::lround(height)));
}

QSize pinned_content_size(double w, double h) {
  const double s = std::min(600.0 / std::max(w, h), 1.0);
  return QSize(int(std::lround(std::max(s * w, 120.0))), int(std::lround(std::max(s * h, 90.0))));
}

QAbstractButton *button(Canvas *canvas, int tag, const QString &title, const char *symbol, const QString &tooltip) {
  QAbstractButton *made = nullptr;
  if (symbol) {
    auto *tool = new QToolButton;
    tool->setAutoRaise(true);
    tool->setText(title);
    const QIcon icon = ::ui::symbol(symbol);
    if (!icon.isNull()) {
      tool->setIcon(icon);
      tool->setToolButtonStyle(Qt::ToolButtonIconOnly);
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
  made->setFocusPolicy(Qt::NoFocus);
  QObject::connect(made, &QAbstractButton::clicked, canvas, [canvas, made] { canvas->action(made); });
  return made;
}

QAction *menu_item(Canvas *canvas, QMenu *menu, const QString &title, int tag) {
  QAction *item = menu->addAction(title);
  item->setProperty("tag", tag);
  QObject::connect(item, &QAction::triggered, canvas, [canvas, item] { canvas->action(item); });
  return item;
}

// ---- Editor window ----

EditorChrome::EditorChrome(Canvas *canvas, QSize content) : canvas_(canvas) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setMinimumSize(610, 430);
  resize(content);
  setAutoFillBackground(true);
  const int W = content.width();

  scroll_ = new QScrollArea(this);
  scroll_->setGeometry(kToolColumn, kTopBar, W - kToolColumn, content.height() - kTopBar);
  scroll_->setWidgetResizable(false);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QPalette under = scroll_->palette();
  under.setColor(QPalette::Window, QColor(0x9a, 0x9a, 0x9a));
  scroll_->setPalette(under);
  scroll_->setBackgroundRole(QPalette::Window);
  scroll_->setWidget(canvas);
  scroll_->viewport()->installEventFilter(this);

  // The tool column.
  for (size_t i = 0; i < TOOLS.size(); ++i) {
    const ToolRow &row = TOOLS[i];
    const QString label = qs(prefs::ko() ? row.korean : row.english);
    const QString tip = label + QStringLiteral(" (") + QChar(QLatin1Char(row.letter)) + QStringLiteral(")");
    const std::string symbol(row.symbol);
    QAbstractButton *b = button(canvas, int(i), label, symbol.c_str(), tip);
    b->setCheckable(true);
    b->setChecked(i == canvas->session.tool);
    b->setParent(this);
    b->setGeometry(6, 53 + 31 * int(i), 36, 29);
    canvas->tool_buttons.push_back(b);
  }
  QAbstractButton *insert = button(canvas, tag(Command::InsertImage), tr2("Insert image", "이미지 삽입"),
                                   "photo.badge.plus", keys("Insert Image (⇧⌘I)", "이미지 삽입 (⇧⌘I)"));
  insert->setParent(this);
  insert->setGeometry(6, 363, 36, 29);

  // The top bar, left group.
  QAbstractButton *undo = button(canvas, tag(Command::Undo), tr2("Undo", "실행 취소"), "arrow.uturn.backward",
                                 keys("Undo (⌘Z)", "실행 취소 (⌘Z)"));
  undo->setParent(this);
  undo->setGeometry(8, 9, 32, 28);
  QAbstractButton *redo = button(canvas, tag(Command::Redo), tr2("Redo", "다시 실행"), "arrow.uturn.forward",
                                 keys("Redo (⇧⌘Z)", "다시 실행 (⇧⌘Z)"));
  redo->setParent(this);
  redo->setGeometry(42, 9, 32, 28);

  auto *image = new QPushButton(tr2("Image", "이미지"), this);
  image->setFocusPolicy(Qt::NoFocus);
  image->setGeometry(82, 10, 92, 27);
  auto *image_menu = new QMenu(image);
  menu_item(canvas, image_menu, tr2("Rotate Left", "왼쪽으로 회전"), tag(Command::RotateLeft));
  menu_item(canvas, image_menu, tr2("Rotate Right", "오른쪽으로 회전"), tag(Command::RotateRight));
  menu_item(canvas, image_menu, tr2("Resize…", "크기 변경…"), tag(Command::Resize));
  menu_item(canvas, image_menu, tr2("Insert Image…", "이미지 삽입…"), tag(Command::InsertImage));
  menu_item(canvas, image_menu, tr2("Copy Annotation Color Code", "주석 색상 코드 복사"), tag(Command::CopyColorCode));
  image->setMenu(image_menu);

  QAbstractButton *style = button(canvas, tag(Command::Style), tr2("Style…", "스타일…"), nullptr,
                                  tr2("Color, stroke and tool options", "색상, 선 두께 및 도구 옵션"));
  style->setParent(this);
  style->setGeometry(178, 9, 83, 28);
  QAbstractButton *apply = button(canvas, tag(Command::ApplyCrop), tr2("Apply Crop", "자르기 적용"), nullptr,
                                  keys("Apply Crop (↩)", "자르기 적용 (↩)"));
  apply->setParent(this);
  apply->setGeometry(263, 9, 90, 28);

  // The right group keeps its distances from the right edge.
  const QString zoom_out = tr2("Zoom Out", "축소");
  const QString fit = tr2("Fit", "맞춤");
  const QString zoom_in = tr2("Zoom In", "확대");
  const QString copy = tr2("Copy", "복사");
  const QString save = tr2("Save…", "저장…");
  QAbstractButton *out = button(canvas, tag(Command::ZoomOut), zoom_out, "minus.magnifyingglass", zoom_out);
  QAbstractButton *label = button(canvas, tag(Command::Fit), fit, nullptr, fit);
  QAbstractButton *in = button(canvas, tag(Command::ZoomIn), zoom_in, "plus.magnifyingglass", zoom_in);
  QAbstractButton *copy_button = button(canvas, tag(Command::Copy), copy, nullptr, copy);
  QAbstractButton *save_button = button(canvas, tag(Command::Save), save, nullptr, save);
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

  if (!canvas->undo_button) canvas->undo_button = undo;
  if (!canvas->redo_button) canvas->redo_button = redo;
  if (!canvas->zoom_label) canvas->zoom_label = label;
  if (!canvas->apply_crop_button) canvas->apply_crop_button = apply;
}

void EditorChrome::place_right_group() {
  for (const auto &[control, distance] : right_group_) control->move(width() - distance, 9);
}

void EditorChrome::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  scroll_->setGeometry(kToolColumn, kTopBar, std::max(0, width() - kToolColumn), std::max(0, height() - kTopBar));
  place_right_group();
}

bool EditorChrome::eventFilter(QObject *watched, QEvent *event) {
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) canvas_->resized();
  return QWidget::eventFilter(watched, event);
}

void EditorChrome::keyPressEvent(QKeyEvent *event) {
  if ((event->modifiers() & Qt::ControlModifier) && canvas_->keyboard(*event)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void EditorChrome::closeEvent(QCloseEvent *event) {
  canvas_->finish_label(false);
  QWidget::closeEvent(event);
  if (event->isAccepted()) canvas_->closing(this);
}

// ---- Pinned window ----

PinWindow::PinWindow(Canvas *canvas, QSize content) : canvas_(canvas) {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_DeleteOnClose, false);
  setMinimumSize(90, 60);
  resize(content);
  canvas->setParent(this);
  canvas->setGeometry(rect());

  QAbstractButton *close = button(canvas, tag(Command::Close), tr2("Close", "닫기"), "xmark.circle.fill",
                                  tr2("Close pinned image (Esc)", "핀 이미지 닫기 (Esc)"));
  close->setParent(canvas);
  close->setGeometry(4, 4, 24, 24);
  close->setCursor(Qt::ArrowCursor);

  auto *menu = new QMenu(canvas);
  menu_item(canvas, menu, tr2("Copy Image", "이미지 복사"), tag(Command::Copy));
  menu_item(canvas, menu, tr2("Save PNG…", "PNG 저장…"), tag(Command::Save));
  menu_item(canvas, menu, tr2("Extract Text", "텍스트 추출"), tag(Command::ExtractText));
  menu_item(canvas, menu, tr2("Close", "닫기"), tag(Command::Close));
  canvas->context_menu = menu;

  // Without a frame the window manager offers no edge to resize by: a grip in the corner does.
  grip_ = new QSizeGrip(this);
  grip_->resize(grip_->sizeHint());
}

void PinWindow::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  canvas_->setGeometry(rect());
  grip_->move(width() - grip_->width(), height() - grip_->height());
  grip_->raise();
}

void PinWindow::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  platform::show_on_all_desktops(this, true);
}

void PinWindow::closeEvent(QCloseEvent *event) {
  QWidget::closeEvent(event);
  if (event->isAccepted()) canvas_->closing(this);
}

// ---- Opening ----

base::Status open_window(Source source, bool pinned, prefs::FolderHandle lease, editor::document::Document document) {
  if (!base::is_main_thread()) return base::message("Editor windows must open on the main thread");
  const raster::SharedImage base_image = document.image ? document.image : std::make_shared<const raster::RgbaImage>();
  auto shown = editor::native::display_image(*base_image);
  if (!shown) return shown.failure();
  const double w = double(base_image->width);
  const double h = double(base_image->height);
  const QSize content = pinned ? pinned_content_size(w, h) : editor_content_size(w, h);
  const StartingStyle starting = read_starting_style();

  QString title;
  if (const std::string *path = source.path()) {
    title = file_title(*path);
  } else {
    title = QString::fromStdString(std::get<Source::Capture>(source.from).name);
  }

  Session session{std::move(document), std::move(source), std::nullopt, std::move(*shown), std::move(lease), 0,
                  std::nullopt, std::nullopt, starting.style, pinned, starting.tool};
  auto *canvas = new Canvas(std::move(session));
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
  WINDOWS[window] = keep(window);

  canvas->layout_image();
  canvas->sync_buttons();
  window->show();
  // The scaled picture is made while the window manager maps the window, so the first paint
  // only copies it.
  canvas->prepare();
  window->raise();
  window->activateWindow();
  canvas->setFocus(Qt::ActiveWindowFocusReason);
  return {};
}

void forget_window(const QWidget *address) { WINDOWS.erase(address); }

Canvas *canvas_of(const QWidget *window) {
  if (const auto *chrome = qobject_cast<const EditorChrome *>(window)) return chrome->canvas();
  if (const auto *pin = qobject_cast<const PinWindow *>(window)) return pin->canvas();
  return nullptr;
}

} // namespace editor::ui
