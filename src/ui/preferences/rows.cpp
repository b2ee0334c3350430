/*
 * Builds the labelled rows of the settings window and ties each control to a key in the standard
 * defaults store. A row reads its stored value, brings it into range or matches it to an item,
 * sets the control, and only then connects the handler that writes user changes back, so building
 * a row stores nothing. The store is the state the rows share; a handler holds copies of its key
 * and options and updates the value text beside it. Pop-up rows additionally announce their change
 * to the rest of the program, and the language row rebuilds the window. The font and caption
 * helpers here set the text sizes for the rows.
 */
#include "ui/preferences/rows.h"

#include "base/changed.h"
#include "platform/defaults.h"
#include "prefs/prefs.h"
#include "ui/controls/controls.h"
#include "ui/preferences/widgets.h"
#include "ui/preferences/window.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace ui::preferences {
namespace {

platform::Defaults &store() { return platform::Defaults::standard(); }

// The order matters: the geometry is relative to the new parent, and setParent() hides the
// control, so it must be shown again if the parent is already visible.
void place(QWidget *parent, QWidget *control, double x, double y, double width, double height) {
  control->setParent(parent);
  control->setGeometry(int(std::lround(x)), int(std::lround(y)), int(std::lround(width)), int(std::lround(height)));
  if (parent->isVisible()) control->show();
}

// The selection is made before a caller connects its handler. The box has no parent until the
// caller places it.
QComboBox *popup(const std::vector<QString> &titles, size_t selected) {
  auto *box = new QComboBox;
  set_font(box, 13);
  for (const QString &title : titles) box->addItem(title);
  box->setCurrentIndex(int(selected));
  return box;
}

// A value text changes with its control; what a screen reader announces changes with it.
void set_value_text(QLabel *label, const QString &text) {
  label->setText(text);
  label->setAccessibleName(text);
}

} // namespace

// Finds the two anchors around the weight and interpolates linearly. For the row labels' 0.09,
// between 0.0 (400) and 0.23 (500), this gives 400 + 0.09 / 0.23 * 100, rounded to 439.
QFont::Weight font_weight(double weight) {
  // The usual named weights on both scales; between them the weight is interpolated.
  struct Anchor {
    double scale;
    int qt;
  };
  static constexpr Anchor kAnchors[] = {{-1.0, 100}, {-0.6, 200}, {-0.4, 300}, {0.0, 400}, {0.23, 500},
                                        {0.3, 600},  {0.4, 700},  {0.56, 800}, {1.0, 900}};
  // Written as a negated comparison so that NaN ends here too, along with everything at or below
  // -1.
  if (!(weight > kAnchors[0].scale)) return QFont::Thin;
  for (size_t i = 1; i < std::size(kAnchors); ++i)
    if (weight <= kAnchors[i].scale) {
      // The first anchor at or above the weight is b, so a lies strictly below the weight. The
      // anchors must stay in ascending order, which also keeps the divisor above zero.
      const Anchor &a = kAnchors[i - 1], &b = kAnchors[i];
      return QFont::Weight(std::lround(a.qt + (weight - a.scale) / (b.scale - a.scale) * (b.qt - a.qt)));
    }
  return QFont::Black;
}

// Starts from the font the control already has, so its family and style are kept and just the size
// and weight change.
void set_font(QWidget *control, double size, double weight) {
  QFont font = control->font();
  font.setPixelSize(int(std::lround(size)));
  font.setWeight(font_weight(weight));
  control->setFont(font);
}

// The order is essential: the kit creates the label, set_font() then changes its metrics, and only
// after that can the text be measured. Eliding starts from the full `text`, not from what the
// label currently shows.
QLabel *caption(QWidget *parent, const QString &text, bool secondary, double size, double weight, double x, double y,
                double width, double height) {
  QLabel *label = ui::controls::caption(parent, text, secondary, size, font_weight(weight), x, y, width, height);
  set_font(label, size, weight);
  label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
  return label;
}

// The label sits 4 pixels below the row's top edge and ends at x = 228, which leaves 20 pixels
// before the controls at 248.
void row_label(QWidget *parent, const QString &label, double y) { caption(parent, label, false, 13, 0.09, 25, y + 4, 203, 24); }

// Asking has() first keeps a stored zero apart from a missing value.
double number(const std::string &key, double fallback) { return store().has(key) ? store().real(key) : fallback; }

