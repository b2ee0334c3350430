#include "platform/x11/window_contents.h"

#include <xcb/composite.h>

namespace platform::x11 {

std::unique_ptr<KeptWindowContents> KeptWindowContents::start() {
  auto connection = Connection::open();
  if (!connection || !(*connection)->has_composite()) return nullptr;
  xcb_connection_t *c = (*connection)->xcb();
  // Automatic redirection leaves a compositing manager's own (manual) redirection alone. The
  // check is also the round trip that orders it before any window we map afterwards.
  if (xcb_generic_error_t *error = xcb_request_check(
          c, xcb_composite_redirect_subwindows_checked(c, (*connection)->root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC))) {
    std::free(error);
    return nullptr;
  }
  return std::unique_ptr<KeptWindowContents>(new KeptWindowContents(std::move(*connection)));
}

KeptWindowContents::~KeptWindowContents() {
  xcb_connection_t *c = connection_->xcb();
  xcb_composite_unredirect_subwindows(c, connection_->root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
  xcb_flush(c);
}

} // namespace platform::x11
