/*
 * Checks the path of a problem report: events are recorded in a log, the log ends up in a
 * diagnostics file, and a report with or without that file is handed to a mail program or, failing
 * that, copied to the clipboard. Sending is tested with mailer functions passed in, and the
 * desktop call underneath with a shell script placed on PATH. Refusals arrive through a callback,
 * so those tests pump the event loop until it has run. The event log, the clipboard and the
 * environment are shared by the whole process, so tests first record or set what they later look
 * for.
 */
#include "base/threads.h"
#include "platform/desktop.h"
#include "report/diagnostics.h"
#include "report/log.h"
#include "report/problem_report.h"
#include "support/test_support.h"
#include "toast/toast.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {
// A final line break does not produce an extra empty entry, so line counts below are the same with
// or without it.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}
} // namespace

TEST(DiagnosticLog, KeepsTheLast300EventsWithTimeStamps) {
  // One event more than the limit pushes out the oldest, so the log then starts at event 2. Since
  // these 301 entries alone overfill it, events recorded earlier by other tests cannot affect the
  // result.
  for (int i = 1; i <= 301; ++i) report::record("event " + std::to_string(i));
  const auto &events = report::events();
  ASSERT_EQ(events.size(), 300u);
  EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d event 2$").match(QString::fromStdString(events.front())).hasMatch())
      << events.front();
  // A stamp such as "14:03:07 " takes nine characters, so substr(9) leaves the bare message.
  EXPECT_EQ(events.back().substr(9), "event 301");
}

TEST(Diagnostics, ContentLinesInOrder) {
  const std::string text = report::diagnostics_text("2026-12-17T13:04:05.123+09:00",
                                                    {{1512, 982, 2.0}, {1920, 1080, 1.0}}, {"14:03:07 Image saved"});
  const auto lines = lines_of(text);
  // Six heading lines, one for each of the two displays, the access line, the event heading and
  // one event make 11. Adding a line to the text shifts the indices below.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "Tovrane Capture");
  EXPECT_EQ(lines[1], "2026-12-17T13:04:05.123+09:00");
  EXPECT_FALSE(lines[2].empty());
  EXPECT_EQ(lines[3], "Architecture: x86_64");
  EXPECT_EQ(lines[4], std::string("CFBundleShortVersionString = ") + TOVRANE_VERSION);
  EXPECT_EQ(lines[5], std::string("CFBundleVersion = ") + TOVRANE_BUILD_NUMBER);
  EXPECT_EQ(lines[6], "\tDisplay: 1512 × 982 pt @ 2.0x");
  EXPECT_EQ(lines[7], "\tDisplay: 1920 × 1080 pt @ 1.0x");
  EXPECT_EQ(lines[8], "Screen access: true");
  EXPECT_EQ(lines[9], "Recent app events:");
  EXPECT_EQ(lines[10], "14:03:07 Image saved");
  // Has to look at the raw text, because splitting it into lines hides whether the last one is
  // terminated.
  EXPECT_EQ(text.back(), '\n');
}

TEST(Diagnostics, FileIsNewOwnerOnlyAndNamedAsSpecified) {
  // Recorded just before writing, so that this event is the newest and must be the file's last
  // line.
  report::record("Application launched");
  auto path = report::write_diagnostics();
  ASSERT_TRUE(path.ok()) << path.error();
  const std::string name = std::filesystem::path(*path).filename().string();
  EXPECT_TRUE(QRegularExpression("^Tovrane-Capture-[A-Za-z0-9]{6}\\.txt$").match(QString::fromStdString(name)).hasMatch()) << name;
  struct stat st{};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  // The mask removes the file type bits from the mode. What remains must be read and write for the
  // owner and nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto lines = lines_of(testing_support::read_text(*path));
  // The number of displays depends on the machine. Without any, six heading lines, the access
  // line, the event heading and one event still give 9.
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[0], "Tovrane Capture");
  EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?([+-]\d\d:\d\d|Z)$)")
                  .match(QString::fromStdString(lines[1])).hasMatch()) << lines[1];
  EXPECT_EQ(lines.back().substr(9), "Application launched");
  std::filesystem::remove(*path);
}

