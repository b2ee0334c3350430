// What the editor's buttons, menu items and keys do. Every one of them arrives here as a command
// number; a command that fails shows its message in the error alert and leaves the document as it
// was.

#include "editor/ui/canvas.h"

#include "capture/follow_ups.h"
#include "editor/native.h"
#include "editor/ui/commands.h"
#include "editor/ui/insert_image.h"
#include "editor/ui/prompt.h"
#include "editor/ui/resize_dialog.h"
#include "editor/ui/restyle.h"
#include "editor/ui/save_panel.h"
#include "editor/ui/style_dialog.h"
#include "editor/ui/style_settings.h"
#include "editor/ui/titles.h"
#include "editor/ui/tools.h"
#include "platform/defaults.h"
#include "prefs/capture_folder.h"
#include "prefs/prefs.h"
#include "toast/toast.h"
#include "ui/controls/symbols.h"

#include <QAbstractButton>
#include <QPointer>
#include <QVariant>

#include <memory>

namespace editor::ui {

using editor::document::Item;
namespace tool = editor::document::tool;

namespace {

// The selected item when the Select tool is in use: the one the style and colour commands act on.
std::optional<size_t> styled_selection(const Session &session) {
  const auto &document = session.document;
  if (session.tool != tool::select || !document.selection || *document.selection >= document.items.size())
    return std::nullopt;
  return document.selection;
}

} // namespace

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
  auto &document = session.document;
  // Commands that change the document end alike: whatever was half done with the pointer is
  // dropped and the picture is shown again.
  const auto changed = [this] {
    session.crop.reset();
    session.drag.reset();
    session.callout.reset();
    if (const auto refreshed = refresh(); !refreshed) error(refreshed.error());
  };
  switch (static_cast<Command>(number)) {
  case Command::InsertImage: insert_image(); return;
  case Command::Undo:
    document.step_back();
    changed();
    return;
  case Command::Redo:
    document.step_forward();
    changed();
    return;
  case Command::Save: save(); return;
  case Command::Copy: {
    const auto copied = session.pinned ? editor::native::copy(*document.image) : editor::native::copy(document.render());
    if (!copied) return error(copied.error());
    toast::show(prefs::text("Image copied", "이미지를 복사했습니다"));
    return;
  }
  case Command::ZoomOut: zoom_by(ZoomMode::ByFactor, std::nullopt, 0.8); return;
  case Command::ZoomIn: zoom_by(ZoomMode::ByFactor, std::nullopt, 1.25); return;
  case Command::Fit: zoom_by(ZoomMode::Fit, std::nullopt, 1); return;
  case Command::RotateLeft:
  case Command::RotateRight:
    document.rotate(number == tag(Command::RotateRight));
    changed();
    return;
  case Command::Resize: resize_image(); return;
  case Command::Style: styles(); return;
  case Command::ApplyCrop:
    if (const auto rectangle = session.crop) {
      session.crop.reset();
      document.crop(*rectangle);
    }
    changed();
    return;
  case Command::Delete:
    document.delete_selected();
    changed();
    return;
  case Command::ExtractText:
    // The picture as it was captured: annotations are not read.
    capture::ocr_image(document.image);
    return;
  case Command::Close:
    if (QWidget *w = window(); w && w != this) w->close();
    return;
  case Command::CopyColorCode: {
    const auto selected = styled_selection(session);
    const std::string code = colour_code(selected ? document.items[*selected].style.colour : session.style.colour);
    if (const auto copied = capture::copy_text(code); !copied) return error(copied.error());
    toast::show(code);
    return;
  }
  default: return; // a stray number only ends the label being typed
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
  if (zoom_label) zoom_label->setText(QString::fromStdString(zoom_title(session.zoom)));
  update();
}

void Canvas::error(const std::string &message) { show_error(message); }

void Canvas::save() {
  if (save_panel) return;
  SaveProposal proposal;
  if (const std::string *path = session.source.path())
    proposal = file_proposal(*path, session.pinned);
  else
    proposal = capture_proposal(std::get<Source::Capture>(session.source.from).name, prefs::folder());

  SavePanel panel(proposal, !session.pinned);
  save_panel = &panel;
  const QPointer<Canvas> alive(this);
  const auto answer = panel.run();
  if (!alive) return;
  save_panel = nullptr;
  if (!answer) return;
  if (!answer->ok()) return error(answer->error());
  if (const auto written = write_annotated(session.document, answer->value()); !written) return error(written.error());
  capture::saved();
  // A pinned picture stays on screen; the editor has done its work.
  if (!session.pinned)
    if (QWidget *w = window(); w && w != this) w->close();
}

void Canvas::resize_image() {
  const auto &image = session.document.image;
  ResizeDialog dialog(image ? image->width : 0, image ? image->height : 0);
  const auto answer = dialog.run();
  if (!answer) return;
  if (!answer->ok()) return error(answer->error());
  if (const auto resized = session.document.resize(answer->value().width, answer->value().height); !resized)
    return error(resized.error());
  if (const auto refreshed = refresh(); !refreshed) error(refreshed.error());
}

void Canvas::styles() {
  const auto selected = styled_selection(session);
  StyleDialog dialog(selected ? session.document.items[*selected].style : session.style);
  const auto answer = dialog.run();
  if (!answer) return;
  if (!answer->ok()) return error(answer->error());
  const editor::document::Style chosen = answer->value();
  store_style(chosen);
  session.style = chosen;
  if (selected) {
    auto replacement = restyled(session.document.items[*selected], chosen);
    if (!replacement) return error(replacement.error());
    session.document.update(*selected, std::move(replacement.value()));
  }
  if (const auto refreshed = refresh(); !refreshed) error(refreshed.error());
}

void Canvas::insert_image() {
  const auto chosen = choose_insert_image();
  if (!chosen) return;
  if (!chosen->ok()) return error(chosen->error());
  auto loaded = editor::native::load_document(chosen->value());
  if (!loaded) return error(loaded.error());
  const raster::SharedImage picture = loaded->image;
  const auto &base = session.document.image;
  if (!picture || picture->empty() || !base) return error("Missing input image");
  const auto [first, second] =
      insert_points(float(base->width), float(base->height), float(picture->width), float(picture->height));
  session.document.add(Item{{first, second}, editor::document::Image{picture}, session.style});
  set_tool(tool::select);
  if (const auto refreshed = refresh(); !refreshed) error(refreshed.error());
}

} // namespace editor::ui
