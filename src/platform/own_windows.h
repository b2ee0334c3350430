#pragma once
// Keeps this program's own windows out of display and area frames: they are hidden around a grab.

#include <QRectF>

#include <span>

namespace platform {

// Main thread: hides the visible top-level windows of this program that lie over one of `areas`
// (global logical pixels; no areas: every window) (true), or shows again the ones it hid (false).
// A window beside the areas (a pinned picture, an editor, the scrolling capture's panel) stays where
// the user sees it.
void set_own_windows_hidden(bool hidden, std::span<const QRectF> areas = {});

} // namespace platform
