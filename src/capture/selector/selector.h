#pragma once
// The area selector's opening and closing: one window per display over its frozen frame. Main
// thread only.

#include "capture/capture.h"

#include <QPointer>

#include <vector>

namespace capture::selector {

class SelectorPanel;

// Main-thread storage: the open selector windows; empty when no selector is open.
extern std::vector<QPointer<SelectorPanel>> WINDOWS;

// Opens one window per display whose frozen frame can be shown; with none, the notice "Unable to
// open the area selector.".
void open(std::vector<Snapshot> snapshots, std::vector<screen::Window> windows, Mode mode);

// Hides every window at once; their state goes once the event being handled is done, since the
// close usually runs inside one of their own event handlers. The keyboard is released. The hidden
// windows are kept for a few seconds for the next selector on the same displays, then freed.
void close();

// Every way out of an open selector: a new generation first, so late results of this one are
// dropped, then the close.
void finish();

} // namespace capture::selector
