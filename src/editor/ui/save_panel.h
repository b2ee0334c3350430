#pragma once
// Saving an annotated image: the name and folder the save panel proposes, the panel itself with
// the format pop-up beside the name, and the export of the rendered picture. Main thread.

#include "base/result.h"
#include "editor/document.h"

#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QFileDialog;
class QLineEdit;

namespace editor::ui {

struct SaveFormat {
  const char *title;
  const char *extension;
};

// The formats the panel offers, in pop-up order; PNG comes first and is the choice a panel opens with.
inline constexpr std::array<SaveFormat, 5> save_formats = {{
    {"PNG", "png"},
    {"JPEG", "jpg"},
    {"TIFF", "tiff"},
    {"BMP", "bmp"},
    {"GIF", "gif"},
}};

// `name` with its extension (the part after the last dot of its last component, a leading dot not
// counting) replaced by `extension`, or with `extension` added when it has none.
QString with_extension(const QString &name, const QString &extension);

struct SaveProposal {
  QString name;
  std::optional<QString> folder; // where the panel opens; the panel's own choice when empty
  friend bool operator==(const SaveProposal &, const SaveProposal &) = default;
};

// For a picture opened from `path`: "{stem} - Annotated.png" in an editor window, "{stem} -
// Pinned.png" in a pinned one, beside the file.
SaveProposal file_proposal(const std::string &path, bool pinned);

// For a fresh capture: its own file name, in the capture folder when one is set.
SaveProposal capture_proposal(const std::string &name, const std::optional<std::string> &capture_folder);

// Limits the panel to the format at `index` (0 to 4) and gives the proposed name its extension.
void set_save_format(QFileDialog &panel, int index);

// The save panel. Editor windows get the format pop-up; a pinned window saves PNG only.
class SavePanel {
public:
  SavePanel(const SaveProposal &proposal, bool format_choice);
  ~SavePanel();
  SavePanel(const SavePanel &) = delete;
  SavePanel &operator=(const SavePanel &) = delete;

  // Runs the panel: nothing when the user cancelled, else the chosen path or "Missing output file".
  std::optional<base::Result<std::string>> run();

  // The pop-up's choice changed to `index` (clamped to the formats).
  void change_format(int index);

  QFileDialog &dialog() { return *dialog_; }
  QComboBox *formats() const { return formats_; } // null without the pop-up
  QString name() const;                          // the name field's text

private:
  std::unique_ptr<QFileDialog> dialog_;
  QComboBox *formats_ = nullptr;
};

// Renders the document with its annotations and writes it to `path` in the format its extension
// names. The file appears whole or not at all: a failure leaves nothing behind, and a file that was
// there before stays as it was.
base::Status write_annotated(const editor::document::Document &document, const std::string &path);

} // namespace editor::ui
