/*
 * Builds the modal dialogs and the labelled fields placed in them. A prompt stacks its message,
 * the caller's view and the buttons, then blocks in its own event loop; a click stores the
 * button's index before closing it, and that index is the result. Fields are positioned by hand,
 * so their view needs its final height before they are added.
 */
#include "editor/ui/prompt.h"

#include "prefs/prefs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace editor::ui {

Prompt::Prompt(const QString &message, QWidget *accessory, const std::vector<QString> &buttons) {
  setWindowTitle(message);
  // A question with a fixed size: a title and a close box, nothing to minimise or maximise.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowModality(Qt::ApplicationModal);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(20, 18, 20, 16);
  column->setSpacing(14);

  auto *title = new QLabel(message, this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  column->addWidget(title);

  accessory->setParent(this);
  // The layout would otherwise resize the view by its size hint, ignoring the size its hand-placed
  // children rely on.
  accessory->setFixedSize(accessory->size());
  column->addWidget(accessory);

  for (size_t i = 0; i < buttons.size(); ++i) {
    auto *push = new QPushButton(buttons[i], this);
    // An auto-default button takes over as default when focused; without this Return could trigger
    // a button other than the first.
    push->setAutoDefault(false);
    connect(push, &QPushButton::clicked, this, [this, i] {
      answer_ = int(i);
      // Every button accepts, Cancel included, so callers must tell them apart by index and not by
      // the dialog's result code.
      accept();
    });
    buttons_.push_back(push);
  }
  if (!buttons_.empty()) buttons_.front()->setDefault(true);
  // The first button stands at the right edge, as the question's default answer.
  auto *row = new QHBoxLayout;
  row->addStretch(1);
  for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it) row->addWidget(*it);
  column->addLayout(row);
  setFixedSize(sizeHint());
}

int Prompt::run() {
  // Cleared on each run, so closing a reused prompt does not return the previous answer.
  answer_ = -1;
  exec();
  return answer_;
}

void show_error(const std::string &message) {
  QMessageBox alert;
  alert.setIcon(QMessageBox::Warning);
  alert.setWindowTitle(QApplication::applicationDisplayName());
  alert.setText(QString::fromStdString(prefs::text("The action could not be completed", "작업을 완료할 수 없습니다")));
  alert.setInformativeText(QString::fromStdString(message));
  alert.addButton(QString::fromStdString(prefs::text("OK", "확인")), QMessageBox::AcceptRole);
  alert.setWindowModality(Qt::ApplicationModal);
  alert.exec();
}

QLineEdit *field(QWidget *view, std::string_view english, std::string_view korean, const QString &initial, int y) {
  const QString label_text = QString::fromStdString(prefs::text(english, korean));
  auto *label = new QLabel(label_text, view);
  // In a view 92 high with y = 62, the label's top is 92 - 65 - 22 = 5 and the field's is 92 - 62
  // - 25 = 5, so they line up.
  label->setGeometry(0, from_bottom(view->height(), y + 3, 22), 139, 22);
  auto *edit = new QLineEdit(initial, view);
  edit->setGeometry(140, from_bottom(view->height(), y, 25), 120, 25);
  edit->setAccessibleName(label_text);
  label->setBuddy(edit);
  return edit;
}

} // namespace editor::ui
