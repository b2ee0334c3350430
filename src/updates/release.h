#pragma once
// The published release manifest: the strict reading that decides whether an update is trusted,
// version ordering, and the check of a downloaded installer against the published size and digest.
// Pure functions: no network, no user interface, no state (and no Qt, so the parser can be fuzzed
// on its own).

#include "base/result.h"

#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#ifndef TOVRANE_RELEASE_HOST
#error "TOVRANE_RELEASE_HOST (the host that serves installers) must be set by the build"
#endif

namespace updates::release {

// Where installers may be downloaded from, in the order they are tried. Each ends with a slash so
// that base + asset name is the whole address.
inline constexpr std::array<std::string_view, 2> DOWNLOAD_BASES{
    "https://" TOVRANE_RELEASE_HOST "/platform/tovrane/downloads/",
    "https://" TOVRANE_RELEASE_HOST "/tovrane/downloads/",
};

// The only channel this program follows.
inline constexpr std::string_view CHANNEL = "capture-beta";

// Largest installer accepted: 512 MiB.
inline constexpr std::uint64_t MAX_FILE_SIZE = 536'870'912;

// A version value, ordered on (major, minor, patch, build).
struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  std::uint64_t build = 0;

  friend auto operator<=>(const Version &, const Version &) = default;
};

// Version text "MAJOR[.MINOR[.PATCH]]" (ASCII digits, leading zeros allowed, each part fits 32 bits)
// and build text (ASCII digits, fits 64 bits); nothing when either is malformed.
std::optional<Version> version(std::string_view version_text, std::string_view build_text);

// The installer's file name: the Debian package "Tovrane-Capture-{version}-build{build}.deb", the
// texts exactly as the manifest writes them (1.02 stays 1.02).
std::string asset_name(std::string_view version_text, std::string_view build_text);

// One published release, as the manifest states it. `version` and `build` keep their texts exactly
// as written (the asset name is built from them).
struct Release {
  std::string channel;
  std::string version;
  std::string build;
  std::string downloadUrl;
  std::string assetName;
  std::uint64_t fileSizeBytes = 0;
  std::string checksumSha256;

  // The accepted release and its version value, or nothing. Every refusal looks the same to the
  // caller on purpose: a manifest is either fully trusted or not used at all.
  static std::optional<std::pair<Release, Version>> parse(std::string_view bytes);

  // Whether the file at `path` has the published size and SHA-256 digest (a file of another size is
  // not read at all); an I/O failure comes back as its system text.
  base::Result<bool> matches_file(const std::filesystem::path &path) const;

  // The same check over an open file, read from its start: a caller that keeps the descriptor
  // knows the bytes it goes on to use are the bytes that were checked.
  base::Result<bool> matches_descriptor(int fd) const;

  friend bool operator==(const Release &, const Release &) = default;
};

} // namespace updates::release
