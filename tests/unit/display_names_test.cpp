// The names of displays: the model a monitor's EDID gives, read from blobs laid out as real
// monitors and laptop panels send them, and the picker's rule that falls back to connector names.
#include "capture/picker/display_names.h"
#include "platform/defaults.h"
#include "platform/x11/monitors.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

using Block = std::array<uint8_t, 18>;

// A detailed timing descriptor (1920x1080 at 60 Hz, 148.5 MHz): what the first slot always holds.
Block timing_1080p() {
  return {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58, 0x2C, 0x45, 0x00, 0x50, 0x1D, 0x74, 0x00, 0x00, 0x1E};
}
// 3840x2160 at 60 Hz, 533.25 MHz.
Block timing_2160p() {
  return {0x4E, 0xD4, 0x00, 0xA0, 0xF0, 0x70, 0x3E, 0x80, 0x30, 0x20, 0x35, 0x00, 0x54, 0x4F, 0x21, 0x00, 0x00, 0x1A};
}
// A display descriptor with a text: up to 13 characters, then a line feed, then blanks.
Block text(uint8_t tag, const std::string &value, bool terminated = true) {
  Block d{};
  d[3] = tag;
  size_t i = 5;
  for (char c : value) d[i++] = uint8_t(c);
  if (i < 18 && terminated) d[i++] = 0x0A;
  for (; i < 18; ++i) d[i] = 0x20;
  return d;
}
Block range_limits() { return {0x00, 0x00, 0x00, 0xFD, 0x00, 0x30, 0x4B, 0x1E, 0x53, 0x11, 0x00, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}; }
Block dummy() { Block d{}; d[3] = 0x10; return d; }

// A base block as monitors send it: header, maker and product, EDID 1.4, the basic parameters and
// chromaticity of an sRGB panel, standard timings, the four descriptors, the extension count and
// the checksum; `extensions` CEA blocks follow.
std::vector<uint8_t> edid(const char maker[3], uint16_t product, const std::array<Block, 4> &descriptors, int extensions = 0) {
  std::vector<uint8_t> e = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  const uint16_t id = uint16_t(((maker[0] - 'A' + 1) << 10) | ((maker[1] - 'A' + 1) << 5) | (maker[2] - 'A' + 1));
  e.insert(e.end(), {uint8_t(id >> 8), uint8_t(id), uint8_t(product), uint8_t(product >> 8), 0x4C, 0x30, 0x42, 0x41, 0x12, 0x1E, 0x01, 0x04});
  e.insert(e.end(), {0xB5, 0x3C, 0x22, 0x78, 0x3B, 0x86, 0x15, 0xA8, 0x53, 0x49, 0x9C, 0x25, 0x0E, 0x50, 0x54, 0xA5, 0x4B, 0x00});
  e.insert(e.end(), {0xD1, 0xC0, 0x71, 0x4F, 0x81, 0xC0, 0x81, 0x80, 0xA9, 0xC0, 0xB3, 0x00, 0xD1, 0x00, 0x01, 0x01});
  for (const Block &d : descriptors) e.insert(e.end(), d.begin(), d.end());
  e.push_back(uint8_t(extensions));
  uint8_t sum = 0;
  for (uint8_t b : e) sum = uint8_t(sum + b);
  e.push_back(uint8_t(256 - sum));
  for (int x = 0; x < extensions; ++x) {
    std::vector<uint8_t> cea(128, 0);
    cea[0] = 0x02;
    cea[1] = 0x03;
    cea[2] = 0x04;
    e.insert(e.end(), cea.begin(), cea.end());
  }
  return e;
}

std::optional<std::string> name_of(const std::vector<uint8_t> &blob) {
  return platform::x11::edid_product_name(blob.data(), blob.size());
}

} // namespace

TEST(Edid, TheModelIsTheDisplayProductName) {
  struct Case {
    const char *name;
    std::vector<uint8_t> blob;
    std::optional<std::string> model;
  };
  std::vector<uint8_t> bad_checksum = edid("DEL", 0xA0F4, {timing_2160p(), text(0xFF, "8J4ZX13"), text(0xFC, "DELL U2720Q"), range_limits()});
  bad_checksum[20] ^= 1;
  std::vector<uint8_t> bad_header = edid("DEL", 0xA0F4, {timing_2160p(), text(0xFF, "8J4ZX13"), text(0xFC, "DELL U2720Q"), range_limits()});
  bad_header[0] = 0x01;
  const std::vector<uint8_t> desktop = edid("DEL", 0xA0F4, {timing_2160p(), text(0xFF, "8J4ZX13"), text(0xFC, "DELL U2720Q"), range_limits()});
  const std::vector<Case> cases = {
      {"a desktop monitor: timing, serial, name, limits", desktop, "DELL U2720Q"},
      {"a television with a CEA extension", edid("GSM", 0x5B09, {timing_1080p(), range_limits(), text(0xFC, "LG TV SSCR2"), text(0xFF, "101NTRLBK482")}, 1),
       "LG TV SSCR2"},
      {"the name in the last slot", edid("SAM", 0x0F35, {timing_1080p(), range_limits(), text(0xFF, "H4ZR600123"), text(0xFC, "SAMSUNG")}), "SAMSUNG"},
      {"thirteen characters and no room for a line feed", edid("AUS", 0x27A1, {timing_1080p(), text(0xFC, "ASUS VG27AQ1A", false), range_limits(), dummy()}),
       "ASUS VG27AQ1A"},
      {"blanks before the line feed are dropped", edid("BNQ", 0x7F39, {timing_1080p(), text(0xFC, "BenQ GW2480  "), range_limits(), dummy()}), "BenQ GW2480"},
      {"a laptop panel names only its maker and part", edid("AUO", 0x38ED, {timing_1080p(), timing_1080p(), text(0xFE, "AUO"), text(0xFE, "B140HAN04.0")}),
       std::nullopt},
      {"four timings and no name", edid("HWP", 0x3031, {timing_1080p(), timing_2160p(), timing_1080p(), timing_2160p()}), std::nullopt},
      {"an empty name", edid("XXX", 0x0001, {timing_1080p(), text(0xFC, ""), range_limits(), dummy()}), std::nullopt},
      {"a wrong checksum", bad_checksum, std::nullopt},
      {"a wrong header", bad_header, std::nullopt},
      {"cut short", std::vector<uint8_t>(desktop.begin(), desktop.begin() + 127), std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = name_of(c.blob);
    EXPECT_EQ(got, c.model) << got.value_or("(none)");
  }
}

TEST(DisplayNames, ModelsWhereMonitorsHaveThemConnectorsElsewhere) {
  platform::Defaults::standard().set_string_array("AppleLanguages", {"en"});
  using capture::screen::Display;
  const std::vector<Display> displays = {{{0, 0, 1920, 1080}, 101}, {{1920, 0, 1920, 1080}, 102}, {{3840, 0, 1920, 1080}, 103},
                                         {{5760, 0, 1920, 1080}, 104}};
  struct Case {
    const char *name;
    std::map<uint32_t, std::string> screens, models;
    std::vector<std::string> expected;
  };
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
    EXPECT_EQ(capture::picker::display_names(displays, c.screens, c.models), c.expected);
  }
}