void store_str(const std::string &key, const std::string &value) { store().set_string(key, value); }

// Item positions and `options` run in parallel, so the handler can turn an index straight into a
// value. The titles are copied out before `options` is moved into the handler, which then owns the
// list for as long as the box lives.
void choose(QWidget *parent, const QString &label, const std::string &key, const std::string &fallback, double y,
            std::vector<Option> options) {
  row_label(parent, label, y);
  std::vector<QString> titles;
  for (const Option &option : options) titles.push_back(option.title);
  QComboBox *box = popup(titles, selected_index(options, prefs::string(key, fallback), fallback));
  box->setObjectName(QString::fromStdString(key));
  box->setAccessibleName(label);
  QObject::connect(box, &QComboBox::activated, box, [options = std::move(options), key](int index) {
    if (index < 0 || size_t(index) >= options.size()) return;
    const std::string &value = options[size_t(index)].value;
    store_str(key, value);
    if (key == "captureLanguageMode") {
      // A choice that stands for a particular language list writes that list; one without a list
      // removes the key, so no earlier override is left behind.
      if (const auto list = language_list(value)) store().set_string_array("AppleLanguages", *list);
      else store().remove("AppleLanguages");
      // Comes after the store has been written, so that the rebuilt rows read the new language. A
      // rebuild may delete this box and the handler with it, so nothing captured should be used
      // after this call.
      render();
    }
    if (hooks().setting_chosen) hooks().setting_chosen();
    base::changed();
  });
  place(parent, box, 248, y, 278, 28);
}

// The stored value is clamped for display, but the clamped number is not written back until the
// user moves the knob.
void slider(QWidget *parent, const QString &label, const std::string &key, double fallback, double y,
            const Range &range, bool percent) {
  row_label(parent, label, y);
  const double value = clamp_to(number(key, fallback), range, fallback);
  const auto text = [percent](double v) { return percent ? percent_text(v) : seconds_text(v); };
  QLabel *value_label = caption(parent, text(value), true, 12, 0, 463, y + 5, 62, 20);
  value_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto *control = new DoubleSlider(range.minimum, range.maximum);
  control->setObjectName(QString::fromStdString(key));
  control->setDoubleValue(value);
  control->setTracking(true); // stores while the knob is dragged
  // An arrow key moves the knob by one step of the row's grid.
  control->setSingleStep(std::max(1, int(std::lround(range.step / (range.maximum - range.minimum) * DoubleSlider::kPositions))));
  control->setAccessibleName(label);
  // The label is a separate widget that may be destroyed before the control; the guarded pointer
  // then turns null and the text update is skipped.
  QPointer<QLabel> shown(value_label);
  QObject::connect(control, &QSlider::valueChanged, control, [control, shown, key, range, text] {
    // The stored number and the text both use the snapped value, so they agree. The knob itself is
    // left where the user dragged it.
    const double snapped = snap(control->doubleValue(), range);
    store().set_real(key, snapped);
    if (shown) set_value_text(shown, text(snapped));
  });
  place(parent, control, 248, y, 208, 29);
}

// The grid comes from the Stepper, which is given the range and step, so the handler does not
// snap. `unit` is copied into a string because the view need not outlive this call.
void stepping(QWidget *parent, const QString &label, const std::string &key, double fallback, double y,
              const Range &range, std::string_view unit, bool integer) {
  row_label(parent, label, y);
  const double value = clamp_to(number(key, fallback), range, fallback);
  QLabel *value_label = caption(parent, stepper_text(value, unit), false, 13, 0, 322, y + 4, 106, 22);
  value_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto *control = new Stepper(range.minimum, range.maximum, range.step);
  control->setObjectName(QString::fromStdString(key));
  control->setDoubleValue(value);
  control->setAccessibleName(label);
  QPointer<QLabel> shown(value_label);
  QObject::connect(control, &Stepper::changed, control, [control, shown, key, unit = std::string(unit), integer] {
    const double v = control->doubleValue();
    // The stored type follows `integer`; number() reads either kind back as a double.
    if (integer) store().set_integer(key, to_integer(v));
    else store().set_real(key, v);
    if (shown) set_value_text(shown, stepper_text(v, unit));
  });
  place(parent, control, 439, y + 1, 28, 28);
}

