#include "editor/ui/labels.h"

#include "prefs/prefs.h"

#include <QApplication>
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

LabelField::LabelField(const QString &text, bool callout, uint32_t colour, QWidget *parent)
    : QPlainTextEdit(text, parent) {
  // The language of the moment the field opens.
  const QString hint = callout ? QString::fromStdString(prefs::text("Callout text", "콜아웃 텍스트"))
                               : QString::fromStdString(prefs::text("Annotation text", "주석 텍스트"));
  setPlaceholderText(hint);
  setAccessibleName(hint);
  QPalette colours = palette();
  colours.setColor(QPalette::Text, QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF),
                                          int(colour >> 24)));
  colours.setColor(QPalette::Base, Qt::white);
  setPalette(colours);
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
    // Only a plain Return or Tab ends the label; with a modifier (Alt, as the other desktop's
    // Option-Return) Return starts a new line. Ending it there would hand the rest of the typing
    // to the canvas, where its letters choose tools.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (plain) {
        finish(true);
      } else {
        QTextCursor cursor = textCursor();
        cursor.insertText(QStringLiteral("\n"));
        setTextCursor(cursor);
      }
      return;
    case Qt::Key_Tab:
      if (!plain) break;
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
  // A menu or the input method's own popup borrows the focus without ending the edit, and so does
  // another window: coming back, the label is still being typed.
  if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) return;
  // A press on the canvas ends the label itself, and nothing more; ending it here would let the
  // same press start something new.
  if (event->reason() == Qt::MouseFocusReason && QApplication::focusWidget() == parentWidget()) return;
  finish(true);
}

} // namespace editor::ui
