// The names of displays: the model a monitor's EDID gives, read from blobs laid out as real
// monitors and laptop panels send them (desktop monitors, a television, a laptop panel that names
// only its maker), and the picker's rule that falls back to connector names.
#include "capture/picker/display_names.h"
#include "platform/defaults.h"
#include "platform/x11/monitors.h"
#include "support/edid_blobs.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace testing_support::edid;
using testing_support::edid::text;

// The blob goes over as pointer and length. For the empty case the length is 0 and `data()` may be
// null, so the parser has to judge the length before it reads the header.
std::optional<std::string> name_of(const std::vector<uint8_t> &blob) {
  return platform::x11::edid_product_name(blob.data(), blob.size());
}

} // namespace

// No name and a malformed blob give the same answer, `nullopt`, so a caller needs just one
// fallback path.
TEST(Edid, TheModelIsTheDisplayProductName) {
  struct Case {
    const char *name;
    std::vector<uint8_t> blob;
    std::optional<std::string> model;
  };
  std::vector<uint8_t> bad_checksum = blob("DEL", 0xA0F4, {timing_2160p(), text(0xFF, "8J4ZX13"), text(0xFC, "DELL U2720Q"), range_limits()});
  // Flipping one bit shifts the byte sum by one, so the block no longer adds up to 0 modulo 256.
  // Byte 20 lies before the descriptors, which leaves the name itself readable: the blob must be
  // refused as a whole.
  bad_checksum[20] ^= 1;
  std::vector<uint8_t> bad_header = blob("DEL", 0xA0F4, {timing_2160p(), text(0xFF, "8J4ZX13"), text(0xFC, "DELL U2720Q"), range_limits()});
  bad_header[0] = 0x01;
  // Also the source of the "cut short" case, which copies 127 bytes, one less than an EDID base
  // block.
  const std::vector<uint8_t> desktop = blob("DEL", 0xA0F4, {timing_2160p(), text(0xFF, "8J4ZX13"), text(0xFC, "DELL U2720Q"), range_limits()});
  // Tag 0xFC marks the product name, 0xFF the serial and 0xFE free text, and only the first may
  // become the model, in whichever slot it sits. The text field holds 13 bytes: "ASUS VG27AQ1A"
  // fills them all, so reading must stop at the field's end when no line feed comes.
  const std::vector<Case> cases = {
      {"a desktop monitor: timing, serial, name, limits", desktop, "DELL U2720Q"},
      {"a television with a CEA extension", blob("GSM", 0x5B09, {timing_1080p(), range_limits(), text(0xFC, "LG TV SSCR2"), text(0xFF, "101NTRLBK482")}, 1),
       "LG TV SSCR2"},
      {"the name in the last slot", blob("SAM", 0x0F35, {timing_1080p(), range_limits(), text(0xFF, "H4ZR600123"), text(0xFC, "SAMSUNG")}), "SAMSUNG"},
      {"thirteen characters and no room for a line feed", blob("AUS", 0x27A1, {timing_1080p(), text(0xFC, "ASUS VG27AQ1A", false), range_limits(), dummy()}),
       "ASUS VG27AQ1A"},
      {"blanks before the line feed are dropped", blob("BNQ", 0x7F39, {timing_1080p(), text(0xFC, "BenQ GW2480  "), range_limits(), dummy()}), "BenQ GW2480"},
      {"a laptop panel names only its maker and part", blob("AUO", 0x38ED, {timing_1080p(), timing_1080p(), text(0xFE, "AUO"), text(0xFE, "B140HAN04.0")}),
       std::nullopt},
      {"four timings and no name", blob("HWP", 0x3031, {timing_1080p(), timing_2160p(), timing_1080p(), timing_2160p()}), std::nullopt},
      {"an empty name", blob("XXX", 0x0001, {timing_1080p(), text(0xFC, ""), range_limits(), dummy()}), std::nullopt},
      {"a wrong checksum", bad_checksum, std::nullopt},
      {"a wrong header", bad_header, std::nullopt},
      {"cut short", std::vector<uint8_t>(desktop.begin(), desktop.begin() + 127), std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = name_of(c.blob);
    // An optional holding "" does not equal `nullopt`, so the empty-name case fails if a blank
    // model gets through.
    EXPECT_EQ(got, c.model) << got.value_or("(none)");
  }
}

TEST(DisplayNames, ModelsWhereMonitorsHaveThemConnectorsElsewhere) {
  // The last case expects the English word "Display", so the language is set before any name is
  // made.
  platform::Defaults::standard().set_string_array("AppleLanguages", {"en"});
  using capture::screen::Display;
  const std::vector<Display> displays = {{{0, 0, 1920, 1080}, 101}, {{1920, 0, 1920, 1080}, 102}, {{3840, 0, 1920, 1080}, 103},
                                         {{5760, 0, 1920, 1080}, 104}};
  struct Case {
    const char *name;
    // Both maps are keyed by display id, the second member of each `Display`; an id may be absent
    // from either.
    std::map<uint32_t, std::string> screens, models;
    std::vector<std::string> expected;
  };
  // A model shared by two displays gets its connector in brackets: 102 and 103 become "DELL U2720Q
  // (DP-1)" and "DELL U2720Q (DP-2)", while the single "SAMSUNG" stays bare. In the last case 102
  // has a model but no screen entry, and still falls back to "Display".
  const std::vector<Case> cases = {
      {"no EDID anywhere (a virtual server)",
       {{101, "screen"}, {102, "DP-1"}, {103, "HDMI-1"}, {104, "left"}},
       {},
       {"screen", "DP-1", "HDMI-1", "left"}},
      {"models where there are some",
       {{101, "eDP-1"}, {102, "DP-1"}, {103, "HDMI-1"}, {104, "left"}},
       {{102, "DELL U2720Q"}, {103, "LG TV SSCR2"}},
       {"eDP-1", "DELL U2720Q", "LG TV SSCR2", "left"}},
      {"two of the same model are told apart",
       {{101, "eDP-1"}, {102, "DP-1"}, {103, "DP-2"}, {104, "HDMI-1"}},
       {{102, "DELL U2720Q"}, {103, "DELL U2720Q"}, {104, "SAMSUNG"}},
       {"eDP-1", "DELL U2720Q (DP-1)", "DELL U2720Q (DP-2)", "SAMSUNG"}},
      {"a display no screen has",
       {{101, "DP-1"}},
       {{101, "DELL U2720Q"}, {102, "SAMSUNG"}},
       {"DELL U2720Q", "Display", "Display", "Display"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing whole vectors also pins the order and the count: one name per display, in the
    // order of `displays`.
    EXPECT_EQ(capture::picker::display_names(displays, c.screens, c.models), c.expected);
  }
}
