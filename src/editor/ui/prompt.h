#pragma once
// The editor's modal questions: a bold message over a view of controls and a row of buttons, the
// first of them the default; the error alert every failing command shows; and the labelled number
// field the Resize and Style dialogs are made of. All of them run application-modal. Main thread.

#include <QDialog>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace editor::ui {

class Prompt : public QDialog {
  Q_OBJECT
public:
  // `accessory` is taken over; `buttons` are listed from the right, the first being the default.
  // Escape closes the prompt without an answer.
  Prompt(const QString &message, QWidget *accessory, const std::vector<QString> &buttons);

  // Runs the prompt; the index of the button that ended it, or -1 when it was closed otherwise.
  int run();

  QPushButton *button(int index) const { return buttons_.at(size_t(index)); }

private:
  std::vector<QPushButton *> buttons_;
  int answer_ = -1;
};

// "The action could not be completed" with `message` below it and one OK button.
void show_error(const std::string &message);

// Adds to `view` the label chosen by the interface language at (0, y + 3, 139, 22) and a text
// field holding `initial` at (140, y, 120, 25), whose accessible name is the label. `y` counts from
// the bottom of `view`, as the dialogs' layouts are given; the view must already have its size.
QLineEdit *field(QWidget *view, std::string_view english, std::string_view korean, const QString &initial, int y);

// The top of a frame of `height` whose bottom edge lies `y` above the bottom of a view `view_height`
// high.
inline int from_bottom(int view_height, int y, int height) { return view_height - y - height; }

} // namespace editor::ui
