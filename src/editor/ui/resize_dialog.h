#pragma once
// The Resize Image dialog: new pixel dimensions, kept in the image's proportions while the user
// types when the lock is on. Main thread.

#include "base/result.h"

#include <QString>

#include <cstdint>
#include <optional>

class QCheckBox;
class QLineEdit;

namespace editor::ui {

class Prompt;

// A dimension as typed: white space around it, at most one leading "+", then decimal digits only,
// up to 4294967295. Anything else (a sign "-", an exponent, a decimal point) is no dimension.
std::optional<uint32_t> parse_dimension(const QString &text);

// The other side for `value` typed into one field: value ÷ ratio from the width, value × ratio from
// the height, rounded half away from zero and at least 1. `ratio` is width ÷ height.
double proportional_side(uint32_t value, double ratio, bool from_width);

// The fields while the dialog runs, and the proportions the lock keeps.
struct ResizeControls {
  QLineEdit *width = nullptr;
  QLineEdit *height = nullptr;
  QCheckBox *lock = nullptr;
  double ratio = 1;
};

// After the user changed `edited`: with the lock on, writes the matching value into the other
// field; a text that is no dimension, or 0, changes nothing.
void dimensions_changed(const ResizeControls &controls, const QLineEdit *edited);

struct Dimensions {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const Dimensions &, const Dimensions &) = default;
};

// The fields' dimensions, or "Invalid width" / "Invalid height" (the width is judged first).
base::Result<Dimensions> read_dimensions(const QString &width, const QString &height);

class ResizeDialog {
public:
  // For an image of `width` × `height` pixels.
  ResizeDialog(uint32_t width, uint32_t height);
  ~ResizeDialog();
  ResizeDialog(const ResizeDialog &) = delete;
  ResizeDialog &operator=(const ResizeDialog &) = delete;

  // Runs the dialog: nothing when the user did not choose Resize, else what the fields hold.
  std::optional<base::Result<Dimensions>> run();

  Prompt &prompt() { return *prompt_; }
  const ResizeControls &controls() const { return controls_; }

private:
  Prompt *prompt_ = nullptr;
  ResizeControls controls_;
};

} // namespace editor::ui
