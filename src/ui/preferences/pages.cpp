// The four pages of the settings window and where their rows sit.

#include "ui/preferences/window.h"

#include "base/changed.h"
#include "capture/destination.h"
#include "hotkeys/hotkeys.h"
#include "platform/bundle.h"
#include "platform/defaults.h"
#include "platform/place_names.h"
#include "prefs/capture_folder.h"
#include "prefs/prefs.h"
#include "report/log.h"
#include "report/problem_report.h"
#include "toast/toast.h"
#include "ui/controls/controls.h"
#include "ui/preferences/rows.h"
#include "ui/preferences/table.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ui::preferences {
namespace {

// Parents the control first because its geometry is relative to the parent. setParent() leaves a
// widget hidden, so one added to a canvas already on screen needs an explicit show(); under a
// hidden canvas it appears together with the canvas. Each of the four numbers is rounded on its
// own.
void place(QWidget *parent, QWidget *control, double x, double y, double width, double height) {
  control->setParent(parent);
  control->setGeometry(int(std::lround(x)), int(std::lround(y)), int(std::lround(width)), int(std::lround(height)));
  if (parent->isVisible()) control->show();
}

// Weight 0.23 sits exactly on an anchor of font_weight() and gives 500. The frame is fixed, so a
// longer title is cut with an ellipsis by caption() instead of pushing the rows down.
void title(QWidget *canvas, const QString &text) {
  caption(canvas, text, false, 18, 0.23, 24, 77, 504, 27);
}

// Returns the label because some callers go on changing it: general() elides the folder path in
// the middle, and shortcuts() turns on word wrap.
QLabel *note(QWidget *canvas, const QString &text, double x, double y, double width, double height) {
  return caption(canvas, text, true, 12, 0, x, y, width, height);
}

// The identifier becomes the object name. The button has no parent until place() hands it to the
// canvas, which then owns it.
QPushButton *push(QWidget *canvas, const QString &text, const char *identifier, ui::controls::Action action, double x,
                  double y, double width, double height) {
  QPushButton *button = ui::controls::button(text, std::move(action));
  button->setObjectName(identifier);
  // A title longer in this language than the frame allows gets a slightly smaller font.
  double size = 13;
  // The font must be set before the text is measured. 12 pixels of the width are kept free, so a
  // 124-pixel frame takes text up to 112. The loop tries 13, 12, 11 and stops at 10 even if the
  // title is still too wide.
  set_font(button, size);
  while (size > 10 && button->fontMetrics().horizontalAdvance(text) + 12 > width) set_font(button, size -= 1);
  place(canvas, button, x, y, width, height);
  return button;
}

QString place_tr(std::string_view english, std::string_view korean) {
  return QString::fromStdString(platform::place_text(prefs::text(english, korean)));
}

// The maker's web site, to which the pages' paths are appended.
constexpr std::string_view kWebBase = TOVRANE_WEB_BASE;

} // namespace

