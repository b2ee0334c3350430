#pragma once
// Notices: a short text in a small floating panel at the bottom centre of the screen under the
// pointer, gone after 3 seconds; a newer notice replaces the visible one at once.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace toast {

// Shows `text` as a notice. Any thread; returns at once.
void show(const std::string &text);

// Main thread: removes the visible notice, if any.
void hide();

// Main thread: the visible notice's panel (for tests and accessibility checks), or null.
QWidget *panel();

// Main thread: number of notices that reached the main thread so far.
uint64_t sequence();

// The index of the first screen whose frame holds `pointer` (left and top edges inclusive, right
// and bottom edges exclusive), or nothing.
std::optional<size_t> screen_under(QPoint pointer, const std::vector<QRect> &screen_frames);

// The panel's frame for a text whose one-line size is `natural`, where `height_for_width` gives the
// text's wrapped height at a label width, on a screen whose available area is `available`.
QRect panel_frame(QSize natural, const std::function<int(int)> &height_for_width, QRect available);

inline constexpr int kLifetimeMs = 3000;

} // namespace toast
