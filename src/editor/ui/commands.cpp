// What the editor's buttons, menu items and keys do. Every one of them arrives here as a command
// number; a command that fails shows its message in the error alert and leaves the document as it
// was.

#include "editor/ui/session.h"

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

#include <QPointer>
#include <QVariant>

#include <memory>

namespace editor::ui {

using editor::document::Item;
namespace tool = editor::document::tool;

namespace {

// The selected item when the Select tool is in use: the one the style and colour commands act on.
std::optional<size_t> styled_selection(const Session &session) {
  const auto &document = session.document();
  if (session.tool() != tool::select || !document.selection || *document.selection >= document.items.size())
    return std::nullopt;
  return document.selection;
}

} // namespace

void Session::action(QObject *sender) {
  if (!sender) return;
  const QVariant number = sender->property("tag");
  if (number.isValid()) command(number.toInt());
}

void Session::command(int number) {
  finish_label(true);
  if (number >= tag(Command::Select) && number <= tag(Command::Crop)) {
    set_tool(static_cast<uint8_t>(number));
    return;
  }
  // Commands that change the document end alike: whatever was half done with the pointer is
  // dropped and the picture is shown again.
  const auto changed = [this] {
    crop_.reset();
    drag_.reset();
    callout_.reset();
    show_document();
  };
  switch (static_cast<Command>(number)) {
  case Command::InsertImage: insert_image(); return;
  case Command::Undo:
    document_.step_back();
    changed();
    return;
  case Command::Redo:
    document_.step_forward();
    changed();
    return;
  case Command::Save: save(); return;
  case Command::Copy: {
    const auto copied = pinned_ ? editor::native::copy(*document_.image) : editor::native::copy(document_.render());
    if (!copied) return error(copied.error());
    toast::show(prefs::text("Image copied", "이미지를 복사했습니다"));
    return;
  }
  case Command::ZoomOut: emit zoom_asked(ZoomMode::ByFactor, 0.8); return;
  case Command::ZoomIn: emit zoom_asked(ZoomMode::ByFactor, 1.25); return;
  case Command::Fit: emit zoom_asked(ZoomMode::Fit, 1); return;
  case Command::RotateLeft:
  case Command::RotateRight:
    document_.rotate(number == tag(Command::RotateRight));
    changed();
    return;
  case Command::Resize: resize_image(); return;
  case Command::Style: styles(); return;
  case Command::ApplyCrop:
    if (const auto rectangle = crop_) {
      crop_.reset();
      document_.crop(*rectangle);
    }
    changed();
    return;
  case Command::Delete:
    document_.delete_selected();
    changed();
    return;
  case Command::ExtractText:
    // The picture as it was captured: annotations are not read.
    capture::ocr_image(document_.image);
    return;
  case Command::Close: emit close_asked(); return;
  case Command::CopyColorCode: {
    const auto selected = styled_selection(*this);
    const std::string code = colour_code(selected ? document_.items[*selected].style.colour : style_.colour);
    if (const auto copied = capture::copy_text(code); !copied) return error(copied.error());
    toast::show(code);
    return;
  }
  default: return; // a stray number only ends the label being typed
  }
}

void Session::set_tool(uint8_t identifier) {
  tool_ = identifier;
  drag_.reset();
  crop_.reset();
  callout_.reset();
  const size_t row = std::min<size_t>(identifier, TOOLS.size() - 1);
  platform::Defaults::standard().set_string(kToolKey, std::string(TOOLS[row].key));
  emit changed(Change::tool | Change::marks);
}

void Session::error(const std::string &message) { show_error(message); }

void Session::save() {
  if (save_panel_) return;
  SaveProposal proposal;
  if (const std::string *path = source_.path())
    proposal = file_proposal(*path, pinned_);
  else
    proposal = capture_proposal(std::get<Source::Capture>(source_.from).name, prefs::folder());

  SavePanel panel(proposal, !pinned_);
  save_panel_ = &panel;
  // The window, and this session with it, may be gone when the panel returns.
  const QPointer<Session> alive(this);
  const auto answer = panel.run();
  if (!alive) return;
  save_panel_ = nullptr;
  if (!answer) return;
  if (!answer->ok()) return error(answer->error());
  if (const auto written = write_annotated(document_, answer->value()); !written) return error(written.error());
  capture::saved();
  // A pinned picture stays on screen; the editor has done its work.
  if (!pinned_) emit close_asked();
}

void Session::resize_image() {
  const auto &image = document_.image;
  ResizeDialog dialog(image ? image->width : 0, image ? image->height : 0);
  const auto answer = dialog.run();
  if (!answer) return;
  if (!answer->ok()) return error(answer->error());
  if (const auto resized = document_.resize(answer->value().width, answer->value().height); !resized)
    return error(resized.error());
  show_document();
}

void Session::styles() {
  const auto selected = styled_selection(*this);
  StyleDialog dialog(selected ? document_.items[*selected].style : style_);
  const auto answer = dialog.run();
  if (!answer) return;
  if (!answer->ok()) return error(answer->error());
  const editor::document::Style chosen = answer->value();
  store_style(chosen);
  style_ = chosen;
  if (selected) {
    auto replacement = restyled(document_.items[*selected], chosen);
    if (!replacement) return error(replacement.error());
    document_.update(*selected, std::move(replacement.value()));
  }
  show_document();
}

void Session::insert_image() {
  const auto chosen = choose_insert_image();
  if (!chosen) return;
  if (!chosen->ok()) return error(chosen->error());
  auto loaded = editor::native::load_document(chosen->value());
  if (!loaded) return error(loaded.error());
  const raster::SharedImage picture = loaded->image;
  if (!picture || picture->empty() || !document_.image) return error("Missing input image");
  insert_picture(picture);
}

void Session::insert_picture(raster::SharedImage picture) {
  const auto &base = document_.image;
  if (!picture || picture->empty() || !base) return;
  const auto [first, second] =
      insert_points(float(base->width), float(base->height), float(picture->width), float(picture->height));
  document_.add(Item{{first, second}, editor::document::Image{std::move(picture)}, style_});
  // The Select tool, so that the new picture can be moved and resized at once.
  set_tool(tool::select);
  show_document();
}

} // namespace editor::ui
