// Update checks against a real HTTPS server on loopback: a local stand-in for the release host,
// reached through the proxy setting every HTTPS program here follows, with a test authority added
// to the trusted ones. Alerts are answered by pressing their buttons.

#include "platform/defaults.h"
#include "support/private_mount.h"
#include "support/test_support.h"
#include "toast/toast.h"
#include "updates/direct.h"
#include "updates/staging.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using testing_support::pump_until;
using testing_support::TempDir;
using updates::direct::State;

namespace {

// The release host comes from a macro joined to the literal at compile time, so expected addresses
// follow the build's setting. Routes and request counts use bare paths; this prefix is added only
// where a full address is needed.
const std::string kHost = "https://" TOVRANE_RELEASE_HOST;
const std::string kManifestPath = "/tovrane/releases/capture-beta.json";

// Version and build both go into the name: "9.0.0" and "42" give a name ending in
// "9.0.0-build42.deb". The manifest, the staged file and the planted files must agree on it, so
// they take it from here.
std::string asset(const std::string &version, const std::string &build) {
  return "Tovrane-Capture-" + version + "-build" + build + ".deb";
}
std::string download_path(const std::string &version, const std::string &build) {
  return "/platform/tovrane/downloads/" + asset(version, build);
}

std::string sha256(const std::string &bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// Size and digest are computed from `installer`, so the manifest describes exactly those bytes. A
// mismatch is made by serving other bytes on the download route, not by editing the manifest.
// Tests that expect no download pass "x".
nlohmann::json manifest(const std::string &version, const std::string &build, const std::string &installer) {
  return {{"channel", "capture-beta"},
          {"version", version},
          {"build", build},
          {"downloadUrl", kHost + download_path(version, build)},
          {"assetName", asset(version, build)},
          {"fileSizeBytes", installer.size()},
          {"checksumSha256", sha256(installer)}};
}

// What the user saw: alerts in order (title, text) and the notices.
struct Seen {
  std::vector<std::pair<std::string, std::string>> alerts;
  // Sampled by a timer, with consecutive repeats folded into one entry. A text that returns after
  // a different one is added again.
  std::vector<std::string> notices;
  // Compares the whole text, so notices that differ by one word or by the ellipsis are told apart.
  bool has_notice(const std::string &text) const {
    return std::find(notices.begin(), notices.end(), text) != notices.end();
  }
};

// The release host, its proxy and the desktop's opener, all private to one test.
class ReleaseHost {
public:
  // The order matters: save the environment, make the folders, start the server, wait for its
  // port, and only then point the proxy, authority, TMPDIR and PATH variables at this folder. The
  // program's own shared state is reset last.
  ReleaseHost() {
    // A variable that was not set is saved as nullopt, not as an empty string, so the destructor
    // can unset it again instead of leaving it set but empty.
    for (const char *name : {"https_proxy", "no_proxy", "NO_PROXY", "TMPDIR", "PATH", updates::transfer::kTestAuthoritiesVariable})
      if (const char *value = std::getenv(name)) saved_.emplace_back(name, value);
      else saved_.emplace_back(name, std::nullopt);
    // "tmp" becomes TMPDIR and "bin" goes first on PATH. Keeping them apart from the server's own
    // files means that whatever appears in "tmp" was put there by the program or planted by the
    // test.
    fs::create_directories(dir_ / "tmp");
    fs::create_directories(dir_ / "bin");
    server_.setProgram("python3");
    // The folder is the meeting point with the server: routes.json is written into it, while port,
    // ca.pem and requests.log are read from it.
    server_.setArguments({QString(TOVRANE_SOURCE_DIR "/tests/support/release_server.py"), QString::fromStdString(dir_.path())});
    server_.setProcessChannelMode(QProcess::ForwardedChannels);
    server_.start();
    EXPECT_TRUE(server_.waitForStarted(5000));
    // A started process is not yet a listening one. The proxy address below needs the port number,
    // so wait for the file that carries it.
    EXPECT_TRUE(pump_until([&] { return fs::exists(dir_ / "port"); }, std::chrono::seconds(20)));
    const std::string port = testing_support::read_text(dir_ / "port");
    ::setenv("https_proxy", ("http://127.0.0.1:" + port).c_str(), 1);
    ::setenv("no_proxy", "", 1);
    ::setenv("NO_PROXY", "", 1);
    ::setenv(updates::transfer::kTestAuthoritiesVariable, (dir_ / "ca.pem").c_str(), 1);
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    ::setenv("PATH", ((dir_ / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
    // Needs "bin" to exist. Success is the default; a test that wants another exit code rewrites
    // the script before it begins a check.
    set_opener_exit(0);
    // Several tests judge a check by whether this key exists, so a value left by an earlier test
    // would pass for a new one.
    platform::Defaults::standard().remove("capture.lastSuccessfulUpdateCheck");
    // The state is global and outlives a test. While it says a check or download is running,
    // begin() starts no new request, so a leftover state would stall the next test.
    updates::direct::STATE = State::Idle;
    // A notice stays up for three seconds, long enough to reach the next test and be recorded
    // there as one of its own.
    toast::hide();
  }
  ~ReleaseHost() {
    // Stop the server and wait for it to end here, while its folder still exists; the members are
    // destroyed only after this body.
    server_.kill();
    server_.waitForFinished(2000);
    for (const auto &[name, value] : saved_)
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
  }

  // Serves `routes` from now on (path → route), over the trusted or the untrusted certificate.
  void serve(const nlohmann::json &routes, bool trusted = true) {
    const nlohmann::json config = {{"tls", trusted ? "trusted" : "untrusted"}, {"routes", routes}};
    // The temporary stream is flushed and closed at the end of this statement, before the rename.
    // The rename replaces routes.json in one step, so the server reads either the old routes or
    // the new ones, not half a file. Routes from an earlier call are gone.
    std::ofstream(dir_ / "routes.tmp") << config.dump();
    fs::rename(dir_ / "routes.tmp", dir_ / "routes.json");
  }
  // A route whose body is these bytes.
  nlohmann::json file_route(const std::string &name, const std::string &bytes) {
    // The bytes stay in a file of their own, outside the JSON. Reusing a name overwrites the
    // bytes, also for routes made earlier with that name.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return {{"body_file", name}};
  }

  // Counts over the whole life of this host, across calls of serve(), so a later check in the same
  // test sees the earlier requests too.
  int requests(const std::string &path) const {
    std::istringstream log(testing_support::read_text(dir_ / "requests.log"));
    int n = 0;
    // The comparison adds 1 for a line that is exactly "GET " and the path; a longer path with the
    // same beginning does not count.
    for (std::string line; std::getline(log, line);) n += line == "GET " + path;
    return n;
  }

  // The desktop's opener: keeps a copy of what it was given to open, then notes its name, and
  // ends with `code` (0 opened, 3 no application for the file).
  void set_opener_exit(int code) {
    // The script copies the bytes first and logs the name second, so once the log has a line the
    // copy is finished. The copy is overwritten but the log is appended to: opening twice leaves
    // two lines, which an exact comparison with one path catches.
    const fs::path opener = dir_ / "bin" / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\ncat \"$1\" > '" << (dir_ / "opened.bytes").string() << "'\necho \"$1\" >> '"
                          << (dir_ / "opened.log").string() << "'\nexit " << code << "\n";
    // A file written through a stream has no execute permission, and without it the script could
    // not be run from PATH.
    fs::permissions(opener, fs::perms::owner_all);
  }
  std::string opened() const { return testing_support::read_text(dir_ / "opened.log"); }
  // The bytes of the file the opener was given, read by the opener itself.
  std::string opened_bytes() const { return testing_support::read_text(dir_ / "opened.bytes"); }

  fs::path temporary() const { return dir_ / "tmp"; }
  // The staging folders the program made in the temporary folder.
  std::vector<fs::path> staging_folders() const {
    // Links are left out even when their name has the prefix, but a planted real folder with the
    // prefix is included. If the temporary folder cannot be opened, the list is empty.
    std::vector<fs::path> folders;
    std::error_code ignored;
    for (const auto &entry : fs::directory_iterator(temporary(), ignored))
      if (entry.path().filename().string().starts_with(updates::staging::FOLDER_PREFIX) && !entry.is_symlink())
        folders.push_back(entry.path());
    return folders;
  }
  // Gives a path only when there is exactly one folder. With none or several it is empty, so a
  // leftover folder makes the caller's comparison fail instead of one being picked by chance.
  fs::path staging() const {
    const auto folders = staging_folders();
    return folders.size() == 1 ? folders.front() : fs::path();
  }
  // Everything in the staging folders.
  std::vector<std::string> staged() const {
    // Names from all staging folders are pooled, so partial files show up as well. Sorting is
    // needed because a directory is listed in no fixed order.
    std::vector<std::string> names;
    std::error_code ignored;
    for (const fs::path &folder : staging_folders())
      for (const auto &entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs the event loop until `done`, pressing on every alert the first of `answers` it offers.
  Seen run_until(const std::function<bool()> &done, const std::vector<std::string> &answers = {"OK"},
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return run_until_seen([&](const Seen &) { return done(); }, answers, timeout);
  }
  // A timer looks for notices and alerts while pump_until runs the event loop. `done` gets what
  // was seen so far, so a test can wait for a certain number of alerts.
  Seen run_until_seen(const std::function<bool(const Seen &)> &done, const std::vector<std::string> &answers,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    Seen seen;
    QTimer watcher;
    // The timer also fires inside a nested event loop, which is how an alert that blocks its
    // caller can still be answered. Capturing by reference works because `watcher` is declared
    // after `seen` and so is destroyed before it.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      if (QWidget *notice = toast::panel()) {
        const std::string text = notice->accessibleName().toStdString();
        if (seen.notices.empty() || seen.notices.back() != text) seen.notices.push_back(text);
      }
      // The cast gives null both when no modal window is open and when it is not a message box.
      // The visibility test below keeps an alert that is already closing from being recorded
      // twice.
      auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      if (!alert || !alert->isVisible()) return;
      // Recorded before the press, because the press closes the alert.
      seen.alerts.emplace_back(alert->text().toStdString(), alert->informativeText().toStdString());
      // The order of `answers` decides, not the order of the buttons. With {"Download Installer",
      // "OK"} the offer gets the first answer, and a later alert that has only OK gets the second.
      for (const std::string &answer : answers)
        for (QAbstractButton *button : alert->buttons())
          if (button->text().toStdString() == answer) {
            // Leave at once: after the click the alert and its button list must not be used again.
            button->click();
            return;
          }
      // The test fails here, yet some button is still pressed, so that the alert does not hold up
      // the run until the timeout.
      ADD_FAILURE() << "no button to press on " << alert->text().toStdString();
      alert->buttons().front()->click();
    });
    watcher.start(5);
    // A timeout marks the test as failed but does not end it; the caller still receives everything
    // seen up to then.
    EXPECT_TRUE(pump_until([&] { return done(seen); }, timeout));
    return seen;
  }

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  // Declared before the process, so it is destroyed after it.
  TempDir dir_;
  QProcess server_;
};

// Waiting on this right after begin() relies on begin() having left Idle before it returns;
// otherwise the wait would end before the check had run.
bool idle() { return updates::direct::STATE == State::Idle; }

} // namespace

// A missing and an empty override both fall back to the built-in address, while any other text is
// taken as it stands.
TEST(UpdateCheck, AddressesAndVersionTexts) {
  EXPECT_EQ(updates::direct::manifest_address(std::nullopt), kHost + kManifestPath);
  EXPECT_EQ(updates::direct::manifest_address(""), kHost + kManifestPath);
  EXPECT_EQ(updates::direct::manifest_address("https://example.test/m.json"), "https://example.test/m.json");
  EXPECT_EQ(updates::direct::versions_text("1.2.3", "10", "1.2.3", "9"), "Installed 1.2.3 (10)\nPublished 1.2.3 (9)");
}

TEST(UpdateCheck, OnlyAddressesSpelledHttpsAreFetched) {
  for (const std::string address : {"http://" TOVRANE_RELEASE_HOST "/m.json", "Https://" TOVRANE_RELEASE_HOST "/m.json",
                                     "HTTPS://" TOVRANE_RELEASE_HOST "/m.json", "releases/m.json", "https://", ""}) {
    // Stays nullopt if the callback has not run. No event loop runs in this test, so the
    // comparison below also proves that the refusal is delivered before fetch() returns.
    std::optional<std::string> got;
    updates::direct::fetch<int>(
        address, [](const fs::path &) { return base::Result<int>(1); },
        [&](base::Result<int> r) { got = r ? "ok" : r.error(); }, 10);
    EXPECT_EQ(got, "An HTTPS release URL is required.") << address; // at once, on this thread
  }
}

TEST(UpdateCheck, NewerReleaseIsDownloadedVerifiedStagedMarkedAndOpened) {
  ReleaseHost host;
  const std::string installer(300'000, 'x');
  host.serve({{kManifestPath, {{"body", manifest("9.0.0", "42", installer).dump()}}},
              {download_path("9.0.0", "42"), host.file_route("installer", installer)}});
  // An older installer of the same name was staged before: it goes with its folder.
  const fs::path earlier = host.temporary() / (std::string(updates::staging::FOLDER_PREFIX) + "Earlr1");
  // Made as a real staging folder would be: the prefix, six more characters, and access for the
  // owner alone. Compare the planted folder that is open to everyone, which a later test expects
  // to be left in place.
  fs::create_directory(earlier);
  fs::permissions(earlier, fs::perms::owner_all);
  std::ofstream(earlier / asset("9.0.0", "42")) << "old";

  updates::direct::begin(true);
  // The opener is a separate process, so its log may be written before or after the state returns
  // to Idle; wait for both.
  const Seen seen = host.run_until([&] { return idle() && !host.opened().empty(); }, {"Download Installer"});

  ASSERT_EQ(seen.alerts.size(), 1u);
  EXPECT_EQ(seen.alerts[0].first, "Tovrane Capture 9.0.0 (42)");
  EXPECT_EQ(seen.alerts[0].second,
            "Installed " TOVRANE_VERSION " (" TOVRANE_BUILD_NUMBER ").\nAfter the package installer opens, choose Install.");
  EXPECT_TRUE(seen.has_notice("Checking for updates…"));
  EXPECT_TRUE(seen.has_notice("Downloading installer…"));

  // staging() gives an empty path unless one folder is left, so the checks below also depend on
  // the earlier folder having been removed.
  const fs::path staged = host.staging() / asset("9.0.0", "42");
  EXPECT_EQ(host.staged(), std::vector<std::string>{asset("9.0.0", "42")});
  EXPECT_FALSE(fs::exists(earlier));
  EXPECT_EQ(sha256(testing_support::read_text(staged)), sha256(installer));
  EXPECT_EQ(sha256(host.opened_bytes()), sha256(installer));
  // getxattr adds no terminating zero and returns the length, or -1 on failure. The string is
  // built from that length, and a failure gives an empty string that does not match the address.
  char origin[512] = {};
  const ssize_t n = ::getxattr(staged.c_str(), "user.xdg.origin.url", origin, sizeof origin);
  EXPECT_EQ(std::string(origin, n > 0 ? size_t(n) : 0), kHost + download_path("9.0.0", "42"));
  // Equality with one line, not a search, shows that the opener ran exactly once.
  EXPECT_EQ(host.opened(), staged.string() + "\n");
  EXPECT_EQ(host.requests(kManifestPath), 1);
  EXPECT_EQ(host.requests(download_path("9.0.0", "42")), 1);
  EXPECT_GT(platform::Defaults::standard().real("capture.lastSuccessfulUpdateCheck"), 1e9);
}

TEST(UpdateCheck, InstallerNothingOpensIsShownInTheFileManager) {
  ReleaseHost host;
  host.set_opener_exit(3); // no application for the file
  const std::string installer = "installer bytes";
  host.serve({{kManifestPath, {{"body", manifest("9.0.0", "42", installer).dump()}}},
              {download_path("9.0.0", "42"), host.file_route("installer", installer)}});
  updates::direct::begin(true);
  // Idle alone does not show that the failed opening has been reported, so the second alert is
  // awaited as well.
  const Seen seen = host.run_until_seen([&](const Seen &s) { return s.alerts.size() == 2 && idle(); },
                                        {"Download Installer", "OK"});
  ASSERT_EQ(seen.alerts.size(), 2u);
  EXPECT_EQ(seen.alerts[1].first, "Open the installer in File Manager.");
  // The alert names the staged path, so the installer has to remain staged when no application
  // opens it.
  EXPECT_EQ(seen.alerts[1].second, (host.staging() / asset("9.0.0", "42")).string());
}

// What a folder holds, by name: each file's size and a digest of its bytes, to tell whether
// anything in it changed.
std::map<std::string, std::string> contents_of(const fs::path &folder) {
  // The map is ordered by name, so two snapshots are equal whatever order the folder is listed in.
  // A file added, removed, renamed or changed makes them differ. A folder that cannot be opened
  // gives an empty map.
  std::map<std::string, std::string> contents;
  std::error_code ignored;
  for (const auto &entry : fs::directory_iterator(folder, ignored)) {
    const std::string bytes = testing_support::read_text(entry.path());
    contents[entry.path().filename()] = std::to_string(bytes.size()) + " bytes, " + sha256(bytes);
  }
  return contents;
}

TEST(UpdateCheck, FoldersPlantedInTheSharedTemporaryFolderNeitherReceiveNorReplaceTheInstaller) {
  // Another user's account: the tests run as root in CI, where a folder can be given away.
  constexpr uid_t kSomeoneElse = 65534;
  const std::string installer(200'000, 'v');
  const std::string legacy_name = "Tovrane Capture Updates";
  const std::string prefixed_name = std::string(updates::staging::FOLDER_PREFIX) + "Plantd";
  struct Case {
    const char *name;
    std::string planted;  // the name planted in the temporary folder
    bool link;            // a symbolic link to a folder elsewhere, else a folder open to everyone
    bool someone_elses;   // the planted folder belongs to another user
  } cases[] = {
      {"the old shared name as a link elsewhere", legacy_name, true, false},
      {"the old shared name, another user's, open to all", legacy_name, false, true},
      {"the staging name as a link elsewhere", prefixed_name, true, false},
      {"the staging name, another user's, open to all", prefixed_name, false, true},
      {"the staging name, this user's but open to all", prefixed_name, false, false},
  };
  // Each case gets a new host, so no planted folder, staged file or log line carries over to the
  // next.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseHost host;
    host.serve({{kManifestPath, {{"body", manifest("9.0.0", "42", installer).dump()}}},
                {download_path("9.0.0", "42"), host.file_route("installer", installer)}});
    testing_support::TempDir elsewhere;
    const fs::path planted = host.temporary() / c.planted;
    // `target` is where the planted file really lies. For a link that is outside the temporary
    // folder, so anything written through the link is noticed there.
    const fs::path target = c.link ? elsewhere.path() : planted;
    if (c.link) fs::create_directory_symlink(elsewhere.path(), planted);
    else fs::create_directory(planted);
    // A file of the planted folder's owner, under the very name the installer will have.
    std::ofstream(target / asset("9.0.0", "42")) << "planted";
    ::chmod(target.c_str(), 0777);
    // Giving a folder away needs root. Without it the case still runs, with the planted folder
    // owned by this user and open to everyone.
    if (c.someone_elses && ::geteuid() == 0) {
      ASSERT_EQ(::chown(target.c_str(), kSomeoneElse, kSomeoneElse), 0);
      ASSERT_EQ(::chown((target / asset("9.0.0", "42")).c_str(), kSomeoneElse, kSomeoneElse), 0);
    }
    // Taken after the planting is complete and before the check starts, so a difference can only
    // come from what happened during the check.
    const auto before = contents_of(target);

    updates::direct::begin(true);
    host.run_until([&] { return idle() && !host.opened().empty(); }, {"Download Installer"});

    EXPECT_EQ(contents_of(target), before) << "the planted folder was written to";
    // The planted entry must also still be there and be of the same kind, which rules out its
    // being deleted or swapped.
    EXPECT_TRUE(c.link ? fs::is_symlink(planted) : fs::is_directory(planted));
    // The installer went to a folder of this user's own that no one else may enter.
    fs::path staged_folder;
    // staging() will not do here: a planted folder that has the prefix counts as a second one, and
    // the result would be an empty path.
    for (const fs::path &folder : host.staging_folders())
      if (folder != planted) staged_folder = folder;
    ASSERT_FALSE(staged_folder.empty());
    struct stat info {};
    // lstat describes the entry itself, so a link to a folder would fail the S_ISDIR check instead
    // of passing as its target.
    ASSERT_EQ(::lstat(staged_folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    // The mask drops the file type bits and leaves the permissions: everything for the owner,
    // nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const fs::path staged = staged_folder / asset("9.0.0", "42");
    EXPECT_EQ(host.opened(), staged.string() + "\n");
    EXPECT_EQ(sha256(testing_support::read_text(staged)), sha256(installer));
    EXPECT_EQ(sha256(host.opened_bytes()), sha256(installer)) << "the file opened is not the file verified";
  }
}

TEST(UpdateCheck, NoNewerReleaseReportsBothVersions) {
  ReleaseHost host;
  // 1.0.0 build 1 is this build: the same, and one build earlier, are not newer.
  for (const auto &[version, build] : std::vector<std::pair<std::string, std::string>>{{"0.9.0", "1"}, {TOVRANE_VERSION, TOVRANE_BUILD_NUMBER}}) {
    // Replaces the routes of the round before. No download route is served, because neither
    // release should be offered.
    host.serve({{kManifestPath, {{"body", manifest(version, build, "x").dump()}}}});
    updates::direct::begin(true);
    const Seen seen = host.run_until([&] { return idle(); });
    ASSERT_EQ(seen.alerts.size(), 1u);
    EXPECT_EQ(seen.alerts[0].first, "No updates available.");
    EXPECT_EQ(seen.alerts[0].second, "Installed " TOVRANE_VERSION " (" TOVRANE_BUILD_NUMBER ")\nPublished " + version +
                                         " (" + build + ")");
  }
  EXPECT_TRUE(host.staged().empty());
}

TEST(UpdateCheck, RefusedManifestsShowTheirTextAndRecordNothing) {
  const std::string valid = manifest("0.9.0", "1", "x").dump();
  // JSON allows trailing spaces, so the padded text still parses and is exactly as long as the
  // limit. One more space, in "one byte too long", then changes nothing but the length. The
  // subtraction requires the plain manifest to be no longer than the limit.
  std::string at_limit = valid + std::string(updates::direct::MAX_MANIFEST_BYTES - valid.size(), ' ');
  struct Case {
    const char *name;
    nlohmann::json route;
    bool trusted;
    std::string title, text; // text empty: any transfer error
  } cases[] = {
      {"redirect", {{"status", 302}, {"location", kHost + "/elsewhere.json"}}, true, "Could not check for updates.",
       "Could not verify the response from the download server."},
      {"missing", {{"status", 404}, {"body", "gone"}}, true, "Could not check for updates.",
       "Could not verify the response from the download server."},
      {"one byte too long", {{"body", at_limit + " "}}, true, "Could not check for updates.",
       "The Linux release information could not be read."},
      {"not a manifest", {{"body", "{\"channel\": \"capture-beta\"}"}}, true, "Could not check for updates.",
       "The Linux release information could not be read."},
      {"server stops mid-transfer", {{"body", valid}, {"cut_after", 20}}, true, "Could not check for updates.", ""},
      {"untrusted certificate", {{"body", valid}}, false, "Could not check for updates.", ""},
      {"exactly at the limit", {{"body", at_limit}}, true, "No updates available.",
       "Installed " TOVRANE_VERSION " (" TOVRANE_BUILD_NUMBER ")\nPublished 0.9.0 (1)"},
  };
  ReleaseHost host;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so the final check reflects this case alone, whatever the order of
    // the table.
    platform::Defaults::standard().remove("capture.lastSuccessfulUpdateCheck");
    host.serve({{kManifestPath, c.route}}, c.trusted);
    updates::direct::begin(true);
    const Seen seen = host.run_until([&] { return idle(); });
    ASSERT_EQ(seen.alerts.size(), 1u);
    EXPECT_EQ(seen.alerts[0].first, c.title);
    if (!c.text.empty()) EXPECT_EQ(seen.alerts[0].second, c.text);
    else {
      // The wording of a transfer error is left open. It must exist and must differ from the text
      // for an answer that arrived but was refused, such as a 404.
      EXPECT_FALSE(seen.alerts[0].second.empty());
      EXPECT_NE(seen.alerts[0].second, "Could not verify the response from the download server.");
    }
    // Only the manifest that was accepted may record a successful check, even though it offers
    // nothing newer.
    const bool accepted = c.title == "No updates available.";
    EXPECT_EQ(platform::Defaults::standard().has("capture.lastSuccessfulUpdateCheck"), accepted);
  }
  // The redirect was refused, not followed: its target was not requested in any of the cases.
  EXPECT_EQ(host.requests("/elsewhere.json"), 0);
}

TEST(UpdateCheck, InstallersThatDoNotMatchAreNeitherStagedNorOpened) {
  const std::string installer(100'000, 'i');
  std::string tampered = installer;
  // One byte changes and the length stays 100,000, so the size check passes and only the digest
  // can tell. "wrong size" serves 100,001 bytes instead.
  tampered[500] = 'j';
  struct Case {
    const char *name;
    std::string body;
    nlohmann::json extra;
    std::string text; // empty: any transfer error
  } cases[] = {
      {"wrong size", installer + "!", nlohmann::json::object(), "The installer size or SHA-256 does not match the published release."},
      {"wrong digest", tampered, nlohmann::json::object(), "The installer size or SHA-256 does not match the published release."},
      {"server stops mid-transfer", installer, {{"cut_after", 40'000}}, ""},
      {"missing", "", {{"status", 404}}, "Could not verify the response from the download server."},
  };
  ReleaseHost host;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json route = host.file_route("installer", c.body);
    // Merges the case's keys into the route: "missing" becomes a body file plus status 404, and
    // the cut transfer a body file plus its cut-off point.
    route.update(c.extra);
    host.serve({{kManifestPath, {{"body", manifest("9.0.0", "42", installer).dump()}}}, {download_path("9.0.0", "42"), route}});
    updates::direct::begin(true);
    // The first alert offers the download and the second reports the failure, so both have to be
    // answered before the result can be judged.
    const Seen seen =
        host.run_until_seen([&](const Seen &s) { return s.alerts.size() == 2 && idle(); }, {"Download Installer", "OK"});
    ASSERT_EQ(seen.alerts.size(), 2u);
    EXPECT_EQ(seen.alerts[1].first, "Could not open the installer.");
    if (!c.text.empty()) EXPECT_EQ(seen.alerts[1].second, c.text);
    else EXPECT_FALSE(seen.alerts[1].second.empty());
    EXPECT_TRUE(host.staged().empty()); // not even a temporary file
    // staged() would also be empty if an empty folder were left behind; this checks that the
    // folder itself is gone.
    EXPECT_TRUE(host.staging_folders().empty());
    EXPECT_TRUE(host.opened().empty());
  }
}

TEST(UpdateCheck, AnInstallerIsStagedWhereFilesCannotCarryUserAttributes) {
  // The temporary folder is a ramfs of its own, which has no user attributes at all; the staging
  // runs in a child process that owns the mount.
  TempDir root;
  fs::create_directories(root / "tmp");
  const std::string installer(70'000, 'p');
  // Kept outside "tmp", so the mount does not hide it. It is then on another file system, where a
  // rename into the staging folder cannot work and the bytes have to be copied.
  std::ofstream(root / "downloaded", std::ios::binary) << installer;
  const auto parsed = updates::release::Release::parse(manifest("9.0.0", "42", installer).dump());
  ASSERT_TRUE(parsed);
  const updates::release::Release release = parsed->first;
  // The child returns one text and the checks are made here. Its mount and its TMPDIR do not
  // change this process.
  const auto outcome = testing_support::in_child([&]() -> std::string {
    if (const auto failed = testing_support::mount_private(root / "tmp", "ramfs")) return "unavailable: " + *failed;
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    std::ofstream(root / "tmp" / "probe") << "";
    // Proves the premise first. If the attribute could be set, the report would be a text that
    // fails the checks below, and the test would not pass for the wrong reason.
    if (::setxattr((root / "tmp" / "probe").c_str(), "user.xdg.origin.url", "x", 1, 0) == 0) return "attributes work here";
    const auto staged = updates::direct::prepare_installer(release, root / "downloaded");
    if (!staged) return "failed: " + staged.error();
    char origin[16];
    return fs::relative(*staged, root / "tmp").string() + (testing_support::read_text(*staged) == installer ? " intact" : " damaged") +
           (::getxattr(staged->c_str(), "user.xdg.origin.url", origin, sizeof origin) < 0 ? " unmarked" : " marked");
  });
  ASSERT_TRUE(outcome.exited);
  // Not being able to mount skips the test; other reports go on to the checks, where a failed
  // staging counts as a failure.
  if (outcome.report.starts_with("unavailable: ")) GTEST_SKIP() << "no private mounts here: " << outcome.report;
  // Staged in a private folder of its own, "Tovrane Capture Updates-XXXXXX".
  EXPECT_TRUE(outcome.report.starts_with("Tovrane Capture Updates-")) << outcome.report;
  EXPECT_TRUE(outcome.report.ends_with("/" + asset("9.0.0", "42") + " intact unmarked")) << outcome.report;
}

TEST(UpdateCheck, AutomaticChecksStaySilentButForTheUpdateNotice) {
  ReleaseHost host;
  auto &defaults = platform::Defaults::standard();

  // The three phases share one host: a failed check, an older release and a newer release. Only
  // the last may show a notice, and the second must still record its success.
  host.serve({{kManifestPath, {{"status", 500}}}});
  updates::direct::begin(false);
  Seen seen = host.run_until([&] { return idle(); });
  EXPECT_TRUE(seen.alerts.empty());
  EXPECT_TRUE(seen.notices.empty());
  EXPECT_FALSE(defaults.has("capture.lastSuccessfulUpdateCheck"));

  host.serve({{kManifestPath, {{"body", manifest("0.9.0", "1", "x").dump()}}}});
  updates::direct::begin(false);
  seen = host.run_until([&] { return idle(); });
  EXPECT_TRUE(seen.alerts.empty());
  EXPECT_TRUE(seen.notices.empty());
  EXPECT_TRUE(defaults.has("capture.lastSuccessfulUpdateCheck"));

  host.serve({{kManifestPath, {{"body", manifest("9.0.0", "42", "x").dump()}}}});
  updates::direct::begin(false);
  // Wait for the panel too, since its text is read below without a null check.
  seen = host.run_until([&] { return idle() && toast::panel(); });
  EXPECT_TRUE(seen.alerts.empty());
  EXPECT_EQ(toast::panel()->accessibleName().toStdString(),
            "An update is available. Choose Check for Updates from the More menu.");
  EXPECT_EQ(host.requests(download_path("9.0.0", "42")), 0);
}

TEST(UpdateCheck, OneCheckAtATime) {
  ReleaseHost host;
  const std::string installer(10'000, 'i');
  // The delays keep the check, and later the download, running long enough for the overlapping
  // calls below to meet them.
  host.serve({{kManifestPath, {{"body", manifest("9.0.0", "42", installer).dump()}, {"delay", 0.5}}},
              {download_path("9.0.0", "42"), {{"body", installer}, {"delay", 1.0}}}});

  // Asked for while the automatic check runs: that check reports, no second request.
  updates::direct::begin(false);
  // The running automatic check becomes interactive, and the automatic request after it must not
  // turn it back. The state is read without running the event loop, so the change has to happen
  // inside begin().
  updates::direct::begin(true);
  EXPECT_EQ(updates::direct::STATE, State::CheckingInteractive);
  updates::direct::begin(false);
  EXPECT_EQ(updates::direct::STATE, State::CheckingInteractive);
  Seen seen = host.run_until([&] { return idle(); }, {"Later"});
  ASSERT_EQ(seen.alerts.size(), 1u);
  EXPECT_EQ(seen.alerts[0].first, "Tovrane Capture 9.0.0 (42)");
  EXPECT_EQ(host.requests(kManifestPath), 1);
  EXPECT_EQ(host.requests(download_path("9.0.0", "42")), 0);

  // After Later a new check asks again; during the download a check only says so.
  updates::direct::begin(true);
  // Returns while the download is still running, so the next two calls meet the Downloading state.
  // They must start no new check.
  host.run_until([] { return updates::direct::STATE == State::Downloading; }, {"Download Installer"});
  EXPECT_EQ(host.requests(kManifestPath), 2);
  updates::direct::begin(true);
  updates::direct::begin(false);
  EXPECT_EQ(updates::direct::STATE, State::Downloading);
  seen = host.run_until([&] { return idle() && !host.opened().empty(); });
  // This text has "the" in it and differs from the "Downloading installer…" notice shown when a
  // download starts, so it can only come from asking again.
  EXPECT_TRUE(seen.has_notice("Downloading the installer…"));
  EXPECT_EQ(host.requests(kManifestPath), 2);
  EXPECT_EQ(host.requests(download_path("9.0.0", "42")), 1);
}
