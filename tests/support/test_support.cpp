/*
 * Supplies tests with images built pixel by pixel, disposable folders, file reading, event-loop
 * waits and child processes with limited memory. The waits run on the calling thread and alternate
 * Qt event processing with short sleeps, so a QCoreApplication must exist for events to be
 * delivered. A job that exhausts memory calls limit_address_space inside the function handed to
 * in_child, because the cap stays with the process that sets it.
 */
#include "support/test_support.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

raster::RgbaImage painted(uint32_t width, uint32_t height,
                          const std::function<void(uint32_t x, uint32_t y, uint8_t *rgba)> &paint) {
  raster::RgbaImage image(width, height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) paint(x, y, image.at(x, y));
  return image;
}

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string and
  // holds the real folder name afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "tovrane-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restore write permission on anything a test made read-only, so removal succeeds.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec); !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator enters a directory only at the next increment, so access added here already
    // counts when it descends. Symlinks are skipped because permissions would change their
    // targets.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string read_text(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool pump_until(const std::function<bool()> &done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // zero timeout.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

ChildOutcome in_child(const std::function<std::string()> &job) {
  ChildOutcome outcome;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return outcome;
  const pid_t child = ::fork();
  if (child < 0) return outcome;
  if (child == 0) {
    ::close(pipe_fds[0]);
    const std::string report = job();
    [[maybe_unused]] auto n = ::write(pipe_fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  char buffer[256];
  // Reading to end of file comes before waitpid: a child whose report overfills the pipe blocks in
  // write until it is drained. End of file arrives only because the parent closed its own write
  // end.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) outcome.report.append(buffer, size_t(n));
  ::close(pipe_fds[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return outcome;
  outcome.exited = WIFEXITED(status);
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return outcome;
}

void limit_address_space(size_t headroom) {
  // A fixed threshold also ends glibc's habit of raising it after large blocks were freed.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // Each further arena reserves 64 MiB of address space the moment a helper thread first
  // allocates, which the cap counts as if it were used; whether one gets made depends on timing.
  // One arena measures what the work holds.
  ::mallopt(M_ARENA_MAX, 1);
  ::malloc_trim(0);
  size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  // The first statm field counts pages: 5000 pages of 4096 bytes and a headroom of 1000000 give a
  // cap of 21480000 bytes.
  const rlim_t room = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + rlim_t(headroom);
  const rlimit limit{room, room};
  ::setrlimit(RLIMIT_AS, &limit);
}

void pump_for(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
}

std::filesystem::path artefact_path(const std::string &name) {
  const char *dir = std::getenv("TOVRANE_ARTEFACTS");
  // A variable that is set but empty counts as unset.
  const std::filesystem::path folder = dir && *dir ? std::filesystem::path(dir) : std::filesystem::current_path() / "test-artefacts";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder / name;
}

} // namespace testing_support
