#pragma once
// Update checks: the daily and the interactive look at the published release manifest, the report
// of what it says, and on request the download, verification, staging and opening of the
// installer. Main thread unless said otherwise.

#include "base/result.h"
#include "base/threads.h"
#include "updates/fetch.h"
#include "updates/release.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace updates::direct {

// The built-in address of the release manifest, on the release host.
inline constexpr std::string_view DEFAULT_MANIFEST_URL = "https://" TOVRANE_RELEASE_HOST "/tovrane/releases/capture-beta.json";

// Largest manifest read: a longer one is refused unread.
inline constexpr std::uint64_t MAX_MANIFEST_BYTES = 65'536;

// What the checker is doing, kept in one byte.
enum class State : std::uint8_t {
  Idle = 0,
  Checking = 1,            // an automatic check
  CheckingInteractive = 2, // a check the user asked for (or asked for while it ran)
  Downloading = 3,
};

// Main-thread storage: the checker's state.
extern State STATE;

// Starts a check: the update tick calls it with false, the menus with true.
void begin(bool interactive);

// A step run on the downloaded file, off the main thread, while the file still exists.
template <typename T>
using FileStep = std::function<base::Result<T>(const std::filesystem::path &)>;

// Downloads `address` (HTTPS only, no caches, no redirects) to a temporary file, runs `step` on
// it on the transfer's own thread and hands the step's result to `done` on the main thread. An
// address that is not HTTPS reaches `done` at once, on the calling thread. `max_bytes`: a larger
// body is cut off there (the step sees one byte more than the limit and refuses it).
template <typename T>
void fetch(const std::string &address, FileStep<T> step, std::function<void(base::Result<T>)> done,
           std::uint64_t max_bytes);

// "An HTTPS release URL is required.", in the user's language.
std::string https_required_text();

// The manifest step: the accepted release and its version value, or a message.
using Checked = std::pair<release::Release, release::Version>;
base::Result<Checked> read_manifest(const std::filesystem::path &path);

// The end of a manifest fetch, on the main thread.
void checked(base::Result<Checked> result);

// The installer step: copies the download under its asset name into a new private staging folder
// in the temporary directory, verifies that copy against `release` and marks it as downloaded from
// the release's address. The staged path.
base::Result<std::string> prepare_installer(const release::Release &release, const std::filesystem::path &downloaded);

// The end of an installer download, on the main thread: opens the staged installer, else shows it
// in the file manager.
void downloaded(base::Result<std::string> result);

// A modal alert with one button.
void message(const std::string &title, const std::string &text);

// The bundle's information value for `key` when it is a text.
std::optional<std::string> bundle_value(const std::string &key);

// The manifest address: the bundle's non-empty override, else the built-in address.
std::string manifest_address(const std::optional<std::string> &bundle_override);

// The process's temporary directory, where staging folders are made.
std::filesystem::path temporary_directory();

// The report of a check that found no newer release: "Installed 1.0.0 (1)\nPublished 0.9.0 (1)".
std::string versions_text(const std::string &installed_version, const std::string &installed_build,
                          const std::string &published_version, const std::string &published_build);

template <typename T>
void fetch(const std::string &address, FileStep<T> step, std::function<void(base::Result<T>)> done,
           std::uint64_t max_bytes) {
  auto finish = std::make_shared<std::function<void(base::Result<T>)>>(std::move(done));
  const bool started = transfer::run(address, max_bytes, [step = std::move(step), finish](const auto &body) {
    auto result = std::make_shared<base::Result<T>>(body ? step(body.value()) : base::Result<T>(body.failure()));
    base::post_main([finish, result] { (*finish)(std::move(*result)); });
  });
  if (!started) (*finish)(base::message(https_required_text()));
}

} // namespace updates::direct
