/*
 * Builds a throwaway desktop out of a temporary folder and environment variables. The constructor
 * points the XDG variables into that folder, install_handler writes a script there and registers
 * it for the given types, and the script appends its argument to the log that opened() reads.
 * Environment remembers the values it replaces and restores them when destroyed.
 */
#include "support/fake_desktop.h"

#include <cstdlib>
#include <sys/stat.h>
#include <fstream>

namespace fs = std::filesystem;

namespace testing_support {

Environment::~Environment() {
  // Newest first, so a variable set twice ends at its oldest value: A changed to B and then C goes
  // back to B, then A.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
    if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
    else ::unsetenv(it->first.c_str());
}

void Environment::set(const char *name, const std::optional<std::string> &value) {
  // The old value is copied before setenv can invalidate getenv's pointer. No value means the
  // variable was unset, which differs from an empty one.
  if (const char *old = std::getenv(name)) saved_.emplace_back(name, old);
  else saved_.emplace_back(name, std::nullopt);
  if (value) ::setenv(name, value->c_str(), 1);
  else ::unsetenv(name);
}

Desktop::Desktop() {
  for (const char *d : {"data/applications", "config", "empty", "bin"}) fs::create_directories(dir_ / d);
  env_.set("XDG_DATA_HOME", (dir_ / "data").string());
  env_.set("XDG_DATA_DIRS", (dir_ / "empty").string());
  env_.set("XDG_CONFIG_HOME", (dir_ / "config").string());
  env_.set("XDG_CONFIG_DIRS", (dir_ / "empty").string());
  for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
    env_.set(name, std::nullopt);
  env_.set("BROWSER", "tovrane-no-such-browser");
  // xdg-open looks for an application only with a display; none is needed to start the handler.
  if (!std::getenv("DISPLAY")) env_.set("DISPLAY", ":0");
}

void Desktop::install_handler(const std::vector<std::string> &mime_types, int exit_code,
                              const std::optional<fs::path> &release) {
  const fs::path script = dir_ / "bin" / "tovrane-test-handler";
  std::ofstream out(script);
  out << "#!/bin/sh\necho \"$1\" >> '" << (dir_ / "opened.log").string() << "'\n";
  // Waits without using the processor, as an application does once it is up: reading the pipe
  // ends when the test opens it for writing.
  if (release) out << "read -r line < '" << release->string() << "'\n";
  out << "exit " << exit_code << "\n";
  // Closing flushes the text, so the script is complete before it becomes executable.
  out.close();
  fs::permissions(script, fs::perms::owner_all);
  if (release) ::mkfifo(release->c_str(), 0600);
  std::ofstream(dir_ / "data" / "applications" / "tovrane-test-handler.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test handler\nExec=" << script.string() << " %f\n";
  std::ofstream list(dir_ / "config" / "mimeapps.list");
  list << "[Default Applications]\n";
  for (const std::string &type : mime_types) list << type << "=tovrane-test-handler.desktop\n";
}

std::string Desktop::opened() const { return read_text(dir_ / "opened.log"); }

// Programs looked up by name are no longer found; env_ restores PATH with the rest.
void Desktop::hide_opener() { env_.set("PATH", (dir_ / "empty").string()); }

} // namespace testing_support
