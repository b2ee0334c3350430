// Window icons as the picker reads them from real X windows: whatever size other clients publish
// in _NET_WM_ICON, the picker keeps each icon at the size it shows.
#include "capture/picker/icons.h"
#include "support/test_support.h"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// Windows of another client, each publishing one icon of side × side pixels, until dropped.
class IconWindows {
public:
  IconWindows(int count, uint32_t side) : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    static constexpr char NAME[] = "_NET_WM_ICON";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof NAME - 1, NAME), nullptr);
    if (!atom) return;
    std::vector<uint32_t> icon = {side, side};
    icon.resize(2 + size_t(side) * side, 0xFF2080C0u);
    for (int i = 0; i < count; ++i) {
      const xcb_window_t window = xcb_generate_id(connection_);
      xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 10 + i, 10, 200, 100, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32,
                          uint32_t(icon.size()), icon.data());
      windows_.push_back(window);
    }
    std::free(atom);
    // Every icon is in the server before anyone reads it.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }
  ~IconWindows() { xcb_disconnect(connection_); }

  std::vector<capture::screen::Window> windows() const {
    std::vector<capture::screen::Window> out;
    for (const xcb_window_t id : windows_) out.push_back({"icon test", "icon-test", {10, 10, 200, 100}, id, 0});
    return out;
  }

private:
  xcb_connection_t *connection_;
  std::vector<xcb_window_t> windows_;
};

} // namespace

TEST(WindowIconsOnX11, EveryIconIsKeptAtTheShownSizeHoweverLargeItIsPublished) {
  // A fresh copy of this program under an address-space cap reads the icons: 40 windows with
  // 1023 x 1023 icons publish 167 MB of pixels, far more than the cap lets it keep.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string report;
        report.reserve(256);
        const IconWindows published(40, 1023);
        testing_support::limit_address_space(size_t(48) << 20);
        try {
          const auto icons = capture::picker::own_icons(published.windows());
          report = icons.size() == 40 ? "ok" : "read " + std::to_string(icons.size());
          for (const auto &[id, icon] : icons)
            if (icon.width() > capture::picker::ICON_SIZE || icon.height() > capture::picker::ICON_SIZE ||
                icon.pixel(0, 0) != 0xFF2080C0u)
              report = "kept " + std::to_string(icon.width()) + " x " + std::to_string(icon.height());
        } catch (const std::bad_alloc &) {
          report = "out of memory";
        }
        std::fprintf(stderr, "[%s]\n", report.c_str());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "\\[ok\\]");
}