std::optional<std::array<double, 4>> rgba(const QColor &color) {
  if (!color.isValid()) return std::nullopt;
  // Extended colours can have components outside 0 to 1, which the 16-bit channels below could not
  // hold, so their floats are passed on directly.
  if (color.spec() == QColor::ExtendedRgb)
    return std::array<double, 4>{color.redF(), color.greenF(), color.blueF(), color.alphaF()};
  // Read from the 16-bit channels so that a colour made from bytes gives back exactly byte / 255.
  const QRgba64 c = color.toRgb().rgba64();
  // A byte b is held as b * 257, and 65535 is 255 * 257. For the red preset's green, 59 becomes
  // 15163, and 15163 / 65535 equals 59 / 255.
  return std::array<double, 4>{c.red() / 65535.0, c.green() / 65535.0, c.blue() / 65535.0, c.alpha() / 65535.0};
}

void save_color(const QColor &color) {
  if (const auto components = rgba(color)) store().set_string("annotationColor", color_text(*components));
}

// The order carries meaning: positions are the pop-up's indices, and stored_color() falls back to
// the first entry.
std::vector<ColorOption> color_options() {
  // The named accent colours of the interface, in sRGB.
  return {
      {tr2("Red", "빨강"), QColor(255, 59, 48)},     {tr2("Orange", "주황"), QColor(255, 149, 0)},
      {tr2("Yellow", "노랑"), QColor(255, 204, 0)},  {tr2("Green", "초록"), QColor(40, 205, 65)},
      {tr2("Blue", "파랑"), QColor(0, 122, 255)},    {tr2("Purple", "보라"), QColor(175, 82, 222)},
      {tr2("White", "흰색"), QColor(255, 255, 255)}, {tr2("Black", "검정"), QColor(0, 0, 0)},
  };
}

QColor stored_color(const std::string &text) {
  const std::vector<double> c = color_components(text);
  if (c.size() != 4) return color_options().front().color;
  return QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]), float(c[3]));
}

// Both sides go through rgba(), so the colour and the presets are compared on the same scale.
size_t color_preset_index(const QColor &color) {
  std::vector<std::optional<std::array<double, 4>>> presets;
  for (const ColorOption &option : color_options()) presets.push_back(rgba(option.color));
  return preset_match(rgba(color), presets);
}

void color_row(QWidget *parent, double y) {
  const QString label = tr2("Default color", "기본 색상");
  row_label(parent, label, y);
  const QColor current = stored_color(prefs::string("annotationColor", ""));

  auto *well = new ColorWell;
  well->setObjectName("annotationColor");
  well->setColor(current);
  well->setAccessibleName(label);

  const std::vector<ColorOption> options = color_options();
  std::vector<QString> titles;
  for (const ColorOption &option : options) titles.push_back(option.title);
  // Must stay last: its index then equals options.size(), the value color_preset_index() gives for
  // a colour that matches no preset.
  titles.push_back(tr2("Custom…", "사용자 지정…"));
  QComboBox *presets = popup(titles, color_preset_index(current));
  presets->setAccessibleName(tr2("Color preset", "색상 프리셋"));
  presets->setObjectName("annotationColorPreset");

  QObject::connect(presets, &QComboBox::activated, presets, [options, well](int index) {
    if (index < 0) return;
    // With eight presets, indices 0 to 7 are colours that are applied and saved at once, and 8 is
    // the custom item.
    if (size_t(index) < options.size()) {
      well->setColor(options[size_t(index)].color);
      save_color(options[size_t(index)].color);
    } else {
      well->activate(); // stores nothing until a colour is picked
    }
  });
  QPointer<QComboBox> follower(presets);
  // Saves the picked colour and moves the pop-up to the matching preset or to the custom item.
  // Setting the index from code does not emit `activated`, so the two handlers cannot set each
  // other off in a loop.
  QObject::connect(well, &ColorWell::changed, well, [well, follower] {
    save_color(well->color());
    if (follower) follower->setCurrentIndex(int(color_preset_index(well->color())));
  });
  // The well and the pop-up share the control column with a gap of 10 pixels: 248 to 290 and 300
  // to 526, the same right edge as the other pop-up rows.
  place(parent, well, 248, y, 42, 28);
  place(parent, presets, 300, y, 226, 28);
}

void website(const std::string &address) {
  // Strict mode makes QUrl refuse a malformed address instead of repairing it, which is what lets
  // the check below catch it.
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (!url.isValid() || url.isEmpty()) return;
  QDesktopServices::openUrl(url);
}

} // namespace ui::preferences
