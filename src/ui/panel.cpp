/*
 * Builds the panel's content as a tree of widgets at fixed positions, from the state of the recent
 * store and the hotkeys at the moment of the call. panel_content stacks the header, the capture
 * tiles, the heading of the recent list and then either a message or the scrolling rows. The
 * view's height comes from the same row count the list uses, so the coordinates in the helpers and
 * the height formula have to change together. Closures copy the path or kind they need, because
 * the list they were built from is local to one build.
 */
#include "ui/panel.h"

#include "capture/destination.h"
#include "editor/ui/open.h"
#include "hotkeys/hotkeys.h"
#include "prefs/prefs.h"
#include "recent/recent.h"
#include "toast/toast.h"
#include "ui/controls/controls.h"
#include "ui/controls/symbols.h"
#include "ui/menus.h"
#include "ui/preferences/window.h"
#include "ui/thumbnails.h"
#include "ui/ui.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <array>

namespace ui {
namespace {

using controls::caption;
using controls::glyph;

// Font weights between regular and medium, as the panel's design asks for them.
constexpr auto kMedium = QFont::Medium;
constexpr auto kTileWeight = QFont::Weight(478);
constexpr auto kRowWeight = QFont::Weight(465);

// The accent of the Area tile.
const QColor kTeal(48, 176, 199);

// The distance from one row to the next; a row button is 42 high, which leaves a gap of one pixel.
constexpr int kRowHeight = 43;
// The 374-pixel scroll area less the scroller's 6, so the action buttons at the right are not cut
// off when the scroller is there.
constexpr int kDocumentWidth = 368;

// The English name is also the tile's object name, by which focus is found again after a rebuild,
// so it has to be unique within the panel.
struct Tile {
  std::string_view english, korean, symbol;
  app::CaptureKind kind;
  char key;
};
constexpr std::array<Tile, 4> kTiles = {{
    {"Area", "영역", "viewfinder", app::CaptureKind::Area, '4'},
    {"Window", "윈도우", "macwindow", app::CaptureKind::Window, 'W'},
    {"Full screen", "전체 화면", "display", app::CaptureKind::Full, '3'},
    {"Scrolling", "스크롤", "arrow.up.and.down", app::CaptureKind::Scroll, '5'},
}};

QString tr2(std::string_view english, std::string_view korean) { return QString::fromStdString(prefs::text(english, korean)); }

QColor secondary_colour() { return QApplication::palette().color(QPalette::PlaceholderText); }

// The last component of the path, or the whole path when it has none.
std::string file_name(const std::string &path) {
  const std::string name = std::filesystem::path(path).filename().string();
  // A path ending in a slash has an empty last component; the whole path is shown then, so a row
  // is never left without a name.
  return name.empty() || name == "." || name == ".." ? path : name;
}

void header(QWidget *view) {
  // The brand mark keeps its own colours; the glyph that stands in for it is tinted like the others.
  const QIcon mark = has_symbol("BrandMarkCapture") ? QIcon(QStringLiteral(":/symbols/BrandMarkCapture.svg")) : symbol("viewfinder");
  if (!mark.isNull()) glyph(view, mark, 16, 14, 29, 29);
  caption(view, "Tovrane Capture", false, 16, kMedium, 53, 18, 195, 24);

  QToolButton *settings = controls::icon_button("gearshape", tr2("Settings", "설정"), [](QObject *) {
    dismiss_panel();
    preferences::show();
  });
  settings->setParent(view);
  settings->setGeometry(315, 14, 31, 28);

  QToolButton *more = controls::icon_button("ellipsis", tr2("More", "더 보기"), [](QObject *sender) {
    auto *button = qobject_cast<QWidget *>(sender);
    if (!button) return;
    // Lives on the stack: popup_under returns only once the menu has closed, so the menu outlasts
    // its use. The panel is not dismissed first, as the button gives the menu its position.
    const std::unique_ptr<QMenu> menu = commands_menu();
    controls::popup_under(button, menu.get());
  });
  more->setParent(view);
  more->setGeometry(350, 14, 31, 28);
}

// What a tile shows beside its name: its shortcut, "Unavailable", or nothing.
struct TileText {
  QString label, shortcut;
  bool active = false;
};

TileText tile_text(const Tile &tile) {
  TileText text;
  text.label = tr2(tile.english, tile.korean);
  const uint8_t chord = hotkeys::choice(tile.kind);
  text.active = hotkeys::ACTIVE.has(tile.kind);
  // A chord that is chosen but missing from ACTIVE reads "Unavailable"; one that is switched off
  // leaves the text empty, and the width test in tiles() skips it.
  if (chord != hotkeys::kChordOff)
    text.shortcut = text.active ? QString::fromStdString(hotkeys::shortcut_text(chord, tile.key)) : tr2("Unavailable", "사용 불가");
  return text;
}

QFont sized(QFont font, int pixels, QFont::Weight weight) {
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

// Shortcuts are 12 pixels high, "Unavailable" 10, on every tile alike.
int shortcut_pixels(const TileText &text) { return text.active ? 12 : 10; }

// Where a tile's shortcut goes on the line of its name: from the usual column, or further left
// where the name leaves room, to the tile's right margin.
int shortcut_left(const QString &label, const QFont &base) {
  // A name 40 pixels wide puts the shortcut at 36 + 40 + 4 = 80, leaving 100 pixels up to the
  // margin at 180. From a width of 78 on, the result stays at 118.
  const int label_width = std::min(QFontMetrics(sized(base, 13, kTileWeight)).horizontalAdvance(label), 85);
  return std::min(118, 36 + label_width + 4);
}

void tiles(QWidget *view) {
  std::array<TileText, kTiles.size()> texts;
  // All texts are collected before any tile is built, because a single long shortcut changes the
  // layout of all four.
  for (size_t k = 0; k < kTiles.size(); ++k) texts[k] = tile_text(kTiles[k]);
  // Key names are longer than key glyphs: where one shortcut does not fit on the line of its name,
  // every shortcut goes under its name, so the four keep one size and one place.
  const QFont base = QApplication::font();
  // A shortcut exactly as wide as its space still counts as fitting: at a left edge of 80, 100
  // pixels stay on the line and 101 move every shortcut below its name.
  bool one_line = true;
  for (const TileText &text : texts)
    if (!text.shortcut.isEmpty() &&
        QFontMetrics(sized(base, shortcut_pixels(text), QFont::Normal)).horizontalAdvance(text.shortcut) >
            180 - shortcut_left(text.label, base))
      one_line = false;

  for (size_t k = 0; k < kTiles.size(); ++k) {
    const Tile &tile = kTiles[k];
    const TileText &text = texts[k];
    controls::RowButton *button = controls::row_button(text.label, [kind = tile.kind](QObject *) {
      dismiss_panel();
      if (hooks().start_capture) hooks().start_capture(kind);
    });
    button->setObjectName(QString::fromUtf8(tile.english.data(), qsizetype(tile.english.size())));
    button->setParent(view);
    // Two columns, filled row by row: index 2 lands at x 12, y 91 and index 3 at x 200, y 91.
    button->setGeometry(k % 2 == 0 ? 12 : 200, 55 + 36 * int(k / 2), 184, 34);
    button->setAccessibleDescription(text.shortcut);
    button->setToolTip(text.label + " · " + text.shortcut);

    // The accent goes by position, so it belongs to whichever tile stands first in kTiles.
    glyph(button, k == 0 ? symbol(tile.symbol, kTeal) : symbol(tile.symbol), 8, 8, 19, 18);
    QLabel *name = one_line ? caption(button, text.label, false, 13, kTileWeight, 36, 7, 85, 20)
                            : caption(button, text.label, false, 13, kTileWeight, 36, 2, 140, 16);
    // caption() sets the text as accessible name; it is cleared because the button itself already
    // carries the label as its name and the shortcut as its description.
    name->setAccessibleName({});
    const int left = one_line ? shortcut_left(text.label, base) : 36;
    QLabel *keys = one_line ? caption(button, text.shortcut, true, shortcut_pixels(text), QFont::Normal, left, 8, 180 - left, 18)
                            : caption(button, text.shortcut, true, shortcut_pixels(text), QFont::Normal, left, 18, 180 - left, 14);
    keys->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    keys->setAccessibleName({});
  }
}

void recent_header(QWidget *view, const std::vector<std::string> &shown) {
  controls::divider(view, 19, 136, 360);
  caption(view, tr2("Recent captures", "최근 캡처"), false, 13, kMedium, 20, 151, 200, 20);
  QToolButton *folder = controls::icon_button("folder", tr2("Open Capture Folder", "캡처 폴더 열기"), [](QObject *) {
    dismiss_panel();
    capture::open_folder();
  });
  folder->setParent(view);
  folder->setGeometry(350, 144, 30, 28);
  // Runs on every build, also with an empty list, and before rows() asks for the thumbnails of the
  // same paths.
  thumbnails::retain_visible(shown);
}

void empty_state(QWidget *view) {
  const recent::Store &store = recent::STORE;
  QString message;
  // Loading is tested before the error, so a new attempt reads as loading even while an earlier
  // error is still stored.
  if (store.loading) message = tr2("Loading recent files…", "최근 파일을 읽는 중…");
  else if (!store.error) message = tr2("No captures saved yet", "아직 저장된 캡처가 없습니다");
  else message = tr2("Couldn’t load recent files", "최근 파일을 읽을 수 없습니다");
  const QIcon icon = symbol(store.error ? "exclamationmark.triangle" : "photo.on.rectangle.angled", secondary_colour());
  if (!icon.isNull()) glyph(view, icon, 21, 188, 20, 19);
  QLabel *text = caption(view, message, true, 12, QFont::Normal, 50, 188, 260, 19);
  if (store.error) {
    // The visible sentence stays general; the stored reason is given only as the tool tip.
    text->setToolTip(QString::fromStdString(*store.error));
    QPushButton *retry = controls::button(tr2("Retry", "재시도"), [](QObject *) { recent::refresh(); });
    retry->setParent(view);
    retry->setGeometry(313, 183, 66, 25);
  }
}

// A thin scroller drawn over the rows' right margin, as the list leaves no room beside them.
constexpr const char *kScrollerStyle =
    "QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
    "QScrollBar::handle:vertical { background: rgba(128, 128, 128, 150); border-radius: 3px; min-height: 24px; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }";

void rows(QWidget *view, const std::vector<std::string> &shown) {
  const size_t n = shown.size();
  auto *scroll = new QScrollArea(view);
  scroll->setObjectName("recent-list");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Three rows fill the 129-pixel area exactly, so scrolling starts with the fourth, when the
  // document is 172 high.
  scroll->setVerticalScrollBarPolicy(n > 3 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  scroll->verticalScrollBar()->setStyleSheet(kScrollerStyle);
  scroll->setGeometry(12, 173, 374, list_height(n));
  scroll->viewport()->setAutoFillBackground(false);

  QWidget *document = controls::canvas(kDocumentWidth, kRowHeight * double(n));
  document->setAutoFillBackground(false);
  for (size_t j = 0; j < n; ++j) {
    const std::string &p = shown[j];
    const QString name = path_text(file_name(p));
    const int top = kRowHeight * int(j);

    // `p` is captured by value: it refers into a vector that is gone once panel_content returns.
    controls::RowButton *row = controls::row_button(name, [p](QObject *) { recent_row(p); });
    // Named after the path and not the position, so focus returns to the same file when a rebuild
    // has moved its row; the prefix tells the row from its action button.
    row->setObjectName("open-" + path_text(p));
    row->setParent(document);
    row->setGeometry(0, top, kDocumentWidth - 34, 42);
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    // With the row as context object the connection ends when the row is deleted. The position
    // arrives in the row's own coordinates and has to be mapped to the screen.
    QObject::connect(row, &QWidget::customContextMenuRequested, row, [p, row](const QPoint &at) {
      const std::unique_ptr<QMenu> menu = recent_menu(p);
      menu->exec(row->mapToGlobal(at));
    });

    // Starts with a generic picture for the kind of file; this label and the detail line are then
    // handed to thumbnails::load.
    QLabel *thumbnail = glyph(row, symbol(is_image(p) ? "photo" : "play.rectangle", secondary_colour()), 8, 5, 44, 32);
    // Sizes are rounded to whole pixels with halves going up, so 12.5 becomes 13 here and 10.5
    // becomes 11 in the detail line.
    QLabel *title = caption(row, name, false, 12.5, kRowWeight, 61, 4, kDocumentWidth - 105, 17);
    // The label may show a shortened name, so the tool tip holds the full one.
    title->setToolTip(name);
    title->setAccessibleName({});
    QLabel *detail = caption(row, QString::fromStdString(thumbnails::extension_text(p)), true, 10.5, QFont::Normal, 61,
                             23, kDocumentWidth - 105, 16);
    detail->setAccessibleName({});
    thumbnails::load(p, thumbnail, detail);

    const QString actions_text = tr2("File actions", "파일 동작");
    QToolButton *actions = controls::icon_button("ellipsis", actions_text, [p](QObject *sender) {
      auto *button = qobject_cast<QWidget *>(sender);
      if (!button) return;
      const std::unique_ptr<QMenu> menu = recent_menu(p);
      controls::popup_under(button, menu.get());
    });
    // icon_button names every button after its symbol; without a name of its own this one would
    // share "ellipsis" with the header's More button, and focus would return to the wrong place.
    actions->setObjectName("more-" + path_text(p));
    actions->setAccessibleName(actions_text + " · " + name);
    // A sibling of the row and not its child, since a RowButton makes its child widgets
    // transparent to the mouse. The row ends at 334 and this button starts at 338, so they do not
    // overlap.
    actions->setParent(document);
    actions->setGeometry(kDocumentWidth - 30, top + 6, 30, 29);
  }
  // Goes in after all rows exist; the scroll area takes ownership of the document here.
  scroll->setWidget(document);
}

} // namespace

// Two rows give 86, three or more give 129, and an empty list gets 52 for its message.
int list_height(size_t n) { return n == 0 ? 52 : int(std::min<size_t>(n, 3)) * kRowHeight; }

// 173 is the y position at which rows() places the list, and 12 is the margin below it: 237 for an
// empty list, 314 from three rows on.
int panel_height(size_t n) { return 173 + list_height(n) + 12; }

QWidget *panel_content() {
  const auto &entries = recent::STORE.entries;
  // A copy of at most kRowsShown entries, so the height, the heading and the rows all work from
  // the same list.
  const std::vector<std::string> shown(entries.begin(), entries.begin() + std::min(entries.size(), kRowsShown));
  QWidget *view = controls::canvas(kPanelWidth, panel_height(shown.size()));
  // The launch window finds its current content by this name.
  view->setObjectName("tovrane-panel");
  header(view);
  tiles(view);
  recent_header(view, shown);
  if (shown.empty()) empty_state(view);
  else rows(view, shown);
  return view;
}

// When a row's action calls this, `path` lives in that action's closure, which controls::on keeps
// alive during the call, so it stays valid even if dismissing the panel deletes the row.
void recent_row(const std::string &path) {
  dismiss_panel();
  if (is_image(path)) {
    if (const auto opened = editor::ui::open(path, false); !opened) toast::show(opened.error());
    return;
  }
  open_url(path);
}

} // namespace ui
