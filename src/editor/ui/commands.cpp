#include "editor/ui/canvas.h"

#include "editor/ui/commands.h"
#include "editor/ui/style_settings.h"
#include "editor/ui/tools.h"
#include "platform/defaults.h"
#include "prefs/prefs.h"
#include "ui/symbols.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QVariant>

#include <cmath>

namespace editor::ui {

void Canvas::action(QObject *sender) {
  if (!sender) return;
  const QVariant number = sender->property("tag");
  if (number.isValid()) command(number.toInt());
}

void Canvas::command(Command number) { command(static_cast<int>(number)); }

void Canvas::command(int number) {
  finish_label(true);
  if (number >= tag(Command::Select) && number <= tag(Command::Crop)) {
    set_tool(static_cast<uint8_t>(number));
    return;
  }
}

void Canvas::set_tool(uint8_t identifier) {
  session.tool = identifier;
  session.drag.reset();
  session.crop.reset();
  session.callout.reset();
  const size_t row = std::min<size_t>(identifier, TOOLS.size() - 1);
  platform::Defaults::standard().set_string(kToolKey, std::string(TOOLS[row].key));
  sync_buttons();
  cursors();
  if (window()) setFocus(Qt::OtherFocusReason);
}

void Canvas::sync_buttons() {
  const QColor on = palette().color(QPalette::Highlight);
  const QColor off = palette().color(QPalette::WindowText);
  for (size_t i = 0; i < tool_buttons.size() && i < TOOLS.size(); ++i) {
    QAbstractButton *b = tool_buttons[i];
    if (!b) continue;
    const bool chosen = i == session.tool;
    b->setChecked(chosen);
    const QString symbol = b->property("symbol").toString();
    if (!symbol.isEmpty()) b->setIcon(::ui::symbol(symbol.toStdString(), chosen ? on : off));
  }
  if (undo_button) undo_button->setEnabled(!session.document.undo.empty());
  if (redo_button) redo_button->setEnabled(!session.document.redo.empty());
  if (apply_crop_button) apply_crop_button->setHidden(!session.crop);
  if (zoom_label) {
    zoom_label->setText(session.zoom != 0 ? QString::number(std::lround(session.zoom * 100)) + QStringLiteral("%")
                                          : QString::fromStdString(prefs::text("Fit", "맞춤")));
  }
  update();
}

void Canvas::error(const std::string &message) {
  QMessageBox alert;
  alert.setIcon(QMessageBox::Warning);
  alert.setText(QString::fromStdString(prefs::text("The action could not be completed", "작업을 완료할 수 없습니다")));
  alert.setInformativeText(QString::fromStdString(message));
  alert.addButton(QString::fromStdString(prefs::text("OK", "확인")), QMessageBox::AcceptRole);
  alert.exec();
}

} // namespace editor::ui
