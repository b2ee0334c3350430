/*
 * Builds the two pop-up menus and carries out the file operations behind their items. Each builder
 * returns a fresh menu that the caller owns and runs, and the closures hold their own copy of the
 * path or capture kind, so nothing refers back to the builder. Except for Quit and Move to Trash,
 * the items dismiss the panel before they act. Failures to open the editor or to trash a file come
 * back as error texts and are shown as notices.
 */
#include "ui/menus.h"

#include "capture/destination.h"
#include "capture/follow_ups.h"
#include "editor/ui/open.h"
#include "platform/desktop.h"
#include "platform/place_names.h"
#include "prefs/capture_folder.h"
#include "prefs/prefs.h"
#include "recent/recent.h"
#include "report/problem_report.h"
#include "toast/toast.h"
#include "ui/controls/controls.h"
#include "ui/preferences/window.h"
#include "ui/ui.h"

#include <QApplication>
#include <QMenu>

#include <array>

namespace ui {
namespace {

QString tr2(std::string_view english, std::string_view korean) { return QString::fromStdString(prefs::text(english, korean)); }

void open_in_editor(const std::string &path, bool pinned) {
  dismiss_panel();
  if (const auto opened = editor::ui::open(path, pinned); !opened) toast::show(opened.error());
}

// Looks only at the last path component: "a.tar.gz" gives "gz", while ".profile" and "/x.y/file"
// give nothing, as a leading dot or a dot in a folder name starts no extension.
std::string extension_of(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

} // namespace

QString path_text(const std::string &path) { return QString::fromUtf8(path.data(), qsizetype(path.size())); }

bool is_image(const std::string &path) {
  std::string extension = extension_of(path);
  // Lower-cases ASCII letters only, so the result does not depend on the locale.
  for (char &c : extension)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  constexpr std::array<std::string_view, 9> kImages = {"png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff", "heic", "webp"};
  for (std::string_view image : kImages)
    if (extension == image) return true;
  return false;
}

// Opening a file reports nothing when no application takes it, as a click on a row does not.
void open_url(const std::string &path) { platform::desktop::open_path(path); }

void move_to_trash(const std::string &path) {
  // Held until the function returns, so the lease spans the whole move.
  prefs::FolderHandle lease = prefs::lease_for_file(path);
  if (!lease) {
    toast::show(prefs::text("Select the capture folder again.", "캡처 폴더를 다시 선택하세요."));
    return;
  }
  // No file name can hold a NUL byte, and a C string would end at it and name a different, shorter
  // path; such a path is dropped without a notice.
  if (path.find('\0') != std::string::npos) return;
  if (const auto trashed = platform::desktop::move_to_trash(path); !trashed) {
    // The file's name in the sentence, the system's reason after it.
    const size_t slash = path.find_last_of('/');
    std::string text = prefs::text("Couldn’t move “{}” to the Trash. ", "“{}” 항목을 휴지통으로 옮길 수 없습니다. ");
    // Both translations must contain the placeholder: if find came back with npos, replace would
    // throw. Without a slash the whole path serves as the name.
    text.replace(text.find("{}"), 2, slash == std::string::npos ? path : path.substr(slash + 1));
    toast::show(text + trashed.error());
    return;
  }
  // Reached only after a successful move, so a failure leaves the list as it was.
  recent::refresh();
}

// The actions are children of the menu and are deleted with it; a caller has to keep the pointer
// until the menu has closed.
std::unique_ptr<QMenu> commands_menu() {
  auto menu = std::make_unique<QMenu>();
  struct Item {
    std::string_view english, korean;
    app::CaptureKind kind;
  };
  constexpr std::array<Item, 4> kCaptures = {{
      {"Area Capture", "영역 캡처", app::CaptureKind::Area},
      {"Window Capture", "윈도우 캡처", app::CaptureKind::Window},
      {"Full Screen Capture", "전체 화면 캡처", app::CaptureKind::Full},
      {"Scrolling Capture", "스크롤 캡처", app::CaptureKind::Scroll},
  }};
  // The kind is copied into each closure because `item` and the local table are gone by the time
  // an item is triggered.
  for (const Item &item : kCaptures)
    controls::menu_item(menu.get(), tr2(item.english, item.korean), [kind = item.kind](QObject *) {
      dismiss_panel();
      // Hooks may be unset; calling an empty std::function would throw, so the item then only
      // dismisses the panel.
      if (hooks().start_capture) hooks().start_capture(kind);
    });
  menu->addSeparator();
  controls::menu_item(menu.get(), tr2("Settings…", "설정…"), [](QObject *) {
    dismiss_panel();
    preferences::show();
  });
  controls::menu_item(menu.get(), tr2("Check for Updates…", "업데이트 확인…"), [](QObject *) {
    dismiss_panel();
    if (hooks().check_updates) hooks().check_updates();
  });
  controls::menu_item(menu.get(), tr2("Open Capture Folder", "캡처 폴더 열기"), [](QObject *) {
    dismiss_panel();
    capture::open_folder();
  });
  controls::menu_item(menu.get(), tr2("Report a Problem…", "문제 신고…"), [](QObject *) {
    dismiss_panel();
    report::present();
  });
  menu->addSeparator();
  controls::menu_item(menu.get(), tr2("Quit", "종료"), [](QObject *) { QApplication::quit(); });
  return menu;
}

// Every closure copies `path`, so an item still works if the list entry it came from is replaced
// while the menu is open. An image gets six items, any other file three.
std::unique_ptr<QMenu> recent_menu(const std::string &path) {
  auto menu = std::make_unique<QMenu>();
  controls::menu_item(menu.get(), tr2("Open", "열기"), [path](QObject *) {
    dismiss_panel();
    open_url(path);
  });
  controls::menu_item(menu.get(),
                      QString::fromStdString(platform::place_text(prefs::text("Show in Finder", "Finder에서 보기"))),
                      [path](QObject *) {
                        dismiss_panel();
                        platform::desktop::reveal(path);
                      });
  if (is_image(path)) {
    menu->addSeparator();
    controls::menu_item(menu.get(), tr2("Edit", "편집"), [path](QObject *) { open_in_editor(path, false); });
    controls::menu_item(menu.get(), tr2("Extract Text (OCR)", "텍스트 추출 (OCR)"), [path](QObject *) {
      dismiss_panel();
      capture::ocr(path);
    });
    controls::menu_item(menu.get(), tr2("Pin to Screen", "화면에 핀"), [path](QObject *) { open_in_editor(path, true); });
  }
  menu->addSeparator();
  // Leaves the panel open; move_to_trash itself rescans the list when the file is gone.
  controls::menu_item(menu.get(), tr2("Move to Trash", "휴지통으로 이동"), [path](QObject *) { move_to_trash(path); });
  return menu;
}

} // namespace ui