TEST(ProblemReport, ComposeIsEnabledOnlyWithAVisibleSummary) {
  report::ProblemReportDialog dialog;
  EXPECT_FALSE(dialog.compose_button()->isEnabled());
  EXPECT_TRUE(dialog.attach_box()->isChecked());
  // Blanks and tabs alone do not count as a summary, while a single visible character between
  // blanks does. The button must follow each change of the text at once, in both directions.
  dialog.summary_field()->setText("   \t ");
  EXPECT_FALSE(dialog.compose_button()->isEnabled());
  dialog.summary_field()->setText("  x ");
  EXPECT_TRUE(dialog.compose_button()->isEnabled());
  dialog.summary_field()->setText("");
  EXPECT_FALSE(dialog.compose_button()->isEnabled());
}

TEST(ProblemReport, MailDraftCarriesSubjectBodyAndAttachment) {
  struct Sent { std::string address, subject, body; std::optional<std::string> file; } sent;
  // Stores what it is given and ignores the refusal callback, so the clipboard fallback plays no
  // part in this test.
  const auto mailer = [&](const std::string &a, const std::string &s, const std::string &b, const std::optional<std::string> &f,
                          const std::function<void()> &) { sent = {a, s, b, f}; };
  // With attaching switched on, send writes the diagnostics file and returns its path. Otherwise
  // it returns nothing, and the second call below must also pass no file to the mailer.
  const auto file = report::send("Crash on save", "", true, mailer);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(sent.address, report::support_address());
  EXPECT_EQ(sent.subject, "Tovrane Capture — Crash on save");
  EXPECT_EQ(sent.body, "Crash on save\n\n"); // empty details still give two line breaks
  EXPECT_EQ(sent.file, file);
  EXPECT_TRUE(std::filesystem::exists(*file)); // the file stays for the mail program
  std::filesystem::remove(*file);

  EXPECT_FALSE(report::send("Summary", "Details", false, mailer).has_value());
  EXPECT_EQ(sent.file, std::nullopt);
  EXPECT_EQ(sent.body, "Summary\n\nDetails");
}

TEST(ProblemReport, WithoutAMailProgramTheReportIsCopied) {
  // Refuses by posting the callback to the main loop, so send has already returned when it runs.
  // The clipboard therefore changes only after the test starts pumping.
  const auto refusing = [](const std::string &, const std::string &, const std::string &, const std::optional<std::string> &,
                           const std::function<void()> &refused) { base::post_main(refused); };
  // A known text beforehand makes the change detectable, whatever the clipboard held.
  QGuiApplication::clipboard()->setText("something else");
  const auto file = report::send("Summary", "Details", false, refusing);
  EXPECT_FALSE(file.has_value());
  ASSERT_TRUE(testing_support::pump_until([] { return QGuiApplication::clipboard()->text() != "something else"; }, 5s));
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Summary\n\nDetails");
  // Must stop the test when there is no toast, since the next line dereferences the pointer.
  ASSERT_NE(toast::panel(), nullptr);
  EXPECT_EQ(toast::panel()->accessibleName().toStdString(), "Couldn't open a mail app. Report copied.");
}

// A stand-in for xdg-email, alone on PATH for one test (its script names other programs by path).
class FakeMailProgram {
public:
  explicit FakeMailProgram(const std::string &script_body) {
    {
      // The inner block closes the stream before the script can be run. Otherwise its text might
      // still be buffered, and Linux refuses to execute a file that is open for writing.
      std::ofstream script(bin_ / "xdg-email");
      script << "#!/bin/sh\n" << script_body;
    }
    std::filesystem::permissions(bin_ / "xdg-email", std::filesystem::perms::owner_all);
    // Has to be read before PATH is replaced. getenv returns null for an unset variable, which
    // must not be assigned to a string.
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", bin_.path().c_str(), 1);
  }
  // The destructor body runs before the members are destroyed, so PATH no longer names the folder
  // when bin_ goes away.
  ~FakeMailProgram() { ::setenv("PATH", saved_path_.c_str(), 1); }
  std::filesystem::path operator/(const std::string &name) const { return bin_ / name; }
  // PATH keeps naming the now empty folder, so a search for the program finds nothing, even on a
  // machine that has the real one installed.
  void remove() { std::filesystem::remove(bin_ / "xdg-email"); }

private:
  testing_support::TempDir bin_;
  std::string saved_path_;
};

