#include "editor/ui/labels.h"

#include "editor/native.h"
#include "editor/ui/canvas.h"
#include "prefs/prefs.h"

#include <QApplication>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QTextBlock>

#include <algorithm>
#include <cmath>

namespace editor::ui {
namespace {

qsizetype characters(const QString &line) { return line.toUcs4().size(); }

// The text's lines: cut at line feeds, a carriage return before a line feed not counted.
QStringList lines_of(const QString &text, bool keep_trailing_empty) {
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString &line : lines)
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
  if (!keep_trailing_empty && lines.size() > 1 && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

} // namespace

FieldFrame field_frame(double k, double style_font_size, QPointF origin, double image_right, double canvas_height,
                       const QString &text) {
  FieldFrame out;
  const double font = std::clamp(style_font_size * k, 8.0, 160.0);
  out.font_size = font;
  qsizetype longest = 0;
  if (!text.isEmpty())
    for (const QString &line : lines_of(text, false)) longest = std::max(longest, characters(line));
  const double width = std::min(std::max(image_right - origin.x(), 64.0), std::max(double(longest) * font + 24, 155.0));
  double rows = 0;
  for (const QString &line : text.split(QLatin1Char('\n')))
    rows += std::max(std::ceil(double(characters(line)) * font * 0.65 / (width - 12)), 1.0);
  const double height = std::clamp(rows * font * 1.32 + 8, 26.0, std::max(canvas_height, 26.0));
  out.frame = QRectF(origin, QSizeF(width, height));
  return out;
}

LabelField::LabelField(const QString &text, QWidget *parent) : QPlainTextEdit(text, parent) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabChangesFocus(false);
  setAttribute(Qt::WA_InputMethodEnabled);
  document()->setDocumentMargin(2);
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (on_change) on_change();
  });
}

void LabelField::detach() {
  on_finish = nullptr;
  on_change = nullptr;
}

void LabelField::finish(bool commit) {
  if (auto done = std::move(on_finish)) {
    on_finish = nullptr;
    done(commit);
  }
}

void LabelField::inputMethodEvent(QInputMethodEvent *event) {
  composing_ = !event->preeditString().isEmpty();
  QPlainTextEdit::inputMethodEvent(event);
}

void LabelField::keyPressEvent(QKeyEvent *event) {
  if (!composing_) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
      finish(true);
      return;
    case Qt::Key_Escape:
      finish(false);
      return;
    default: break;
    }
  }
  QPlainTextEdit::keyPressEvent(event);
}

void LabelField::focusOutEvent(QFocusEvent *event) {
  QPlainTextEdit::focusOutEvent(event);
  // A menu or the input method's own popup borrows the focus without ending the edit.
  if (event->reason() == Qt::PopupFocusReason) return;
  // A press on the canvas ends the label itself, and nothing more; ending it here would let the
  // same press start something new.
  if (event->reason() == Qt::MouseFocusReason && QApplication::focusWidget() == parentWidget()) return;
  finish(true);
}

// ---- The canvas's label operations ----

void Canvas::label(std::optional<Point> anchor, LabelState::Target target, size_t index, Point origin) {
  finish_label(true);
  auto &doc = session.document;
  editor::document::Style style = session.style;
  QString text;
  if (target == LabelState::Target::EditAgain && index < doc.items.size()) {
    const auto &item = doc.items[index];
    style = item.style;
    if (const auto *t = std::get_if<editor::document::Text>(&item.content)) text = QString::fromStdString(t->text);
  }
  auto *field = new LabelField(text, this);
  const QString hint = anchor ? QString::fromStdString(prefs::text("Callout text", "콜아웃 텍스트"))
                              : QString::fromStdString(prefs::text("Annotation text", "주석 텍스트"));
  field->setPlaceholderText(hint);
  field->setAccessibleName(hint);
  QPalette palette = field->palette();
  const uint32_t c = style.colour;
  palette.setColor(QPalette::Text, QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF), int(c >> 24)));
  palette.setColor(QPalette::Base, Qt::white);
  field->setPalette(palette);
  field->on_finish = [this](bool commit) { finish_label(commit); };
  field->on_change = [this] { fit_text_field(); };

  label_state = LabelState{target, index, field, origin, anchor, style};
  fit_text_field();
  field->show();
  field->setFocus(Qt::OtherFocusReason);
  field->moveCursor(QTextCursor::End);
}

void Canvas::fit_text_field() {
  if (!label_state || !label_state->field) return;
  LabelField *field = label_state->field;
  const Placement p = placement();
  const QPointF origin = p.to_view(label_state->origin);
  const FieldFrame f = field_frame(p.scale, label_state->style.font_size, origin, p.image.right(), height(), field->text());
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  // Sizes are logical pixels, as the view shows the label.
  font.setPixelSize(std::max(1, int(std::lround(f.font_size))));
  if (field->font() != font) field->setFont(font);
  field->setGeometry(f.frame.toAlignedRect());
}

void Canvas::finish_label(bool commit) {
  if (!label_state) return;
  LabelState state = std::move(*label_state);
  label_state.reset();
  QString text;
  if (LabelField *field = state.field) {
    text = field->text();
    field->detach();
    field->hide();
    field->deleteLater();
  }
  setFocus(Qt::OtherFocusReason);
  if (!commit || text.trimmed().isEmpty()) {
    update();
    return;
  }
  const std::string utf8 = text.toStdString();
  auto pixels = editor::native::text_pixels(utf8, state.style, state.anchor.has_value());
  if (!pixels) {
    update();
    error(pixels.error());
    return;
  }
  auto shared = std::make_shared<const raster::RgbaImage>(std::move(*pixels));
  editor::document::Item item;
  item.points = {state.origin, {state.origin.x + float(shared->width), state.origin.y + float(shared->height)}};
  item.content = editor::document::Text{utf8, shared, state.anchor.has_value(), state.anchor.value_or(Point{})};
  item.style = state.style;
  if (state.target == LabelState::Target::EditAgain) {
    session.document.update(state.index, std::move(item));
  } else {
    session.document.add(std::move(item));
  }
  if (const auto refreshed = refresh(); !refreshed) error(refreshed.error());
}

} // namespace editor::ui
