/*
 * Edits a drawing style in a small form and turns the form back into a checked style. The
 * constructor fills the controls from the initial style; run shows the prompt and, on Apply, has
 * chosen read them back, with each number going through parse_style_number. Colours are converted
 * between the packed form and QColor on the way in and out. Saving to the defaults is a separate
 * step, store_style, which the dialog does not call itself.
 */
#include "editor/ui/style_dialog.h"

#include "editor/ui/prompt.h"
#include "editor/ui/style_settings.h"
#include "platform/defaults.h"
#include "prefs/prefs.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QWidget>

#include <charconv>
#include <cmath>

namespace editor::ui {

using editor::document::Style;

// With no precision given, to_chars writes the fewest digits that read back as the same float: 4
// becomes "4" and 0.1f becomes "0.1". The buffer has room for any finite float in fixed notation.
std::string shortest_text(float value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr;
  return std::string(text, end);
}

// " +5 " is trimmed, loses its plus and reads as 5; "1e1" reads as 10. "5px" fails because the
// reader stops before the end, and "+-5" because its plus is kept. from_chars ignores the locale,
// so the decimal separator is always a point.
base::Result<float> parse_style_number(const QString &text, float minimum, float maximum) {
  const std::string trimmed = text.trimmed().toStdString();
  std::string_view digits = trimmed;
  // A leading plus is a sign like any other; the reader itself takes only a minus.
  if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-' && digits[1] != '+') digits.remove_prefix(1);
  float value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
  const bool read = !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
  // from_chars also accepts "inf" and "nan", which the finite check turns away. Both limits are
  // themselves allowed.
  if (read && std::isfinite(value) && value >= minimum && value <= maximum) return value;
  return base::message("Enter a number from " + shortest_text(minimum) + " to " + shortest_text(maximum));
}

namespace {

// Red sits in the lowest byte and alpha in the highest: 0x80FF0000 is red 0, green 0, blue 255,
// alpha 128.
QColor colour_of(uint32_t packed) {
  return QColor::fromRgb(int(packed & 0xFF), int((packed >> 8) & 0xFF), int((packed >> 16) & 0xFF), int(packed >> 24));
}

uint32_t packed_of(const QColor &colour) {
  // A QColor may hold another model such as HSV, so it is converted to RGB before its components
  // are read.
  const QColor srgb = colour.toRgb();
  return color_bytes(srgb.redF(), srgb.greenF(), srgb.blueF(), srgb.alphaF());
}

QCheckBox *checkbox(QWidget *view, std::string_view english, std::string_view korean, bool on, int y) {
  auto *box = new QCheckBox(QString::fromStdString(prefs::text(english, korean)), view);
  box->setGeometry(0, from_bottom(view->height(), y, 24), 190, 24);
  box->setChecked(on);
  return box;
}

} // namespace

ColourWell::ColourWell(QColor colour, QWidget *parent) : QPushButton(parent), colour_(colour) {
  // Return in the dialog means Apply, even while the well has the focus.
  setAutoDefault(false);
  connect(this, &QPushButton::clicked, this, &ColourWell::choose);
}

void ColourWell::set_colour(QColor colour) {
  colour_ = colour;
  update();
}

void ColourWell::choose() {
  // The accessible name doubles as the picker's title, so the owner of the well has to set it.
  const QColor picked = QColorDialog::getColor(colour_, window(), accessibleName(), QColorDialog::ShowAlphaChannel);
  // A cancelled picker returns an invalid colour, and the well then keeps the one it had.
  if (picked.isValid()) set_colour(picked);
}

void ColourWell::paintEvent(QPaintEvent *) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  painter.drawControl(QStyle::CE_PushButton, option);
  // The swatch shows the colour over a checkerboard, so its transparency can be seen.
  const QRect swatch = rect().adjusted(7, 6, -7, -6);
  painter.fillRect(swatch, QBrush(Qt::white));
  // Cells are counted from the swatch's corner and the odd ones turn grey: the corner cell is 0 +
  // 0 and stays white, its right neighbour is 1 + 0 and is grey. Cells at the far edges are cut to
  // the swatch.
  const int cell = 4;
  for (int y = swatch.top(); y <= swatch.bottom(); y += cell)
    for (int x = swatch.left(); x <= swatch.right(); x += cell)
      if (((x - swatch.left()) / cell + (y - swatch.top()) / cell) % 2)
        painter.fillRect(QRect(x, y, cell, cell).intersected(swatch), QColor(204, 204, 204));
  // Painted after the checkerboard, so a translucent colour blends with it and an opaque one hides
  // it.
  painter.fillRect(swatch, colour_);
  painter.setPen(palette().color(QPalette::Mid));
  // A one-pixel outline reaches one pixel past the rectangle's width and height, hence the smaller
  // rectangle.
  painter.drawRect(swatch.adjusted(0, 0, -1, -1));
}

