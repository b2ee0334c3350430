/*
 * Proposes a name and folder, runs Qt's file dialog around them and exports the rendered document.
 * A proposal becomes the name field's text, and set_save_format then keeps that text, the name
 * filter and the default suffix on one format. The constructor applies format 0, and later choices
 * in the pop-up arrive through change_format. The name lives only in the dialog, so every format
 * change reads it back from there, with whatever the user has typed.
 */
#include "editor/ui/save_panel.h"

#include "prefs/prefs.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <filesystem>

namespace editor::ui {

namespace {

QLineEdit *name_field(const QFileDialog &panel) { return panel.findChild<QLineEdit *>("fileNameEdit"); }

// Prefers the field's text, which is what the user typed. Without that field, the selected path is
// cut down to its file name.
QString name_of(const QFileDialog &panel) {
  if (const QLineEdit *edit = name_field(panel)) return edit->text();
  const QStringList chosen = panel.selectedFiles();
  return chosen.isEmpty() ? QString() : QFileInfo(chosen.front()).fileName();
}

void set_name(QFileDialog &panel, const QString &name) {
  if (QLineEdit *edit = name_field(panel)) edit->setText(name);
  else panel.selectFile(name);
}

QString filter_of(const SaveFormat &format) {
  return QString::fromLatin1(format.title) + " (*." + QString::fromLatin1(format.extension) + ")";
}

} // namespace

// "a/b.tar.gz" with "png" gives "a/b.tar.png": only the last extension goes. In "dir.v2/shot" the
// dot at 3 lies before the component's start at 7, so the result is "dir.v2/shot.png". ".png" has
// its dot at 0, not past the start, and becomes ".png.png".
QString with_extension(const QString &name, const QString &extension) {
  const qsizetype component = name.lastIndexOf(u'/') + 1;
  const qsizetype dot = name.lastIndexOf(u'.');
  // A dot that opens the last component (".png") names a hidden file, not an extension.
  const bool has_extension = dot > component;
  const QString stem = has_extension ? name.left(dot) : name;
  return stem + u'.' + extension;
}

// "/a/shot.jpg" gives "shot - Annotated.png" in "/a". A bare "shot.jpg" has no parent path, so the
// folder stays unset and the panel opens where it likes.
SaveProposal file_proposal(const std::string &path, bool pinned) {
  const std::filesystem::path file(path);
  const std::string stem = file.has_filename() ? file.stem().string() : std::string();
  const QString name = QString::fromStdString(stem) + (pinned ? " - Pinned.png" : " - Annotated.png");
  const std::string parent = file.parent_path().string();
  if (parent.empty()) return {name, std::nullopt};
  return {name, QString::fromStdString(parent)};
}

SaveProposal capture_proposal(const std::string &name, const std::optional<std::string> &capture_folder) {
  if (!capture_folder) return {QString::fromStdString(name), std::nullopt};
  return {QString::fromStdString(name), QString::fromStdString(*capture_folder)};
}

void set_save_format(QFileDialog &panel, int index) {
  // at() throws for an index outside the table; change_format clamps before it calls.
  const SaveFormat &format = save_formats.at(size_t(index));
  // Read the name before the filter changes: the dialog renames extensions by rules of its own.
  const QString renamed = with_extension(name_of(panel), QString::fromLatin1(format.extension));
  panel.setNameFilter(filter_of(format));
  panel.setDefaultSuffix(QString::fromLatin1(format.extension));
  set_name(panel, renamed);
}

SavePanel::SavePanel(const SaveProposal &proposal, bool format_choice) : dialog_(std::make_unique<QFileDialog>()) {
  QFileDialog &panel = *dialog_;
  // The widget dialog on every desktop: the format pop-up lives inside it.
  panel.setOption(QFileDialog::DontUseNativeDialog);
  panel.setAcceptMode(QFileDialog::AcceptSave);
  panel.setFileMode(QFileDialog::AnyFile);
  panel.setWindowModality(Qt::ApplicationModal);
  panel.setWindowTitle(QString::fromStdString(prefs::text("Save", "저장")));
  if (proposal.folder) panel.setDirectory(*proposal.folder);
  // The name must be in place before the format is set, because set_save_format reads it back and
  // swaps the extension: a proposed "shot.jpg" opens as "shot.png".
  set_name(panel, proposal.name);
  set_save_format(panel, 0);

  // The dialog's own file-type row would offer one entry at a time; the format pop-up takes its
  // place beside the name field, or the row goes away in a pinned window.
  auto *own_types = panel.findChild<QComboBox *>("fileTypeCombo");
  auto *own_label = panel.findChild<QLabel *>("fileTypeLabel");
  if (own_types) own_types->hide();
  if (own_label) own_label->hide();
  if (!format_choice) return;

  // The panel is the parent and deletes the pop-up, so formats_ is valid only as long as dialog_.
  formats_ = new QComboBox(&panel);
  for (const SaveFormat &format : save_formats) formats_->addItem(QString::fromLatin1(format.title));
  formats_->setAccessibleName(QString::fromStdString(prefs::text("Image format", "이미지 형식")));
  formats_->setMinimumWidth(160);
  // activated fires on the user's choice only, so the setCurrentIndex call in change_format does
  // not come back here.
  QObject::connect(formats_, &QComboBox::activated, &panel, [this](int index) { change_format(index); });
  auto *grid = qobject_cast<QGridLayout *>(panel.layout());
  int row = -1, column = -1, rows = 0, columns = 0;
  // row stays -1 when the dialog's own combo box is not in the grid; the pop-up then goes into a
  // new row at the bottom.
  if (grid && own_types) grid->getItemPosition(grid->indexOf(own_types), &row, &column, &rows, &columns);
  if (row >= 0) {
    if (own_label) {
      own_label->setText(QString::fromStdString(prefs::text("Image format:", "이미지 형식:")));
      own_label->setBuddy(formats_);
      own_label->show();
    }
    grid->addWidget(formats_, row, column, rows, columns);
  } else if (grid) {
    grid->addWidget(formats_, grid->rowCount(), 1);
  }
}

// Defined here because the header only forward-declares QFileDialog, and unique_ptr needs the
// complete type to delete it.
SavePanel::~SavePanel() = default;

QString SavePanel::name() const { return name_of(*dialog_); }

void SavePanel::change_format(int index) {
  index = std::clamp(index, 0, int(save_formats.size()) - 1);
  // Keeps the pop-up in step when the call comes from code instead of the user.
  if (formats_ && formats_->currentIndex() != index) formats_->setCurrentIndex(index);
  set_save_format(*dialog_, index);
}

std::optional<base::Result<std::string>> SavePanel::run() {
  if (dialog_->exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog_->selectedFiles();
  // A path that ends in a slash has an empty file name and counts as missing too.
  if (chosen.isEmpty() || chosen.front().isEmpty() || QFileInfo(chosen.front()).fileName().isEmpty())
    return base::Result<std::string>(base::message("Missing output file"));
  return base::Result<std::string>(QDir::cleanPath(chosen.front()).toStdString());
}

base::Status write_annotated(const editor::document::Document &document, const std::string &path) {
  return editor::document::export_image(document.render(), path);
}

} // namespace editor::ui