// Rows sit at fixed heights, the pop-ups 38 pixels apart (115, 153, 191), so adding one means
// moving everything below it. The values are read while the page is built; a later change made
// elsewhere shows only after another build.
void general(QWidget *canvas) {
  title(canvas, tr2("General", "일반"));
  choose(canvas, tr2("App language", "앱 언어"), "captureLanguageMode", "system", 115, language_options());
  choose(canvas, tr2("After capture", "캡처 후 동작"), "screenshotPostAction", "annotate", 153, post_action_options());
  choose(canvas, tr2("File name", "파일 이름"), "screenshotNaming", "withApp", 191, naming_options());
  ui::controls::divider(canvas, 24, 231, 504);

  caption(canvas, tr2("Capture folder", "캡처 저장 폴더"), false, 13, 0.09, 25, 246, 203, 24);
  // Without a folder the page still builds: the open button is disabled and the path line says
  // that none is selected.
  const std::optional<std::string> folder = prefs::folder();
  QPushButton *open = push(canvas, place_tr("Open in Finder", "Finder에서 열기"), "openFolder",
                           [](QObject *) {
                             // The hook is optional and so is tested before the call. The panel is
                             // dismissed before the folder opens.
                             if (hooks().dismiss_panel) hooks().dismiss_panel();
                             capture::open_folder();
                           }, 272, 240, 130, 29);
  open->setEnabled(folder.has_value());
  // The result is dropped, and this handler does not touch the path label itself.
  push(canvas, tr2("Choose folder…", "폴더 선택…"), "chooseFolder", [](QObject *) { (void)capture::choose_folder(); }, 404,
       240, 124, 29);
  // Invalid bytes in the path are shown as replacement characters.
  const QString path = folder ? QString::fromUtf8(folder->data(), qsizetype(folder->size()))
                              : tr2("No folder selected", "선택한 폴더 없음");
  QLabel *path_label = note(canvas, path, 26, 271, 500, 20);
  // caption() has already cut the text at its right end. This starts again from the full path and
  // cuts the middle, so that both the beginning and the last folder name stay readable; the
  // tooltip keeps the whole path.
  path_label->setText(path_label->fontMetrics().elidedText(path, Qt::ElideMiddle, path_label->width()));
  path_label->setToolTip(path);
  ui::controls::divider(canvas, 24, 304, 504);

  caption(canvas,
          version_line(platform::bundle::info("CFBundleShortVersionString"), platform::bundle::info("CFBundleVersion")),
          true, 12, 0.14, 26, 317, 500, 19);
  struct Link {
    std::string_view english, korean, page;
    double offset, width;
  };
  // Offsets count from x = 16, so 105 puts the second link at 121. The page text serves both as
  // the object name and as the path handed to page_address().
  const Link links[] = {{"Support", "고객 지원", "support", 0, 90}, {"Privacy Policy", "개인정보 처리방침", "privacy", 105, 136}};
  for (const Link &link : links) {
    // A link: its text in the link colour, a border only while the pointer is over it.
    auto *button = new QToolButton;
    button->setText(tr2(link.english, link.korean));
    button->setObjectName(QString::fromUtf8(link.page.data(), qsizetype(link.page.size())));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Lets the link take focus by click as well as by Tab.
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    set_font(button, 13);
    // Works on a copy of the button's own palette and replaces a single role, so the other colours
    // stay as they were.
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
    button->setPalette(palette);
    // The handler owns a copy of the page name, and the language is asked at the click, not when
    // the page is built.
    ui::controls::on(button, [page = std::string(link.page)](QObject *) {
      website(page_address(kWebBase, page, prefs::ko()));
    });
    place(canvas, button, 16 + link.offset, 345, link.width, 28);
  }
  push(canvas, tr2("Report a problem…", "문제 신고…"), "issueReport",
       [](QObject *) {
         if (hooks().dismiss_panel) hooks().dismiss_panel();
         report::present();
       },
       244, 345, 155, 28);
  push(canvas, tr2("Quit Tovrane", "Tovrane 종료"), "quit", [](QObject *) { QApplication::quit(); }, 407, 345, 119, 28);
}

// The numbers after the keys are the fallbacks used while nothing is stored. The closing false
// makes each stepper store a real number, so fractional values survive.
void editor(QWidget *canvas) {
  title(canvas, tr2("Annotation defaults", "주석 기본값"));
  choose(canvas, tr2("Default tool", "기본 도구"), "annotationTool", "arrow", 116, tool_options());
  color_row(canvas, 157);
  ui::controls::divider(canvas, 24, 199, 504);
  stepping(canvas, tr2("Line width", "선 두께"), "annotationLineWidth", 4, 214, kLineWidth, "pt", false);
  stepping(canvas, tr2("Font size", "글자 크기"), "annotationFontSize", 40, 255, kFontSize, "pt", false);
  stepping(canvas, tr2("Blur radius", "블러 반경"), "annotationBlurRadius", 15, 296, kBlurRadius, "px", false);
}

void scrolling(QWidget *canvas) {
  title(canvas, tr2("Scrolling capture", "스크롤 캡처"));
  auto *auto_scroll = new QCheckBox(tr2("Auto-scroll", "자동 스크롤"));
  auto_scroll->setObjectName("autoScroll");
  set_font(auto_scroll, 13);
  auto_scroll->setChecked(platform::Defaults::standard().boolean("scrollCaptureAutoScroll"));
  // The box is taken from the sender, and the cast guards against an object of another type. The
  // new state is stored at once; there is no separate apply step.
  ui::controls::on(auto_scroll, [](QObject *sender) {
    auto *box = qobject_cast<QCheckBox *>(sender);
    if (!box) return;
    platform::Defaults::standard().set_boolean("scrollCaptureAutoScroll", box->isChecked());
  });
  place(canvas, auto_scroll, 23, 116, 506, 25);
  note(canvas, tr2("When off, scroll the page yourself while capturing.", "끄면 화면을 직접 스크롤해 캡처합니다."), 42, 144, 487, 20);
  ui::controls::divider(canvas, 24, 178, 504);
  // The last argument picks the value text: seconds for the interval, percent for the overlap. The
  // steppers below pass true for a different purpose, to store whole numbers, and an empty unit.
  slider(canvas, tr2("Frame interval", "프레임 간격"), "scrollCaptureInterval", 0.8, 193, kInterval, false);
  slider(canvas, tr2("Overlap search", "겹침 검색"), "scrollCaptureOverlap", 0.2, 234, kOverlap, true);
  stepping(canvas, tr2("Auto-scroll strength", "자동 스크롤 세기"), "scrollCaptureStepStrength", 6, 275, kStepStrength, "", true);
  stepping(canvas, tr2("Maximum frames", "최대 프레임"), "scrollCaptureMaxFrames", 80, 316, kMaxFrames, "", true);
}

