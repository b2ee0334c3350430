// Display names from the X server itself. A virtual server publishes no EDID, so displays keep their
// connector names; once an output carries one (published here as a driver does, as the output
// property "EDID"), its monitor goes by its model.
#include "capture/picker/display_names.h"
#include "capture/screen.h"
#include "platform/x11/connection.h"
#include "platform/x11/monitors.h"
#include "support/edid_blobs.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <xcb/randr.h>

#include <cstdlib>
#include <memory>

namespace {

// Looks up display names on the live X server, first with no EDID and then with one written to an
// output. The helper that writes it has an X connection of its own, while the lookup opens
// another, so the two meet only in the server's state. That is why the write is confirmed before
// the constructor returns, and why the destructor deletes the property: later tests on the same
// server would otherwise still find it. Each test checks both the raw model map and the names
// built from the screen inventory.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// An EDID on the screen's first output while the object lives.
class PublishedEdid {
public:
  explicit PublishedEdid(const std::vector<uint8_t> &edid) : c_(xcb_connect(nullptr, nullptr)) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(c_, xcb_randr_get_screen_resources_current(c_, root), nullptr), &std::free);
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, 4, "EDID"), nullptr), &std::free);
    // Leaving here keeps ok false and output_ at 0, so the destructor skips the delete and only
    // disconnects.
    if (!resources || !atom || xcb_randr_get_screen_resources_current_outputs_length(resources.get()) == 0) return;
    output_ = xcb_randr_get_screen_resources_current_outputs(resources.get())[0];
    atom_ = atom->atom;
    std::free(xcb_request_check(c_, xcb_randr_configure_output_property_checked(c_, output_, atom_, 0, 0, 0, nullptr)));
    // Format 8 means the length counts bytes. Waiting for the check makes a round trip, so the
    // server has handled the write before any other connection reads.
    xcb_generic_error_t *error = xcb_request_check(
        c_, xcb_randr_change_output_property_checked(c_, output_, atom_, XCB_ATOM_INTEGER, 8, XCB_PROP_MODE_REPLACE,
                                                     uint32_t(edid.size()), edid.data()));
    ok = error == nullptr;
    std::free(error);
  }
  ~PublishedEdid() {
    if (output_) std::free(xcb_request_check(c_, xcb_randr_delete_output_property_checked(c_, output_, atom_)));
    xcb_disconnect(c_);
  }
  PublishedEdid(const PublishedEdid &) = delete;
  PublishedEdid &operator=(const PublishedEdid &) = delete;

  bool ok = false;

private:
  xcb_connection_t *c_;
  xcb_randr_output_t output_ = 0;
  xcb_atom_t atom_ = XCB_ATOM_NONE;
};

// A failed inventory is recorded but does not stop the test; the empty list returned then fails
// the caller's comparison as well.
std::vector<std::string> names_now() {
  const auto inventory = capture::screen::inventory();
  EXPECT_TRUE(inventory.ok()) << inventory.error();
  return inventory ? capture::picker::display_names(inventory->displays) : std::vector<std::string>{};
}

} // namespace

TEST(DisplayNames, AVirtualServerHasNoEdidSoDisplaysKeepTheirConnectorNames) {
  const auto connection = platform::x11::Connection::open();
  ASSERT_TRUE(connection.ok()) << connection.error();
  EXPECT_TRUE(platform::x11::monitor_models(**connection).empty());
  EXPECT_EQ(names_now(), std::vector<std::string>{QGuiApplication::primaryScreen()->name().toStdString()});
}

TEST(DisplayNames, AnOutputThatPublishesAnEdidNamesItsMonitorByModel) {
  using namespace testing_support::edid;
  // The name is the second text block, tagged 0xFC; a reader that took the first text would answer
  // 8J4ZX13.
  const PublishedEdid edid(blob("DEL", 0xA0F4, {timing_2160p(), text(0xFF, "8J4ZX13"), text(0xFC, "DELL U2720Q"), range_limits()}, 1));
  ASSERT_TRUE(edid.ok) << "the server did not take the property";
  const auto connection = platform::x11::Connection::open();
  ASSERT_TRUE(connection.ok()) << connection.error();
  const auto models = platform::x11::monitor_models(**connection);
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models.begin()->second, "DELL U2720Q");
  EXPECT_EQ(names_now(), std::vector<std::string>{"DELL U2720Q"});
}