TEST(ProblemReport, MailDraftGoesToTheMailProgramAsPlainArguments) {
  testing_support::TempDir out;
  const auto recorded = out / "arguments";
  // The script writes one argument per line to a partial file and then renames it. The awaited
  // name thus appears only once its content is complete, and the test cannot read half a list.
  FakeMailProgram program("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + (out / "partial").string() + "'\n/bin/mv '" +
                          (out / "partial").string() + "' '" + recorded.string() + "'\n");
  bool refused = false;
  // The quotes, backticks and $(...) would be altered or executed if the command went through a
  // shell. They must arrive unchanged, each text as a single argument.
  platform::desktop::compose_email("support@example.org", "Tovrane Capture — a; $(rm x)", "Body `with` quotes '\"",
                                   std::string("/tmp/d.txt"), [&] { refused = true; });
  ASSERT_TRUE(testing_support::pump_until([&] { return std::filesystem::exists(recorded); }, 10s));
  EXPECT_EQ(lines_of(testing_support::read_text(recorded.string())),
            (std::vector<std::string>{"--utf8", "--subject", "Tovrane Capture — a; $(rm x)", "--body", "Body `with` quotes '\"",
                                      "--attach", "/tmp/d.txt", "support@example.org"}));
  // Leaves time for a refusal that arrives late, after the script has ended.
  testing_support::pump_for(100ms);
  EXPECT_FALSE(refused);
}

TEST(ProblemReport, AMailProgramThatStaysOpenDoesNotHoldTheProgram) {
  // Some desktops keep the mail program in the foreground until the draft is closed.
  testing_support::TempDir out;
  // The script reports its start and then waits until a file named close exists, which the test
  // creates only after compose_email has returned. A call that waited for the program to end would
  // therefore never come back.
  FakeMailProgram program(": > '" + (out / "started").string() + "'\nwhile [ ! -e '" + (out / "close").string() +
                          "' ]; do /bin/sleep 0.05; done\n");
  bool refused = false;
  const auto before = std::chrono::steady_clock::now();
  platform::desktop::compose_email("a@b.c", "s", "b", std::nullopt, [&] { refused = true; });
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s); // returned while the draft is still open
  ASSERT_TRUE(testing_support::pump_until([&] { return std::filesystem::exists(out / "started"); }, 10s));
  std::ofstream(out / "close") << "";
  // The script now ends normally. Its exit is processed while pumping and must not be taken for a
  // refusal.
  testing_support::pump_for(300ms);
  EXPECT_FALSE(refused);
}

TEST(ProblemReport, OnlyAMissingOrFailingMailProgramTakesTheCopyRoad) {
  for (const bool missing : {true, false}) {
    SCOPED_TRACE(missing ? "missing" : "failing");
    // Created anew in each round, so PATH is restored before the next one begins. A nonzero exit
    // status stands for a mail program that started but failed.
    FakeMailProgram program("exit 3\n");
    if (missing) program.remove();
    bool refused = false;
    platform::desktop::compose_email("a@b.c", "s", "b", std::nullopt, [&] { refused = true; });
    EXPECT_TRUE(testing_support::pump_until([&] { return refused; }, 10s));
  }
}

TEST(Diagnostics, AMissingTemporaryFolderFallsBackToTmp) {
  const char *saved = std::getenv("TMPDIR");
  // Copied because setenv may invalidate the pointer that getenv returned. After that, saved is
  // used only to tell whether the variable was set.
  const std::string previous = saved ? saved : "";
  ::setenv("TMPDIR", "/nonexistent-tovrane-folder", 1);
  auto path = report::write_diagnostics();
  // The environment is restored before the first assertion, so a failure that leaves the test
  // early does not pass the bad folder on to later tests.
  if (saved) ::setenv("TMPDIR", previous.c_str(), 1);
  else ::unsetenv("TMPDIR");
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(std::filesystem::path(*path).parent_path(), "/tmp");
  std::filesystem::remove(*path);
}
