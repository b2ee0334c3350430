#pragma once
// The picker's window: a search field, Refresh and Cancel, and the scrolling gallery below them.
// It only builds and reports; the picker decides what each control does. Main thread only.

#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;
class QScrollArea;

namespace capture::picker {

class Panel : public QWidget {
  Q_OBJECT
public:
  struct Actions {
    std::function<void()> search;   // at every change of the search text
    std::function<void()> refresh;
    std::function<void()> cancel;   // Cancel, Escape
    std::function<void()> closed;   // the window's close button
    std::function<void()> scrolled; // the gallery moved
  };
  explicit Panel(Actions actions);

  QLineEdit *search_field() const { return search_; }
  QScrollArea *scroll_view() const { return scroll_; }
  QPushButton *refresh_button() const { return refresh_; }
  QPushButton *cancel_button() const { return cancel_; }

  // Centres the window on the screen under the pointer, brings it to the front with the keyboard
  // and puts the text cursor into the search field.
  void present();

  // Ordered out for good, off the screen when this returns; closing it later reports nothing.
  void retire();

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  Actions actions_;
  QLineEdit *search_;
  QPushButton *refresh_;
  QPushButton *cancel_;
  QScrollArea *scroll_;
  bool retired_ = false;
};

} // namespace capture::picker
