#pragma once
// The Annotation Style dialog: colour, stroke width, text size, blur radius, fill and pixelation
// of the style new items get. Main thread.

#include "base/result.h"
#include "editor/document.h"

#include <QColor>
#include <QPushButton>
#include <QString>

#include <optional>
#include <string>

class QCheckBox;
class QLineEdit;

namespace editor::ui {

class Prompt;

// The shortest decimal that reads back as the same 32-bit float, without exponent: 4 as "4",
// 0.5 as "0.5", 4.3f as "4.3".
std::string shortest_text(float value);

// A number field's value: white space around it is ignored; a decimal with an optional exponent,
// or the words for infinity and not-a-number, is read as a 32-bit float; only a finite value within
// [minimum, maximum] passes. Otherwise "Enter a number from {minimum} to {maximum}".
base::Result<float> parse_style_number(const QString &text, float minimum, float maximum);

// The ranges the dialog enforces.
inline constexpr float min_width = 0.5f, max_width = 96;
inline constexpr float min_font_size = 6, max_font_size = 300;
inline constexpr float min_blur_radius = 1, max_blur_radius = 80;

// A swatch of the chosen colour; a click opens the colour chooser.
class ColourWell : public QPushButton {
  Q_OBJECT
public:
  explicit ColourWell(QColor colour, QWidget *parent = nullptr);
  QColor colour() const { return colour_; }
  void set_colour(QColor colour);

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  void choose();
  QColor colour_;
};

// Keeps the style's colour, sizes and blur kind as the defaults of windows opened later. Fill stays
// a choice of one window.
void store_style(const editor::document::Style &style);

class StyleDialog {
public:
  explicit StyleDialog(const editor::document::Style &initial);
  ~StyleDialog();
  StyleDialog(const StyleDialog &) = delete;
  StyleDialog &operator=(const StyleDialog &) = delete;

  // Runs the dialog: nothing unless the user chose Apply, else `chosen`.
  std::optional<base::Result<editor::document::Style>> run();

  // The style the controls hold, or the message of the first number out of range (stroke, then
  // text size, then blur radius).
  base::Result<editor::document::Style> chosen() const;

  Prompt &prompt() { return *prompt_; }
  ColourWell *well() const { return well_; }
  QLineEdit *stroke() const { return stroke_; }
  QLineEdit *text_size() const { return text_size_; }
  QLineEdit *blur_radius() const { return blur_radius_; }
  QCheckBox *fill() const { return fill_; }
  QCheckBox *pixelate() const { return pixelate_; }

private:
  editor::document::Style initial_;
  Prompt *prompt_ = nullptr;
  ColourWell *well_ = nullptr;
  QLineEdit *stroke_ = nullptr;
  QLineEdit *text_size_ = nullptr;
  QLineEdit *blur_radius_ = nullptr;
  QCheckBox *fill_ = nullptr;
  QCheckBox *pixelate_ = nullptr;
};

} // namespace editor::ui