StyleDialog::StyleDialog(const Style &initial) : initial_(initial) {
  auto *view = new QWidget;
  view->resize(285, 182);
  const QString colour_label = QString::fromStdString(prefs::text("Color", "색상"));
  auto *label = new QLabel(colour_label, view);
  label->setGeometry(0, from_bottom(182, 153, 22), 136, 22);
  // The controls are children of the view and go away with it; the pointers kept here own nothing.
  well_ = new ColourWell(colour_of(initial.colour), view);
  well_->setGeometry(140, from_bottom(182, 150, 28), 90, 28);
  well_->setAccessibleName(colour_label);
  label->setBuddy(well_);
  stroke_ = field(view, "Stroke (px)", "선 두께 (px)", QString::fromStdString(shortest_text(initial.width)), 120);
  text_size_ = field(view, "Text size (px)", "글자 크기 (px)", QString::fromStdString(shortest_text(initial.font_size)), 90);
  blur_radius_ =
      field(view, "Blur radius (px)", "블러 반경 (px)", QString::fromStdString(shortest_text(initial.blur_radius)), 60);
  fill_ = checkbox(view, "Fill shapes", "도형 채우기", initial.fill, 30);
  pixelate_ = checkbox(view, "Pixelate blur", "픽셀화 블러", initial.pixelate, 0);

  prompt_ = new Prompt(QString::fromStdString(prefs::text("Annotation Style", "주석 스타일")), view,
                       {QString::fromStdString(prefs::text("Apply", "적용")),
                        QString::fromStdString(prefs::text("Cancel", "취소"))});
}

StyleDialog::~StyleDialog() { delete prompt_; }

base::Result<Style> StyleDialog::chosen() const {
  // Starting from the initial style keeps whatever the form has no control for.
  Style style = initial_;
  style.colour = packed_of(well_->colour());
  // The numbers are checked from top to bottom and the first bad one supplies the message. Its
  // text names the allowed range but not the field.
  const auto width = parse_style_number(stroke_->text(), min_width, max_width);
  if (!width) return width.failure();
  const auto font_size = parse_style_number(text_size_->text(), min_font_size, max_font_size);
  if (!font_size) return font_size.failure();
  const auto blur_radius = parse_style_number(blur_radius_->text(), min_blur_radius, max_blur_radius);
  if (!blur_radius) return blur_radius.failure();
  style.width = *width;
  style.font_size = *font_size;
  style.blur_radius = *blur_radius;
  style.fill = fill_->isChecked();
  style.pixelate = pixelate_->isChecked();
  return style;
}

void store_style(const Style &style) {
  platform::Defaults &defaults = platform::Defaults::standard();
  defaults.set_real(kLineWidthKey, double(style.width));
  defaults.set_real(kFontSizeKey, double(style.font_size));
  defaults.set_real(kBlurRadiusKey, double(style.blur_radius));
  const auto parts = color_strings(style.colour);
  // The four colour parts are stored as one string with commas between them.
  defaults.set_string(kColorKey, parts[0] + "," + parts[1] + "," + parts[2] + "," + parts[3]);
  defaults.set_string(kBlurStyleKey, style.pixelate ? "pixelate" : "gaussian");
}

std::optional<base::Result<Style>> StyleDialog::run() {
  // Apply is first in the button list and answers 0; any other answer leaves the fields unread, so
  // a bad number matters only on Apply.
  if (prompt_->run() != 0) return std::nullopt;
  return chosen();
}

} // namespace editor::ui
