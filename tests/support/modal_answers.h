#pragma once
// Answering modal dialogs and menus from a test. A modal dialog runs its own event loop inside the
// call that opened it, so the test's code waits below it; these handlers run from inside that loop.

#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

class QWidget;

namespace testing_support {

class ModalAnswers {
public:
  using Handler = std::function<void(QWidget *)>;
  using Finder = QWidget *(*)();

  // Calls the handlers in order, one for each modal widget that `find` reports from now on (by
  // default the active modal dialog; `QApplication::activePopupWidget` for menus), once it is
  // shown. A handler whose answer opens another modal dialog must answer through the event queue
  // (a queued invocation): the timer that calls it does not fire again before it returns.
  explicit ModalAnswers(std::vector<Handler> handlers, Finder find = nullptr);

  bool all_answered() const { return next_ == handlers_.size(); }

private:
  std::vector<Handler> handlers_;
  size_t next_ = 0;
  QPointer<QWidget> last_;
  QTimer timer_;
};

} // namespace testing_support