// Works in two passes, because the column's width is known only when all pop-ups exist. The first
// pass creates and fills them without a parent; the second gives each to the canvas. Both must
// walk kShortcutRows in the same order, since boxes[i] belongs to row i.
void shortcuts(QWidget *canvas) {
  title(canvas, tr2("Global shortcuts", "전역 단축키"));
  bool unavailable = false;
  std::vector<QComboBox *> boxes;
  for (size_t i = 0; i < kShortcutRows.size(); ++i) {
    const ShortcutRow &row = kShortcutRows[i];
    const QString label = tr2(row.english, row.korean);
    auto *box = new QComboBox;
    set_font(box, 13);
    for (const QString &title : chord_titles(row.key)) box->addItem(title);
    // The item position is the stored choice in both directions, so chord_titles() has to list
    // chords in the numbering that hotkeys::choice() and set_choice() use. The `activated` signal
    // reports only the user's picks, so this call stores nothing.
    box->setCurrentIndex(hotkeys::choice(row.kind));
    box->setAccessibleName(label + " " + tr2("shortcut", "단축키"));
    // No identifier: focus on a chord pop-up is not carried across a re-render.
    QObject::connect(box, &QComboBox::activated, box, [kind = row.kind](int index) { hotkeys::set_choice(kind, index); });
    boxes.push_back(box);
  }
  // Key names are longer than key glyphs: the pop-ups grow to the left, one column as wide as the
  // longest chord asks, so no title is cut.
  int width = 132;
  for (QComboBox *box : boxes) width = std::max(width, box->sizeHint().width());
  // The right edge stays at 526. At the minimum width of 132 the column starts at 394; a width of
  // 200 moves it to 326.
  const double left = 526.0 - width;
  for (size_t i = 0; i < kShortcutRows.size(); ++i) {
    const ShortcutRow &row = kShortcutRows[i];
    const double y = 116 + 36.0 * double(i);
    row_label(canvas, tr2(row.english, row.korean), y);
    // A chord the user switched off is not a failure, so only a row that has a chord but is not
    // active gets the note. One such row is enough to bring up the conflict text and the retry
    // button.
    if (!hotkeys::ACTIVE.has(row.kind) && hotkeys::choice(row.kind) != hotkeys::kChordOff) {
      unavailable = true;
      // The note ends at least 8 pixels before the pop-up and is at most 108 wide: with left at
      // 394 there is room for 111, so it gets 108; with left at 326 it gets 43.
      note(canvas, tr2("Unavailable", "사용 불가"), 275, y + 4, std::min(108.0, left - 8 - 275), 20);
    }
    place(canvas, boxes[i], left, y, width, 27);
  }
  ui::controls::divider(canvas, 24, 269, 504);
  if (unavailable) {
    QLabel *conflict = note(canvas,
                            tr2("Choose another combination or resolve the conflict and retry.",
                                "다른 키 조합을 선택하거나 충돌을 해결한 뒤 다시 시도하세요."),
                            25, 289, 386, 40);
    // note() elided the text to one line's width. The full sentence is taken back from the
    // accessible name, so this relies on the control kit's caption having put it there.
    conflict->setWordWrap(true);
    conflict->setText(conflict->accessibleName());
    push(canvas, tr2("Retry", "다시 시도"), "retryShortcuts",
         [](QObject *) {
           report::record("Retried keyboard shortcuts");
           // Registration comes before the change notice, so whatever refreshes on the notice
           // finds the new shortcut states.
           hotkeys::register_all();
           base::changed();
         },
         424, 287, 101, 28);
  } else {
    note(canvas, tr2("Start a capture with these shortcuts while using another app.", "다른 앱을 사용하는 중에도 캡처를 시작할 수 있습니다."),
         25, 289, 502, 22);
  }
  // This desktop asks no permission for screen recording; the button says so instead of opening a page.
  push(canvas, tr2("Screen Recording Settings…", "화면 기록 권한 설정…"), "permissions",
       [](QObject *) {
         toast::show(prefs::text("Screen recording needs no permission on this desktop.",
                                 "이 데스크톱에서는 화면 기록 권한이 필요하지 않습니다."));
       },
       22, 342, 220, 29);
}

} // namespace ui::preferences
