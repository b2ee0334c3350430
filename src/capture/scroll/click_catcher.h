#pragma once
// A stand-in for the scrolling capture's panel while the panel is hidden for a frame (it lies over
// the area being taken): a window that takes pointer input but is never drawn, so it shows in no
// frame, placed where the panel was. A press or release of the first button that lands on it is
// handed to the panel, which acts on it as on its own: no click on Start, Done or Cancel goes to the
// page under the panel or is lost. Main thread; does nothing without an X11 connection.

#include <QAbstractNativeEventFilter>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <functional>

namespace capture::scroll {

class ClickCatcher final : public QAbstractNativeEventFilter {
public:
  // Told the global point (logical pixels) of each press and release of the first button.
  struct Handlers {
    std::function<void(QPoint)> press;
    std::function<void(QPoint)> release;
  };
  explicit ClickCatcher(Handlers handlers);
  ~ClickCatcher() override;
  ClickCatcher(const ClickCatcher &) = delete;
  ClickCatcher &operator=(const ClickCatcher &) = delete;

  // Puts the stand-in over `frame` (global, logical pixels), above every other window. The request
  // is sent at once: made before the panel is unmapped, it leaves no moment without either.
  void cover(const QRect &frame);
  void uncover();
  bool covering() const { return mapped_; }
  // The panel's own window: while the stand-in covers, presses and releases addressed to it count
  // as the stand-in's. They reached the panel before it went and arrive after the toolkit hid it,
  // which no longer hands them on.
  void watch(uint32_t window) { watched_ = window; }

  bool nativeEventFilter(const QByteArray &type, void *message, qintptr *result) override;

private:
  void hand_on(bool press, double root_x, double root_y);

  Handlers handlers_;
  double ratio_ = 1; // device pixels per logical pixel
  uint32_t window_ = 0;
  uint32_t watched_ = 0;
  uint32_t last_press_time_ = 0, last_release_time_ = 0; // of the input events handed on
  uint8_t input_opcode_ = 0; // the X input extension's, whose events the toolkit takes the pointer by
  bool mapped_ = false;
};

} // namespace capture::scroll
