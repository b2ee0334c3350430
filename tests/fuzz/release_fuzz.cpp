// Fuzz target for the release manifest reader: no input may crash it, hang it or trip a sanitizer,
// and whatever it accepts must satisfy the acceptance rules when checked independently and must
// read back the same after being written out again in either form.
#include "updates/release.h"
#include "support/fuzz_invariant.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using testing_support::require;
using updates::release::Release;

namespace {

bool all_hex(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
      return false;
  return true;
}

void check_accepted(const Release &release, const updates::release::Version &value) {
  require(release.channel == "capture-beta", "channel");
  require(release.fileSizeBytes >= 1 && release.fileSizeBytes <= 536870912, "size range");
  require(release.checksumSha256.size() == 64 && all_hex(release.checksumSha256), "checksum form");
  require(release.assetName == "Tovrane-Capture-" + release.version + "-build" + release.build + ".dmg", "asset name");
  bool known_base = false;
  for (std::string_view base : updates::release::DOWNLOAD_BASES)
    known_base = known_base || release.downloadUrl == std::string(base) + release.assetName;
  require(known_base, "download address");
  require(updates::release::version(release.version, release.build) == value, "version value");

  const nlohmann::json object = {
      {"channel", release.channel},         {"version", release.version},
      {"build", release.build},             {"downloadUrl", release.downloadUrl},
      {"assetName", release.assetName},     {"fileSizeBytes", release.fileSizeBytes},
      {"checksumSha256", release.checksumSha256},
  };
  const nlohmann::json array = {release.channel,   release.version,       release.build,
                                release.downloadUrl, release.assetName, release.fileSizeBytes,
                                release.checksumSha256};
  for (const auto &document : {object, array}) {
    const auto again = Release::parse(document.dump());
    require(again && again->first == release && again->second == value, "written out and read back");
  }
}

// Version texts: whatever is accepted is written back canonically and must give the same value.
void check_version(std::string_view data) {
  const auto split = data.find('\n');
  const std::string_view version_text = data.substr(0, split);
  const std::string_view build_text = split == std::string_view::npos ? std::string_view() : data.substr(split + 1);
  const auto value = updates::release::version(version_text, build_text);
  if (!value)
    return;
  const std::string canonical =
      std::to_string(value->major) + "." + std::to_string(value->minor) + "." + std::to_string(value->patch);
  require(updates::release::version(canonical, std::to_string(value->build)) == value, "canonical version");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  if (const auto accepted = Release::parse(bytes))
    check_accepted(accepted->first, accepted->second);
  check_version(bytes);
  return 0;
}
