#include "support/modal_answers.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace testing_support {

ModalAnswers::ModalAnswers(std::vector<Handler> handlers, Finder find) : handlers_(std::move(handlers)) {
  if (!find) find = &QApplication::activeModalWidget;
  QObject::connect(&timer_, &QTimer::timeout, [this, find] {
    QWidget *modal = find();
    if (!modal || modal == last_ || next_ >= handlers_.size()) return;
    // On a real display, wait until the window is on screen; the offscreen platform shows none.
    const bool offscreen = QGuiApplication::platformName() == "offscreen";
    if (!modal->isVisible() || (!offscreen && (!modal->windowHandle() || !modal->windowHandle()->isExposed()))) return;
    last_ = modal;
    handlers_[next_++](modal);
  });
  timer_.start(10);
}

} // namespace testing_support
