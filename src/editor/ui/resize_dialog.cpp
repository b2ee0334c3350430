/*
 * Asks for new image dimensions and keeps the two fields in proportion while the lock is ticked.
 * Each edit is parsed, and a usable value rewrites the opposite field from the ratio fixed when
 * the dialog opened. The text of both fields is parsed again once the prompt ends with its first
 * button, so what is returned is what the fields show.
 */
#include "editor/ui/resize_dialog.h"

#include "editor/ui/prompt.h"
#include "prefs/prefs.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace editor::ui {

// Takes digits with surrounding spaces and one leading plus: " +0800 " gives 800. Zero is accepted
// here, so callers that cannot use it must test for it.
std::optional<uint32_t> parse_dimension(const QString &text) {
  QStringView digits = QStringView(text).trimmed();
  if (digits.startsWith(u'+')) digits = digits.mid(1);
  if (digits.isEmpty()) return std::nullopt;
  uint64_t value = 0;
  for (const QChar c : digits) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + uint64_t(c.unicode() - u'0');
    // Checking after each digit keeps the value within 32 bits before the next multiplication, so
    // the 64-bit sum cannot wrap however long the text is.
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return uint32_t(value);
}

double proportional_side(uint32_t value, double ratio, bool from_width) {
  const double other = from_width ? double(value) * (1.0 / ratio) : double(value) * ratio;
  // With a ratio of 4, a width of 1 gives 0.25, which rounds to 0 and is raised to 1.
  return std::max(std::round(other), 1.0);
}

void dimensions_changed(const ResizeControls &controls, const QLineEdit *edited) {
  if (!controls.lock || !controls.lock->isChecked()) return;
  if (edited != controls.width && edited != controls.height) return;
  const auto value = parse_dimension(edited->text());
  // A half-typed, empty or zero entry leaves the other field as it was.
  if (!value || *value == 0) return;
  const bool from_width = edited == controls.width;
  const double other = proportional_side(*value, controls.ratio, from_width);
  char text[64];
  // The result may exceed 32 bits: a height of 4000000000 at ratio 4 writes 16000000000, which
  // read_dimensions then refuses as an invalid width.
  std::snprintf(text, sizeof text, "%.0f", other);
  (from_width ? controls.height : controls.width)->setText(QString::fromLatin1(text));
}

base::Result<Dimensions> read_dimensions(const QString &width, const QString &height) {
  const auto w = parse_dimension(width);
  if (!w) return base::message("Invalid width");
  const auto h = parse_dimension(height);
  if (!h) return base::message("Invalid height");
  return Dimensions{*w, *h};
}

ResizeDialog::ResizeDialog(uint32_t width, uint32_t height) {
  auto *view = new QWidget;
  view->resize(285, 92);
  controls_.width = field(view, "Width (px)", "너비 (px)", QString::number(width), 62);
  controls_.height = field(view, "Height (px)", "높이 (px)", QString::number(height), 32);
  controls_.lock = new QCheckBox(QString::fromStdString(prefs::text("Lock aspect ratio", "가로세로 비율 유지")), view);
  controls_.lock->setGeometry(0, from_bottom(92, 0, 24), 240, 24);
  controls_.lock->setChecked(true);
  // Taken once from the starting size, so rounding in successive edits does not build up. A zero
  // height falls back to 1 to avoid dividing by zero.
  controls_.ratio = height == 0 ? 1.0 : double(width) / double(height);

  prompt_ = new Prompt(QString::fromStdString(prefs::text("Resize Image", "이미지 크기 변경")), view,
                       {QString::fromStdString(prefs::text("Resize", "변경")),
                        QString::fromStdString(prefs::text("Cancel", "취소"))});
  // Only the user's typing moves the other field; the value written there does not echo back.
  for (QLineEdit *edit : {controls_.width, controls_.height})
    QObject::connect(edit, &QLineEdit::textEdited, prompt_, [this, edit] { dimensions_changed(controls_, edit); });
}

// The prompt has no parent, so it is deleted here; the view and its fields are its children and go
// with it.
ResizeDialog::~ResizeDialog() { delete prompt_; }

std::optional<base::Result<Dimensions>> ResizeDialog::run() {
  // Cancel returns 1 and closing the prompt returns -1; both mean no resize.
  if (prompt_->run() != 0) return std::nullopt;
  return read_dimensions(controls_.width->text(), controls_.height->text());
}

} // namespace editor::ui
