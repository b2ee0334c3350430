#pragma once
// The rows of the settings window and what their controls store. Each builder adds a label at the
// row's left and its control (and value text) at the positions of the window's column, measured
// from the row's top edge `y`. Every change is stored at once; rendering only reads. Main thread.

#include "ui/preferences/table.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QWidget;

namespace ui::preferences {

// A caption of the control kit whose font size is given in the window's own units (logical
// pixels, as every frame of the window is), not in typographic points.
QLabel *caption(QWidget *parent, const QString &text, bool secondary, double size, double weight, double x, double y,
                double width, double height);

// Gives a control's font the size in logical pixels and the weight (see `font_weight`).
void set_font(QWidget *control, double size, double weight = 0);

// The row label every row starts with.
void row_label(QWidget *parent, const QString &label, double y);

// A pop-up row showing `key`'s stored value (or `fallback`'s item). Choosing stores the value; the
// language row also writes or removes the language list and re-renders the window; every row then
// rebuilds the main menu and refreshes the interface.
void choose(QWidget *parent, const QString &label, const std::string &key, const std::string &fallback, double y,
            std::vector<Option> options);

// A slider row; the value text reads seconds, or percent with `percent`. Moving stores the snapped value.
void slider(QWidget *parent, const QString &label, const std::string &key, double fallback, double y,
            const Range &range, bool percent);

// A stepper row; `integer` stores whole numbers, otherwise 64-bit floats.
void stepping(QWidget *parent, const QString &label, const std::string &key, double fallback, double y,
              const Range &range, std::string_view unit, bool integer);

// The default annotation colour: a colour well and a pop-up of presets that follow each other.
void color_row(QWidget *parent, double y);

// The stored number under `key` (of any type the store can read as one), or `fallback` when absent.
double number(const std::string &key, double fallback);

// Stores `value` under `key` as a string.
void store_str(const std::string &key, const std::string &value);

// A colour's sRGB components; nothing for an invalid colour.
std::optional<std::array<double, 4>> rgba(const QColor &color);

// Stores the colour as "r,g,b,a" when it has sRGB components; otherwise stores nothing.
void save_color(const QColor &color);

// The colour a stored text stands for: exactly four numbers, else the red preset.
QColor stored_color(const std::string &text);

// The presets in pop-up order, titles in the current language (the custom item not included).
struct ColorOption {
  QString title;
  QColor color;
};
std::vector<ColorOption> color_options();

// The preset item for `color` (color_options().size() = the custom item).
size_t color_preset_index(const QColor &color);

// Opens a web address; one that does not parse opens nothing.
void website(const std::string &address);

// Font weights given on the usual scale from -1 (thinnest) over 0 (regular) to 1 (heaviest).
QFont::Weight font_weight(double weight);

} // namespace ui::preferences
