/*
 * Builds a new menu bar on each call and routes most of its items to whatever widget has the
 * focus. Settings and Check for Updates call the delegate directly; the others are made by `add`,
 * whose actions pass a selector to `send_action`, which looks for a slot of that name. Titles are
 * fixed when the bar is built, so a change of language needs a new bar.
 */
#include "app/main_menu.h"

#include "app/delegate.h"
#include "prefs/prefs.h"

#include <QApplication>
#include <QKeySequence>
#include <QMetaMethod>
#include <QWidget>

#include <string>

namespace app {
namespace {

QString tr2(const char *english, const char *korean) { return QString::fromStdString(prefs::text(english, korean)); }

// "undo:" → the slot "undo()"; the object must declare it as an invokable method.
bool invoke_if_handled(QObject *target, const std::string &method) {
  const QMetaObject *meta = target->metaObject();
  const int index = meta->indexOfMethod((method + "()").c_str());
  if (index < 0) return false;
  // The slot runs before this returns. The result says whether the call could be made, not what
  // the slot achieved.
  return meta->method(index).invoke(target, Qt::DirectConnection);
}

// The action keeps the bare `selector` pointer, so it must outlive the menu; string literals do.
QAction *add(QMenu *menu, const QString &title, const QKeySequence &keys, const char *selector) {
  QAction *action = menu->addAction(title);
  action->setShortcut(keys);
  action->setShortcutContext(Qt::WindowShortcut);
  QObject::connect(action, &QAction::triggered, [selector] { send_action(selector); });
  return action;
}

} // namespace

bool send_action(const char *selector) {
  std::string method(selector);
  if (!method.empty() && method.back() == ':') method.pop_back();
  QWidget *start = QApplication::focusWidget();
  if (!start) start = QApplication::activeWindow();
  // The walk follows object parents, so it can pass from a dialog to the window that owns it. With
  // "copy:" a focused line edit answers through its own `copy()` slot.
  for (QObject *o = start; o; o = o->parent())
    if (invoke_if_handled(o, method)) return true;
  // Reached when no object declared the slot. True means the close was asked for, even if the
  // window refuses it.
  if (method == "performClose" && start) {
    start->window()->close();
    return true;
  }
  if (method == "terminate") {
    QApplication::quit();
    return true;
  }
  return false;
}

std::unique_ptr<QMenuBar> build_main_menu(AppDelegate *delegate) {
  auto bar = std::make_unique<QMenuBar>();

  QMenu *application = bar->addMenu("Tovrane Capture");
  QAction *settings = application->addAction(tr2("Settings…", "환경설정…"));
  settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  // Without this, Qt may move an item on macOS according to the words in its title.
  settings->setMenuRole(QAction::NoRole);
  QObject::connect(settings, &QAction::triggered, delegate, [delegate] { delegate->preferences(); });
  QAction *updates = application->addAction(tr2("Check for Updates…", "업데이트 확인…"));
  updates->setMenuRole(QAction::NoRole);
  QObject::connect(updates, &QAction::triggered, delegate, [delegate] { delegate->check_updates(); });
  QAction *quit = add(application, tr2("Quit Tovrane Capture", "Tovrane Capture 종료"), QKeySequence(Qt::CTRL | Qt::Key_Q), "terminate:");
  quit->setMenuRole(QAction::NoRole);

  QMenu *file = bar->addMenu(tr2("File", "파일"));
  add(file, tr2("Save…", "저장…"), QKeySequence(Qt::CTRL | Qt::Key_S), "saveDocument:");

  QMenu *edit = bar->addMenu(tr2("Edit", "편집"));
  add(edit, tr2("Undo", "실행 취소"), QKeySequence(Qt::CTRL | Qt::Key_Z), "undo:");
  add(edit, tr2("Redo", "다시 실행"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), "redo:");
  edit->addSeparator();
  add(edit, tr2("Cut", "오려두기"), QKeySequence(Qt::CTRL | Qt::Key_X), "cut:");
  add(edit, tr2("Copy", "복사"), QKeySequence(Qt::CTRL | Qt::Key_C), "copy:");
  add(edit, tr2("Paste", "붙여넣기"), QKeySequence(Qt::CTRL | Qt::Key_V), "paste:");
  add(edit, tr2("Select All", "전체 선택"), QKeySequence(Qt::CTRL | Qt::Key_A), "selectAll:");

  QMenu *window = bar->addMenu(tr2("Window", "윈도우"));
  add(window, tr2("Close", "닫기"), QKeySequence(Qt::CTRL | Qt::Key_W), "performClose:");
  return bar;
}

} // namespace app
